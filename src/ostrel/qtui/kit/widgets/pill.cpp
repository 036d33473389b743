/*
 * Keeps a status label's text, tone and visibility together, with empty_hidden_ telling a pill
 * that hid itself for want of text from one its owner hid.
 */
#include "ostrel/qtui/kit/widgets/pill.hpp"

#include "ostrel/qtui/kit/controls/toast.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::qtui::widgets {

Pill::Pill(const QString& text, const QString& tone, bool big, QWidget* parent)
    : QLabel(text, parent), empty_hidden_(text.isEmpty()) {
    setProperty("pill", tone);
    if (big) setProperty("big", "1");
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    if (empty_hidden_) hide();
}

void Pill::set(const QString& text, const QString& tone) {
    set_text(this, text);
    set_prop(this, "pill", tone);
    // Before the pill shows itself: one that was hidden for an empty text raises no toast.
    if (text == QStringLiteral("Saved") && tone == QStringLiteral("ok") && isVisible()) aurakit::toast(this);
    // isHidden looks at the pill's own state, not its parents', so this also works on a page out
    // of view. A pill already hidden leaves the flag alone.
    if (text.isEmpty() && !isHidden()) {
        empty_hidden_ = true;
        hide();
    } else if (!text.isEmpty() && empty_hidden_) {
        empty_hidden_ = false;
        show();
    }
}

}  // namespace ostrel::qtui::widgets

#include "moc_pill.cpp"
