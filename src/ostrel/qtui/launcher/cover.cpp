/*
 * Gets a mode's picture from the stage and draws it centred and scaled under a rounded clip. A
 * missing or null picture goes to the gradient and crown, and never reaches cover_place, which
 * divides by the picture's size.
 */
#include "ostrel/qtui/launcher/cover.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/kit/stage/covers.hpp"
#include "ostrel/qtui/splash/crown.hpp"

namespace ostrel::qtui::launcher {

std::optional<QPixmap> cover_pm(std::string_view mode) { return stage::cover(mode); }

CoverPlace cover_place(const QSizeF& picture, const QRectF& r, double zoom) {
    // The larger ratio covers both sides: a 100 by 50 picture in a 300 by 300 rectangle has ratios
    // 3 and 6, so k is 6 and the 600 by 300 target hangs over by 150 at the left and right.
    const double k = std::max(r.width() / picture.width(), r.height() / picture.height()) * zoom;
    const double w = picture.width() * k;
    const double h = picture.height() * k;
    const QPointF c = r.center();
    return {k, QRectF(c.x() - w / 2, c.y() - h / 2, w, h)};
}

void draw_cover(QPainter& p, const QRectF& r, std::string_view mode, double radius, double zoom) {
    const std::optional<QPixmap> pm = cover_pm(mode);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.save();
    // Intersecting keeps the caller's clip in force; Qt's default would replace it.
    p.setClipPath(path, Qt::IntersectClip);
    if (!pm || pm->isNull()) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0.0, tokens::qc("#2A145E"));
        g.setColorAt(1.0, tokens::qc("#0B0720"));
        p.fillRect(r, g);
        const double s = 0.4 * std::min(r.width(), r.height());
        const QPointF c = r.center();
        splash::paint_crown(p, QRectF(c.x() - s / 2, c.y() - s / 2, s, s));
    } else {
        const CoverPlace place = cover_place(QSizeF(pm->size()), r, zoom);
        // Pixel art: nearest-pixel sampling keeps the squares sharp.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawPixmap(place.target, *pm, QRectF(pm->rect()));
    }
    p.restore();
}

}  // namespace ostrel::qtui::launcher
