#pragma once

// A calm one-line message of the setup guide: centred, wrapping, styled by its "role" property,
// and taking no room while it is empty (an empty text hides it, any other shows it).

#include <QLabel>

namespace ostrel::qtui {

class MsgLabel : public QLabel {
public:
    explicit MsgLabel(const QString& role = "error", QWidget* parent = nullptr);
    // Hides QLabel::setText: the label is visible exactly while its text is not empty.
    void setText(const QString& text);
};

}  // namespace ostrel::qtui
