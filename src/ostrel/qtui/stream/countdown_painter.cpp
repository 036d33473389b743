/*
 * Turns the look settings, the round summary and the seconds left into one drawn frame.
 * countdown_frame does all the deciding: it reads the settings with fallbacks and derives colours,
 * geometry, texts and sizes without touching a painter. paint asks it for a fresh frame on every
 * call and then draws from back to front: background, face, track, arc, number, label. Nothing is
 * kept between calls, so the same inputs give the same picture.
 */
#include "ostrel/qtui/stream/countdown_painter.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>

#include "ostrel/qtui/kit/look/fonts.hpp"
#include "ostrel/qtui/stream/look_values.hpp"
#include "ostrel/qtui/stream/seven_seg.hpp"
#include "ostrel/qtui/stream/tabular_digits.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::stream {

// Later fields build on earlier ones, so the order of the steps matters: the remaining time sets
// the fraction and colour, then the deleting state overrides the fraction, and only then are the
// arc's width, cap and span taken.
CountdownFrame countdown_frame(const Json& tm, const Json& b, double remaining) {
    CountdownFrame f;
    const std::string background = text_or(tm, "background", "");
    if (background == "green") {
        f.bg = QColor("#00FF00");
    } else if (background == "custom") {
        f.bg = color_or(tm, "bg_color", QColor("#FF00FF"));
    } else if (background == "dark") {
        f.bg = QColor(16, 18, 22);
    } else {
        // Any other background text, including a missing one, ends up transparent.
        f.clear = true;
        f.bg = QColor(Qt::transparent);
    }

    f.size = num_or(tm, "size", 260);
    f.ring = num_or(tm, "ring", 18);
    f.warn_s = num_or(tm, "warn_s", 10);
    f.danger_s = num_or(tm, "danger_s", 5);
    // An absent, zero or empty duration counts as 60, and nothing below a second divides.
    const Json& duration = json_member(b, "duration");
    f.dur = std::max(1.0, py_truthy(duration) ? num_or(b, "duration", 60) : 60.0);
    // With no summary the dial shows a full round: at a duration of 60, rem is 60 and frac is 1,
    // whatever `remaining` says.
    f.rem = b.empty() ? f.dur : remaining;
    f.frac = std::clamp(f.rem / f.dur, 0.0, 1.0);

    // The danger test comes first because a time below both limits meets both. With limits 10 and
    // 5, 12 s takes the ring colour, 8 s the warning colour and 5 s already the danger colour.
    if (f.rem <= f.danger_s)
        f.col = color_or(tm, "danger_color", QColor("#EF4444"));
    else if (f.rem <= f.warn_s)
        f.col = color_or(tm, "warn_color", QColor("#F59E0B"));
    else
        f.col = color_or(tm, "ring_color", QColor("#22C55E"));

    const bool deleting_set = py_truthy(json_member(b, "deleting"));
    // Deleting outranks a pause, so a set `deleting` entry clears `paused` here.
    f.paused = flag_or(b, "paused", false) && !deleting_set;
    f.deleting = deleting_set || text_or(b, "phase", "") == "deleting";
    // The pen is centred on the outline, so half the ring plus 3 px keeps the resting stroke
    // inside the window. Size 260 and ring 18 give a margin of 12 and a circle 236 px wide.
    f.m = f.ring / 2 + 3;
    f.outer = QRectF(f.m, f.m, f.size - 2 * f.m, f.size - 2 * f.m);
    f.face = QRectF(2, 2, f.size - 4, f.size - 4);
    f.face_color = color_or(tm, "face_color", QColor("#0B0F14"));
    f.track_color = color_or(tm, "track_color", QColor("#1F2937"));

    if (f.deleting) f.frac = 0.0;
    // The pulse peaks at 1 on each whole second and falls to 0 at the half: 3.0 s gives 1, 2.5 s
    // gives 0. At its peak a ring of 18 is drawn 24.3 px wide.
    if (!f.paused && !f.deleting && f.rem > 0 && f.rem <= f.danger_s)
        f.pulse = 0.5 + 0.5 * std::cos(2 * std::numbers::pi * std::fmod(f.rem, 1.0));
    f.arc_width = f.ring + f.pulse * f.ring * 0.35;
    // Round caps reach past both ends of the arc, so an almost full ring uses flat ones to keep
    // them from overlapping at the top.
    f.arc_cap = f.frac < 0.999 ? Qt::RoundCap : Qt::FlatCap;
    f.arc = f.frac > 0;
    // A full turn is 5760 sixteenths of a degree; half the time left gives -2880.
    f.span = f.arc ? whole(-f.frac * 360 * 16) : 0;

    // Rounding up keeps 1 on show until the time is used up: 0.2 s still reads "1". The tiny
    // subtraction keeps a value a hair above a whole number, such as 5.0000001, from showing as 6.
    f.txt = f.deleting ? QStringLiteral("0")
                       : QString::number(std::max(0.0, std::ceil(f.rem - 0.000001)), 'f', 0);
    // Going through name() drops the alpha, so the number stays opaque even when the ring's colour
    // is translucent.
    f.tc = flag_or(tm, "number_ring", true) ? QColor(f.col.name())
                                            : color_or(tm, "text_color", QColor("#FFFFFF"));
    const double scale = num_or(tm, "text_size", 100) / 100.0;
    // Three or more digits need a smaller height to fit the dial: at size 260 and 100 %, "45" is
    // 104 px high and "120" is 70.2 px.
    const bool short_txt = f.txt.size() <= 2;
    f.digital = text_or(tm, "digits", "digital") == "digital";
    f.digit_h = f.size * (short_txt ? 0.4 : 0.27) * scale;
    f.font_px = std::max(8, whole(f.size * (short_txt ? 0.42 : 0.3) * scale));
    f.shadow_dy = f.size * 0.012;

    if (flag_or(tm, "show_label", true)) {
        // Tested before the pause because a "deleting" phase can come together with `paused`.
        if (f.deleting) {
            f.word = QStringLiteral("DELETING");
            f.word_color = color_or(tm, "danger_color", QColor("#EF4444"));
        } else if (f.paused) {
            f.word = QStringLiteral("PAUSED");
            f.word_color = QColor("#F8FAFC");
        }
    }
    f.label_px = std::max(8, whole(f.size * 0.095));
    f.label_spacing = f.size * 0.01;
    return f;
}

void CountdownPainter::paint(QPainter& p, QSizeF area, const Json& tm, const Json& b,
                             double remaining) const {
    const CountdownFrame f = countdown_frame(tm, b, remaining);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF all(QPointF(0, 0), area);
    if (f.clear) {
        // Source mode replaces the old pixels, alpha included; blending a transparent fill over
        // them would change nothing. SourceOver must be back before the dial is drawn, or its
        // smoothed edges would overwrite the background instead of blending with it.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(all, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        p.fillRect(all, f.bg);
    }

    p.setPen(Qt::NoPen);
    p.setBrush(f.face_color);
    p.drawEllipse(f.face);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(f.track_color, f.ring, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(f.outer);

    if (f.arc) {
        p.setPen(QPen(f.col, f.arc_width, Qt::SolidLine, f.arc_cap));
        // The start angle 1440 is 90 degrees in sixteenths, the top of the dial.
        p.drawArc(f.outer, 1440, f.span);
    }

    const QRectF dial(0, 0, f.size, f.size);
    if (f.digital) {
        seven_seg(p, dial, f.txt, f.digit_h, f.tc);
    } else {
        const TabularDigits digits(look::ui_font(f.font_px, QFont::ExtraBold));
        p.setPen(QColor(0, 0, 0, 120));
        digits.draw(p, dial.translated(0, f.shadow_dy), f.txt);
        p.setPen(f.tc);
        digits.draw(p, dial, f.txt);
    }

    if (!f.word.isEmpty()) {
        p.setFont(look::ui_font(f.label_px, QFont::ExtraBold, f.label_spacing));
        // The label gets the strip below the square dial, which has height only if the window is
        // taller than `size`.
        const QRectF band(0, f.size, area.width(), area.height() - f.size);
        p.setPen(QColor(0, 0, 0, 170));
        p.drawText(band.translated(1.5, 1.5), Qt::AlignCenter, f.word);
        p.setPen(f.word_color);
        p.drawText(band, Qt::AlignCenter, f.word);
    }
}

}  // namespace ostrel::qtui::stream
