#pragma once

// A game's cover in a rounded rectangle: the pixel-art picture scaled to cover the rectangle, cut
// to fit, nearest-pixel sampled; without a picture a dark violet gradient with the crown tile.

#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <string_view>

class QPainter;

namespace ostrel::qtui::launcher {

// The mode's cover (the stage's shared cache), or none.
std::optional<QPixmap> cover_pm(std::string_view mode);

struct CoverPlace {
    double k = 0.0;  // scale from picture pixels
    QRectF target;   // where the whole picture is drawn (centred on r, overflowing it)
};

// The scale that makes a picture of `picture` pixels cover `r`, times `zoom`, and its placement.
CoverPlace cover_place(const QSizeF& picture, const QRectF& r, double zoom = 1.0);

// Paints the mode's cover (or the fallback) into `r` with corner radius `radius`, inside any clip
// the caller set. The painter's clip, hints, pen and brush are as before afterwards.
void draw_cover(QPainter& p, const QRectF& r, std::string_view mode, double radius, double zoom = 1.0);

}  // namespace ostrel::qtui::launcher
