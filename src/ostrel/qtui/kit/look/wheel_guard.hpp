#pragma once

// The mouse wheel scrolls the page and never changes the setting under the cursor. One filter on
// the whole application hands a wheel event over a drop-down, spin box or slider (never a scroll
// bar) to the viewport of the scroll area around it; where there is none the wheel does nothing
// there. Scroll bars, lists, text boxes and an opened drop-down list scroll as usual; clicks,
// typing and keys are untouched. GUI thread only.

#include <QObject>

class QApplication;
class QAbstractScrollArea;
class QWidget;

namespace ostrel::qtui {

class WheelGuard : public QObject {
public:
    WheelGuard() = default;

    bool eventFilter(QObject* receiver, QEvent* event) override;

    int passed = 0;   // wheel events handed to a scroll area's viewport
    int dropped = 0;  // wheel events swallowed: no scroll area around the control

    // The value control the wheel is over (the receiver or the control it belongs to), or null.
    static QWidget* guarded(QObject* receiver);
    // The nearest scroll area around a control, or null.
    static QAbstractScrollArea* scroll_area(QWidget* control);
};

namespace wheelguard {

// The first call installs the guard on `app`; later calls return the first guard and install
// nothing.
WheelGuard* install(QApplication& app);
// The installed guard, or null before install().
WheelGuard* guard();

}  // namespace wheelguard

}  // namespace ostrel::qtui
