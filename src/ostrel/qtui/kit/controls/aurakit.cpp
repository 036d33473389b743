/*
 * Opens an AuraPicker in place of a combo box's own list, by way of one event filter on the whole
 * application. The filter sees events before their receivers; returning true swallows an event,
 * and false lets Qt handle it.
 */
#include "ostrel/qtui/kit/controls/aurakit.hpp"
#include "ostrel/qtui/kit/look/fonts.hpp"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>

#include "ostrel/qtui/kit/controls/picker.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"

namespace ostrel::qtui::aurakit {

namespace {

Hook* g_hook = nullptr;  // lives as long as the process

bool opens_picker(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Space:
        case Qt::Key_F4:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return true;
        case Qt::Key_Down:
            // Plain Down is left to Qt, which steps through the entries with it.
            return key.modifiers().testFlag(Qt::AltModifier);
        default:
            return false;
    }
}

}  // namespace

bool Hook::eventFilter(QObject* obj, QEvent* e) {
    // Runs for every event of the application: leave at once for everything but presses and keys.
    QEvent::Type t = e->type();
    // The second press of a double click has its own event type and would otherwise reach the
    // combo box.
    if (t != QEvent::MouseButtonPress && t != QEvent::KeyPress && t != QEvent::MouseButtonDblClick)
        return false;
    auto* combo = qobject_cast<QComboBox*>(obj);
    if (!combo) return false;
    // Editable boxes need Space and Return for their text.
    if (!combo->isEnabled() || combo->isEditable() || !combo->isVisible()) return false;
    // A widget opts out by setting this dynamic property to true.
    if (combo->property("plainPopup").toBool()) return false;
    if (t == QEvent::KeyPress) {
        if (!opens_picker(*static_cast<QKeyEvent*>(e))) return false;
    } else if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) {
        return false;
    }
    // Swallowed, so an empty box opens neither list.
    if (combo->count() == 0) return true;
    auto* picker = new AuraPicker(combo);
    picker->open();
    return true;
}

void install(QApplication& app) {
    if (g_hook) return;
    g_hook = new Hook;
    app.installEventFilter(g_hook);
}

Hook* hook() { return g_hook; }

bool _motion() { return motion::motion_ok(); }

QFont _font(int px, QFont::Weight weight, double spacing) { return look::ui_font(px, weight, spacing); }

}  // namespace ostrel::qtui::aurakit
