#pragma once

// The 34 px round account button: up to two initials of the streamer's name (the product's when
// the name has no letter or digit). Its look comes from the sheet's round-button rule.

#include <QPushButton>
#include <QString>

namespace ostrel::qtui::widgets {

class Avatar : public QPushButton {
    Q_OBJECT  // for findChild and qobject_cast
public:
    explicit Avatar(QWidget* parent = nullptr);
    // Writes the text only when the initials change.
    void set_name(const QString& name);
    static QString initials(const QString& name);
};

}  // namespace ostrel::qtui::widgets
