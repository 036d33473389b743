#pragma once

// Where the controls a streamer presses sit, for layout tests: every shown button, line edit and
// combo box under `root`, by its text or placeholder, at its place (x, y) in `root`'s coordinates. Compare
// two calls around a change to prove that nothing about to be pressed moved under the pointer.
//
//   const auto before = control_places(page);
//   page->refresh(with_a_boss_waiting);
//   EXPECT_EQ(control_places(page, page->bq_card), before);

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPoint>
#include <QWidget>
#include <map>
#include <string>
#include <utility>

namespace ostrel::testing {

// `except`: a part whose own controls may come and go (the card that appeared). Controls with
// the same label are told apart by their order.
inline std::map<std::string, std::pair<int, int>> control_places(QWidget* root, QWidget* except = nullptr) {
    // Every pending layout pass first: a place is what the screen shows once the layouts settled.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
    std::map<std::string, std::pair<int, int>> out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || (except && (w == except || except->isAncestorOf(w)))) continue;
        std::string name;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            name = "button " + b->text().toStdString();
        else if (auto* e = qobject_cast<QLineEdit*>(w); e && !qobject_cast<QComboBox*>(w->parentWidget()))
            name = "field " + e->placeholderText().toStdString();
        else if (qobject_cast<QComboBox*>(w))
            name = "combo";
        else
            continue;
        std::string key = name;
        for (int n = 2; out.contains(key); ++n) key = name + " #" + std::to_string(n);
        const QPoint at = w->mapTo(root, QPoint(0, 0));
        out[key] = {at.x(), at.y()};
    }
    return out;
}

}  // namespace ostrel::testing
