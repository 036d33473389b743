#pragma once

// One row of the launcher's sidebar: a navigation row (a painted line icon) or a game row (its
// cover in a faint ring), the name and an optional mark ("running": a green dot; "external": an
// arrow up and to the right). Below 100 px wide only the picture shows, centred. A flat checkable
// button that paints its whole look; a hover wash fades in and out through _go.

#include <QPushButton>
#include <QString>

class QPainter;

namespace ostrel::qtui::launcher {

class Anim;

struct NavRowLook {
    QString text;
    QString icon;  // "home", "library", "store", "support"
    QString mode;  // a game mode id: a game row
    QString mark;  // "", "running", "external"
    double h = 0.0;
    bool checked = false;
};

// Paints a row of `size` (compact below 100 px wide).
void paint_nav_row(QPainter& p, const QSizeF& size, const NavRowLook& look);

// The line icon `icon` centred on `c` in `color`; the painter's state is kept.
void paint_glyph(QPainter& p, const QString& icon, const QPointF& c, const QColor& color);

class NavRow : public QPushButton {
public:
    explicit NavRow(const QString& text, const QString& icon = {}, const QString& mode = {});

    QString icon;
    QString mode;
    QString mark;

    double h() const { return h_; }
    Anim& hover_animation() { return *ha_; }
    NavRowLook look() const;
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void set_h(double v);

    double h_ = 0.0;
    Anim* ha_ = nullptr;
};

}  // namespace ostrel::qtui::launcher
