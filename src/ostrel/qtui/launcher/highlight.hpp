#pragma once

// The sidebar's selection pill: a soft violet gradient with a short gold bar on its left, lying
// beneath the rows (it takes no mouse input) and gliding from row to row through _go.

#include <QWidget>

namespace ostrel::qtui::launcher {

class Anim;

class Highlight : public QWidget {
public:
    explicit Highlight(QWidget* parent);

    // Hidden: placed on `r`, shown and lowered at once. Visible: glides from where it stands.
    void to(const QRect& r);
    Anim& animation() { return *a_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Anim* a_ = nullptr;
};

}  // namespace ostrel::qtui::launcher
