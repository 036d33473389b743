/*
 * Draws the picker: the glass behind it and the rows of its list. The backdrop is blurred once by
 * frost and then reused by paint_glass at each repaint. paint_rows works from a RowsLook snapshot
 * and keeps costly text layout and the icon chip in a RowsCache that outlives the call. Both
 * painting functions save and restore the painter's state.
 */
#include "ostrel/qtui/kit/controls/picker_paint.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStaticText>
#include <algorithm>

#include "ostrel/qtui/kit/controls/aurakit.hpp"
#include "ostrel/qtui/kit/controls/option_list.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"

namespace ostrel::qtui::aurakit {

using tokens::qc;

// Integer division: a shot of 340 by 428 pixels shrinks to 34 by 42. The lower bound of 1 matters
// for sides under 10 pixels, which would otherwise become 0 and give a null pixmap.
QSize frost_small(QSize shot) {
    return QSize(std::max(1, shot.width() / 10), std::max(1, shot.height() / 10));
}

// Blurs by scaling: shrinking averages neighbouring pixels and the smooth enlargement spreads them
// again, which takes two scaling steps instead of a blur filter.
QPixmap frost(const QPixmap& shot, QSize size) {
    QPixmap small = shot.scaled(frost_small(shot.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return small.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void paint_glass(QPainter& p, QSize size, double k, const QPixmap* backdrop) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    double w = size.width();
    // Grows from 0.96 to 1 as k goes from 0 to 1, about the middle of the top edge. At k = 0 a 340
    // px wide glass is 326.4 px wide, 6.8 px in from each side, with its top in place. Only the
    // glass is scaled; the search field and the list are widgets of their own.
    double s = 0.96 + 0.04 * k;
    p.translate(w / 2, 0);
    p.scale(s, s);
    p.translate(-w / 2, 0);
    // The inset of 1 px leaves room for the outer half of the 1.2 px edge line, which would
    // otherwise be cut at the window's border.
    QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(r, 18, 18);
    // The clip rounds the corners of the backdrop and of both fills, which are plain rectangles.
    p.setClipPath(path);
    if (backdrop) p.drawPixmap(QPointF(0, 0), *backdrop);
    p.fillRect(r, qc("#0E0B1A", 214));
    QLinearGradient tint(r.topLeft(), r.bottomRight());
    tint.setColorAt(0.0, qc("#9B7BFF", 26));
    tint.setColorAt(0.5, qc("#FF7AC8", 8));
    tint.setColorAt(1.0, qc("#FFCF7A", 18));
    p.fillRect(r, tint);
    // Ended before the edge is drawn: the line is centred on the path, so the clip would remove
    // its outer half.
    p.setClipping(false);
    QLinearGradient edge(r.topLeft(), r.bottomRight());
    edge.setColorAt(0.0, qc("#C9B8FF", 150));
    edge.setColorAt(0.5, qc("#FFFFFF", 40));
    edge.setColorAt(1.0, qc("#FFCF7A", 110));
    p.setPen(QPen(QBrush(edge), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

namespace {

QStaticText laid_out(const QString& text, const QFont& font) {
    QStaticText st(text);
    // Without this, an option text that looks like markup would be rendered as rich text.
    st.setTextFormat(Qt::PlainText);
    // Laid out ahead for this font. The painter must carry the same font when the text is drawn,
    // or Qt lays it out again.
    st.prepare(QTransform(), font);
    return st;
}

// A static text vertically centred in `box`, left-aligned, as drawText(box, AlignLeft | AlignVCenter).
void draw_centred(QPainter& p, const QRectF& box, const QStaticText& st, const QFontMetricsF& fm) {
    p.drawStaticText(QPointF(box.left(), box.top() + (box.height() - fm.height()) / 2), st);
}

}  // namespace

void paint_rows(QPainter& p, const RowsLook& look) {
    if (!look.items) return;
    const std::vector<Entry>& items = *look.items;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = look.width;
    const QFont head_font = _font(10, QFont::DemiBold, 1.8);
    const QFont name_current = _font(14, QFont::DemiBold);
    const QFont name_plain = _font(14, QFont::Medium);
    const QFont desc_font = _font(12);
    const QFontMetricsF current_metrics(name_current);
    const QFontMetricsF plain_metrics(name_plain);
    const QFontMetricsF desc_metrics(desc_font);

    // Without a cache from the caller everything is laid out anew for this one call.
    RowsCache local;
    RowsCache& cache = look.cache ? *look.cache : local;
    // The width decides where texts are cut and the current option is set in a bolder font, so
    // either change makes the layouts stale. The texts themselves are not compared; whoever
    // replaces the entries has to clear the cache, as Rows::build does.
    if (cache.width != look.width || cache.current != look.current || cache.names.size() != items.size()) {
        cache.width = look.width;
        cache.current = look.current;
        cache.names.assign(items.size(), QStaticText());
        cache.descs.assign(items.size(), QStaticText());
        for (size_t i = 0; i < items.size(); ++i) {
            const Entry& e = items[i];
            // Headings keep an empty slot, so that names and descs share the index of items.
            if (e.kind != Entry::Kind::row) continue;
            const bool current = e.index == look.current;
            // Must agree with the tw of the drawing loop below: 58 is the 18 px left margin plus
            // the 40 px an icon takes. At a width of 340 this leaves 238 px with an icon and 278
            // without.
            const double tw = w - (e.icon.isNull() ? 18 : 58) - 44;
            const QFont& nf = current ? name_current : name_plain;
            const QFontMetricsF& nm = current ? current_metrics : plain_metrics;
            cache.names[i] = laid_out(nm.elidedText(e.text, Qt::ElideRight, tw), nf);
            if (!e.desc.isEmpty())
                cache.descs[i] = laid_out(desc_metrics.elidedText(e.desc, Qt::ElideRight, tw), desc_font);
        }
    }
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Made for one pixel ratio and remade when the list is painted on a device with another. At a
    // ratio of 1.5 it holds 45 by 45 pixels and is still drawn 30 by 30.
    if (cache.chip.isNull() || cache.chip.devicePixelRatioF() != dpr) {
        cache.chip = QPixmap(QSize(30, 30) * dpr);
        cache.chip.setDevicePixelRatio(dpr);
        cache.chip.fill(Qt::transparent);
        QPainter cp(&cache.chip);
        cp.setRenderHint(QPainter::Antialiasing);
        cp.setPen(Qt::NoPen);
        cp.setBrush(qc("#FFFFFF", 14));
        cp.drawRoundedRect(QRectF(0, 0, 30, 30), 9, 9);
    }

    // Painted before the rows so that the texts lie on top. The pill is 2 px shorter than its
    // entry at both ends, 36 px for a plain option, so neighbouring pills would not touch.
    if (look.pill_y && look.hover >= 0 && look.hover < int(items.size())) {
        QRectF pill(6, *look.pill_y + 2, w - 12, look.pill_h - 4);
        QLinearGradient fill(pill.topLeft(), pill.topRight());
        fill.setColorAt(0.0, qc("#9B7BFF", 60));
        fill.setColorAt(0.7, qc("#FF7AC8", 30));
        fill.setColorAt(1.0, qc("#FFCF7A", 18));
        p.setPen(QPen(qc("#FFFFFF", 26), 1));
        p.setBrush(fill);
        p.drawRoundedRect(pill, 12, 12);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const Entry& e = items[i];
        const double y = e.y;
        const double h = e.h;
        // Headings leave the loop here, so their index of -1 is not compared with a current index
        // of -1.
        if (e.kind == Entry::Kind::head) {
            p.setPen(qc("#FFFFFF", 110));
            p.setFont(head_font);
            p.drawText(QRectF(18, y + 8, w - 36, h - 8), Qt::AlignLeft | Qt::AlignVCenter, e.text.toUpper());
            continue;
        }
        double x = 18;
        if (!e.icon.isNull()) {
            // The chip is centred on the row's height; the 5 px inset leaves 20 by 20 for the
            // icon.
            QRectF chip(x - 2, y + h / 2 - 15, 30, 30);
            p.drawPixmap(chip.topLeft(), cache.chip);
            e.icon.paint(&p, chip.adjusted(5, 5, -5, -5).toRect());
            x += 40;
        }
        const bool current = e.index == look.current;
        const double tw = w - x - 44;
        p.setPen(qc("#FFFFFF", e.enabled ? 255 : 90));
        // Has to be the same choice of font as when the cache was filled.
        p.setFont(current ? name_current : name_plain);
        const QFontMetricsF& nm = current ? current_metrics : plain_metrics;
        if (!e.desc.isEmpty()) {
            // In a 54 px row the name takes 8 to 28 and the description 28 to 46, which leaves 8
            // px below as well.
            draw_centred(p, QRectF(x, y + 8, tw, 20), cache.names[i], nm);
            p.setPen(qc("#FFFFFF", e.enabled ? 120 : 60));
            p.setFont(desc_font);
            draw_centred(p, QRectF(x, y + 28, tw, 18), cache.descs[i], desc_metrics);
        } else {
            draw_centred(p, QRectF(x, y, tw, h), cache.names[i], nm);
        }
        if (current) {
            QPen pen(qc("#FFFFFF"), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // At a width of 340 the check mark spans x 309 to 319, while texts end at 296 because
            // of the 44 px kept free on the right.
            QPointF c(w - 26, y + h / 2);
            QPainterPath check;
            check.moveTo(c.x() - 5, c.y());
            check.lineTo(c.x() - 1.5, c.y() + 3.5);
            check.lineTo(c.x() + 5, c.y() - 4);
            p.drawPath(check);
        }
    }
    p.restore();
}

}  // namespace ostrel::qtui::aurakit
