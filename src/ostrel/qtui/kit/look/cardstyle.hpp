#pragma once

// Milk glass for the night theme's cards ("Card" and "Tile"): a pale lilac glass (20 % opaque at
// the top, 10 % at the bottom) over a blurred snapshot of the part of the window's backdrop behind
// the card, a thin white edge and a brighter line along the top.
//
// The snapshot is taken once per backdrop and renewed only when the backdrop's logical size
// changes or invalidate() is called (the main window does after every tab change): all cards on
// screen must repaint over one and the same snapshot, or a card repainted later would show as a
// box over an older picture. GUI thread only.
//
//   void Card::paintEvent(QPaintEvent* e) {
//       if (theme::manager() && theme::manager()->t().night()) cardstyle::paint(this);
//       QFrame::paintEvent(e);
//   }

#include <QImage>
#include <string>

class QWidget;

namespace ostrel::qtui {

// A top-level window with a backdrop root over which its pages lie (the main window).
class RootHolder {
public:
    virtual ~RootHolder() = default;
    virtual QWidget* root() const = 0;
};

// A backdrop that can render its current frame, without the widgets over it, in device pixels
// (the OpenGL backdrop); a null image when it cannot yet. The painted night backdrop is none.
class BackdropSource {
public:
    virtual ~BackdropSource() = default;
    virtual QImage grab_backdrop() = 0;
};

namespace cardstyle {

inline constexpr double RADIUS = 20.0;

// Paints the glass on `card`; call it from the card's own paintEvent (it opens and ends a painter).
void paint(QWidget* card);

// Drops the snapshot of win's backdrop (when it has one) and repaints the whole window once.
void invalidate(QWidget* win);

// The rules the theme manager appends at night: Card and Tile frames transparent and borderless
// (the glass is painted), Subtle and PoolRow a darker shade.
const std::string& extra_qss();

}  // namespace cardstyle

}  // namespace ostrel::qtui
