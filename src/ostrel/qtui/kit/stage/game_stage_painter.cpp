/*
 * Turns one frame's values into the stage's picture, layer over layer from back to front. The
 * choice of case comes first and decides which layers the caller must supply and which are painted
 * here; the glow is made beforehand as a pixmap, so painting a frame only copies it. Nothing is
 * kept between calls: movement comes from the frame's time and mouse offset alone. The screen's
 * layers share one floating rectangle, so they move together.
 */
#include "ostrel/qtui/kit/stage/game_stage_painter.hpp"

#include <QBrush>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>
#include <QRegion>
#include <algorithm>
#include <numbers>

namespace ostrel::qtui::stage {

// The order of the tests matters: the later flags count only over the OpenGL root at night. With
// gpu_drawn true and root_takes_art false the result is B, not C, so the field and border return
// along with the art.
StageCase stage_case(bool has_game, bool night, bool on_aura, bool gpu_drawn, bool root_takes_art) {
    if (!has_game) return StageCase::A;
    // The light theme has no night light to take the art: the stage paints its own, whole.
    if (!night || !on_aura) return StageCase::B;
    if (!gpu_drawn) return StageCase::C;
    return root_takes_art ? StageCase::D : StageCase::B;
}

// The size is cut to whole device pixels but never below 1, since a painter can't open on an empty
// pixmap. 1000 x 268 at ratio 1.25 gives 1250 x 335. The ratio is set before the painter opens, so
// the drawing below uses logical pixels.
QPixmap make_aura_glow(int w, int h, double dpr, const QColor& tint, const QRectF& screen) {
    QPixmap gpm(std::max(1, int(w * dpr)), std::max(1, int(h * dpr)));
    gpm.setDevicePixelRatio(dpr);
    gpm.fill(Qt::transparent);
    QPainter g(&gpm);
    const auto glow = aura_glow(screen, w);
    QRadialGradient grad(glow.centre, glow.radius);
    QColor inner = tint, outer = tint;
    inner.setAlpha(60);
    outer.setAlpha(0);
    grad.setColorAt(0.0, inner);
    grad.setColorAt(1.0, outer);
    g.fillRect(QRectF(0, 0, w, h), QBrush(grad));
    g.end();
    return gpm;
}

namespace {

// Layers 3 to 7: the art on the floating screen with its stars, sweep, sheen and frame.
void paint_screen(QPainter& p, const StageFrame& f, const QRectF& sr, const QPixmap& shot) {
    QPainterPath sp;
    sp.addRoundedRect(sr, 14, 14);
    p.save();
    // Intersecting keeps case B's rounded stage clip in force while the art is cut to the screen's
    // own corners.
    p.setClipPath(sp, Qt::IntersectClip);

    // QPixmap reports its size in device pixels; pan wants the logical size and returns a source
    // rectangle in device pixels again.
    const double dpr = shot.devicePixelRatio();
    const double aw = shot.width() / dpr, ah = shot.height() / dpr;
    const Pan pn = pan(f.t, f.par, sr, aw, ah, dpr, f.drift_s);
    p.drawPixmap(sr, shot, pn.source);

    if (f.stars) {
        for (const Star& s : *f.stars) {
            // At level 1 a star of size 1.0 has rr 1.2: arms reaching 2.4 px from the centre, a
            // core of radius 0.84 and alpha 220.
            const StarLook look = star_look(s, star_level(s, f.t));
            if (!look.drawn) continue;
            const QColor c(255, 255, 255, look.alpha);
            const double cx = sr.x() + s.sx * sr.width(), cy = sr.y() + s.sy * sr.height();
            const double rr = look.rr;
            p.setPen(QPen(c, 1.0));
            p.drawLine(QPointF(cx - 2 * rr, cy), QPointF(cx + 2 * rr, cy));
            p.drawLine(QPointF(cx, cy - 2 * rr), QPointF(cx, cy + 2 * rr));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(QPointF(cx, cy), 0.7 * rr, 0.7 * rr);
        }
    }

    if (auto ph = sweep_phase(f.t)) {
        // The band's middle runs from 0.4 widths left of the screen to 1.4 widths, so it enters
        // and leaves outside the clip. The gradient's axis runs from top to bottom as well, which
        // slants the band.
        const double x0 = sr.x() - 0.4 * sr.width() + 1.8 * *ph * sr.width();
        QLinearGradient sw(QPointF(x0 - 70, sr.y()), QPointF(x0 + 70, sr.bottom()));
        sw.setColorAt(0.0, QColor(255, 255, 255, 0));
        sw.setColorAt(0.5, QColor(255, 255, 255, std::max(0, sweep_mid_alpha(*ph))));
        sw.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.fillRect(sr, QBrush(sw));
    }

    QLinearGradient sheen(sr.topLeft(), sr.bottomRight());
    sheen.setColorAt(0.0, QColor(255, 255, 255, 34));
    sheen.setColorAt(0.4, QColor(255, 255, 255, 0));
    sheen.setColorAt(1.0, QColor(11, 7, 32, 70));
    p.fillRect(sr, QBrush(sheen));
    p.restore();

    // Stroked after the restore, because the screen's clip would cut away the outer half of the
    // line.
    p.setPen(QPen(QColor(255, 255, 255, 70), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(sp);
}

void paint_motes(QPainter& p, const StageFrame& f, double w, double h) {
    if (!f.motes) return;
    for (const Mote& m : *f.motes) {
        const MoteLook look = mote_look(m, f.t);
        QColor c = m.gold ? QColor(0xFF, 0xC5, 0x31) : QColor(255, 255, 255);
        c.setAlpha(look.alpha);
        p.fillRect(QRectF(look.xx * w, look.yy * h, m.s, m.s), c);
    }
}

}  // namespace

void GameStagePainter::paint(QPainter& p, const QRectF& rect, const StageFrame& f) {
    if (f.kind == StageCase::A) return;
    const double w = rect.width(), h = rect.height();
    p.save();
    p.translate(rect.topLeft());

    QPainterPath path;
    // The half-pixel inset puts the 1 px border on whole pixels.
    path.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 22, 22);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (f.kind == StageCase::B) {
        p.setClipPath(path);
        p.drawPixmap(QPointF(0, 0), f.field);
    } else {
        if (f.kind == StageCase::D) {
            // With par within 1 either way the screen floats at most 4 px sideways and 6 px up or
            // down, so a margin of 8 px stays clear of it. Aligning rounds the hole outwards.
            const QRect hole = f.screen.adjusted(-8, -8, 8, 8).toAlignedRect();
            p.setClipRegion(QRegion(QRect(0, 0, int(w), int(h))).subtracted(QRegion(hole)));
        }
        p.drawPixmap(QPointF(0, 0), f.glow);
        p.setClipping(false);
        // This early exit needs its own restore to match the save above.
        if (f.kind == StageCase::D) {
            p.restore();
            return;
        }
    }

    if (f.shot) paint_screen(p, f, floating_screen(f.screen, f.t, f.par), *f.shot);
    paint_motes(p, f, w, h);
    // The border runs along the clip's edge and would lose its outer half if the clip stayed on.
    p.setClipping(false);

    if (f.kind == StageCase::B) {
        p.setPen(QPen(QColor(255, 255, 255, 30), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        QLinearGradient hl(QPointF(0, 0), QPointF(w, 0));
        hl.setColorAt(0.0, QColor(255, 255, 255, 0));
        hl.setColorAt(0.5, QColor(255, 255, 255, 60));
        hl.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.setPen(QPen(QBrush(hl), 1));
        p.drawLine(QPointF(40, 0.5), QPointF(w - 40, 0.5));
    }
    p.restore();
}

}  // namespace ostrel::qtui::stage
