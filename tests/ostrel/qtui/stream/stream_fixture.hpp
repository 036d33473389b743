#pragma once

// The stream windows' tests: FakeWindowServices holding a configuration the test sets, the fake
// animation clock, and an owner widget the tear-down deletes with its windows.

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"

namespace ostrel::testing {

// A mouse event with explicit local and global positions.
inline void send_mouse(QWidget* w, QEvent::Type type, QPoint global,
                       Qt::MouseButton button = Qt::LeftButton) {
    const QPointF local = QPointF(global - w->frameGeometry().topLeft());
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, local, QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

class StreamTest : public KitTest {
protected:
    // The configuration of `mode` whose settings section `section` ("blocks", "replace", ...)
    // holds `values`.
    void set_cfg(const std::string& mode, const std::string& section, Json values) {
        Json cfg = {{"mode", mode}};
        cfg[section] = std::move(values);
        s.cfg = std::make_shared<const Json>(std::move(cfg));
    }
    // A block-mode configuration whose `timer` holds `timer`.
    void set_timer(Json timer, const std::string& mode = "blocks") {
        set_cfg(mode, mode, {{"timer", std::move(timer)}});
    }
    void set_snap(Json snap) { s.snap = std::make_shared<const Json>(std::move(snap)); }

    static void mouse(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::LeftButton) {
        send_mouse(w, type, global, button);
    }

    qtui::motion::ScopedFakeClock clock{1000.0};
    FakeWindowServices s;
    QWidget* owner = new QWidget;
};

// Counts show and hide events of a widget.
class ShowHideCounter : public QObject {
public:
    explicit ShowHideCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show) ++shows;
        if (e->type() == QEvent::Hide) ++hides;
        return false;
    }
    int shows = 0;
    int hides = 0;
};

}  // namespace ostrel::testing
