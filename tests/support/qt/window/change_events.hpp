#pragma once

// An event filter that records what a refresh visibly changes: shows, hides, property and
// enabled changes and layout requests, as "<class>:<event type>[:<name>]". Page tests install it
// on a page's widgets to prove that a second refresh with the same snapshot changes nothing.
//
//   ChangeEvents changes;
//   for (auto* w : page->findChildren<QWidget*>()) w->installEventFilter(&changes);
//   page->refresh(snap);
//   EXPECT_TRUE(changes.seen.empty()) << ::testing::PrintToString(changes.seen);

#include <QEvent>
#include <QObject>
#include <map>
#include <string>
#include <vector>

namespace ostrel::testing {

class ChangeEvents : public QObject {
public:
    std::vector<std::string> seen;
    // Names that make a record easier to read, by object.
    std::map<QObject*, std::string> names;

    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::DynamicPropertyChange:
            case QEvent::EnabledChange:
            case QEvent::LayoutRequest: {
                std::string line =
                    std::string(o->metaObject()->className()) + ":" + std::to_string(int(e->type()));
                if (auto n = names.find(o); n != names.end()) line += ":" + n->second;
                seen.push_back(line);
                break;
            }
            default:
                break;
        }
        return false;
    }
};

}  // namespace ostrel::testing
