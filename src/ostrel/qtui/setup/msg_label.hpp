#pragma once

// A calm one-line message of the setup guide: centred, wrapping, styled by its "role" property,
// and taking no room while it is empty (an empty text hides it, any other shows it) unless it keeps
// its room.

#include <QLabel>

namespace ostrel::qtui {

class MsgLabel : public QLabel {
public:
    // `keep_room`: the label stays shown and at least one line tall, empty or not, so a line that
    // comes and goes (a live check under a field) moves nothing below it.
    explicit MsgLabel(const QString& role = "error", QWidget* parent = nullptr, bool keep_room = false);
    // Hides QLabel::setText: the label is visible exactly while its text is not empty (always with
    // keep_room).
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int w) const override;

private:
    bool keep_room_;
};

}  // namespace ostrel::qtui
