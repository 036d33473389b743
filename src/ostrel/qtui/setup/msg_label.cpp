/*
 * A QLabel whose visibility follows its text, or which, with keep_room_, stays shown and raises
 * each height it reports to one line of its font.
 */
#include "ostrel/qtui/setup/msg_label.hpp"

#include <algorithm>

namespace ostrel::qtui {

MsgLabel::MsgLabel(const QString& role, QWidget* parent, bool keep_room) : QLabel(parent), keep_room_(keep_room) {
    setProperty("role", role);
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter);
    if (!keep_room_) hide();
}

// QLabel::setText is not virtual: a call through a QLabel pointer changes the text but leaves the
// visibility as it was.
void MsgLabel::setText(const QString& text) {
    QLabel::setText(text);
    if (!keep_room_) setVisible(!text.isEmpty());
}

QSize MsgLabel::sizeHint() const {
    QSize s = QLabel::sizeHint();
    if (keep_room_) s.setHeight(std::max(s.height(), fontMetrics().height()));
    return s;
}

QSize MsgLabel::minimumSizeHint() const {
    QSize s = QLabel::minimumSizeHint();
    if (keep_room_) s.setHeight(std::max(s.height(), fontMetrics().height()));
    return s;
}

// A word-wrapped label is laid out by height for width, so the size hints alone would not keep the
// line's room.
int MsgLabel::heightForWidth(int w) const {
    const int h = QLabel::heightForWidth(w);
    return keep_room_ ? std::max(h, fontMetrics().height()) : h;
}

}  // namespace ostrel::qtui
