#include "ostrel/qtui/setup/msg_label.hpp"

namespace ostrel::qtui {

MsgLabel::MsgLabel(const QString& role, QWidget* parent) : QLabel(parent) {
    setProperty("role", role);
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter);
    hide();
}

void MsgLabel::setText(const QString& text) {
    QLabel::setText(text);
    setVisible(!text.isEmpty());
}

}  // namespace ostrel::qtui
