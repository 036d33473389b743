#pragma once

// The header's badges: the logo tile (a dark rounded tile, violet ring, gold pixel crown and red
// LIVE dot, drawn from a 256-unit design square) and the theme toggle (a round button showing the
// sun at night and the moon by day: the theme a click switches to). GUI thread only; no parent
// when made. The toggle needs the theme manager (theme::install first).

#include <QPushButton>

#include "ostrel/qtui/kit/widgets/indicators.hpp"

class QPainter;

namespace ostrel::qtui::widgets {

class LogoTile : public Themed {
public:
    explicit LogoTile(int size = 30, int radius = 9);
    int radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int radius_;
};

// The logo at `width` px (square), the same in both themes.
void paint_logo(QPainter& p, double width);

class ThemeToggle : public QPushButton {
public:
    ThemeToggle();
    // Tooltip and accessible name from the current theme.
    void _sync();

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The sun (night: true) or the moon centred in a 34 x 34 button, in `col`.
void paint_theme_icon(QPainter& p, QSizeF size, bool night, const QColor& col);

}  // namespace ostrel::qtui::widgets
