#include "ostrel/qtui/kit/look/wheel_guard.hpp"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace ostrel::qtui {

namespace {

WheelGuard* g_guard = nullptr;  // installed once, kept for the rest of the process

}  // namespace

QWidget* WheelGuard::guarded(QObject* receiver) {
    for (QObject* o = receiver; o;) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) return nullptr;
        // A scroll bar is a slider too: it keeps the wheel.
        if (qobject_cast<QScrollBar*>(w)) return nullptr;
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
            qobject_cast<QAbstractSlider*>(w)) {
            return w;
        }
        if (qobject_cast<QAbstractScrollArea*>(w)) return nullptr;
        if (w->isWindow()) return nullptr;
        o = w->parentWidget();
    }
    return nullptr;
}

QAbstractScrollArea* WheelGuard::scroll_area(QWidget* control) {
    for (QWidget* w = control ? control->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
        if (w->isWindow()) return nullptr;
    }
    return nullptr;
}

bool WheelGuard::eventFilter(QObject* receiver, QEvent* event) {
    if (event->type() != QEvent::Wheel) return false;
    QWidget* control = guarded(receiver);
    if (!control) return false;
    if (QAbstractScrollArea* area = scroll_area(control)) {
        ++passed;
        // The same event, unchanged: it passes this filter again with the viewport as receiver,
        // whose search meets the scroll area first, so each turn counts once.
        QApplication::sendEvent(area->viewport(), event);
    } else {
        ++dropped;
    }
    return true;
}

namespace wheelguard {

WheelGuard* install(QApplication& app) {
    if (!g_guard) {
        g_guard = new WheelGuard;
        app.installEventFilter(g_guard);
    }
    return g_guard;
}

WheelGuard* guard() { return g_guard; }

}  // namespace wheelguard

}  // namespace ostrel::qtui
