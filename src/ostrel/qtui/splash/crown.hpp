#pragma once

// The brand's crown, drawn by code: the logo tile (near-black rounded square, violet ring, gold
// pixel crown, three jewels, the red LIVE dot) and the flat one-colour crown mark. Plain painter
// functions with fixed colours: the same in both themes, no state, the painter left as found.

#include <QColor>
#include <QRectF>

class QPainter;

namespace ostrel::qtui::splash {

// The logo tile as a square as wide as `r`, from its top-left corner (the height is not read).
// `ring` false: no face and no ring, the crown and dot over whatever lies below.
void paint_crown(QPainter& p, const QRectF& r, bool ring = true);

// The crown mark on a 16 x 12 grid as wide as `r` (so three quarters of it high), in `color`.
void paint_crown_mark(QPainter& p, const QRectF& r, const QColor& color);

}  // namespace ostrel::qtui::splash
