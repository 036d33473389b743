/*
 * Works out and paints one gift row in two steps: layout_gift_row turns the rectangle, the record
 * and the fonts into boxes and elided texts, and paint_gift_row draws from that result. Width is
 * dealt out from the right edge inwards (switch, timing, chip, tag), and the name and coin line
 * get what is left. A coin line goes through elide_line and then draw_text_line; both take the
 * sign's width from the coin picture, so they must be given the same one.
 */
#include "ostrel/qtui/gifts/gift_row.hpp"
#include "ostrel/qtui/kit/look/fonts.hpp"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>

#include "ostrel/qtui/kit/look/action_meta.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"

namespace ostrel::qtui::gifts {

namespace {


QPainterPath rounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

}  // namespace

QColor night_ink() { return tokens::qc("#FFFFFF"); }

QColor theme_ink() {
    const auto* m = theme::manager();
    return m && !m->t().night() ? theme::tok("text") : night_ink();
}

QPixmap coin_glyph(const QFont& f) {
    const QFontMetrics fm(f);
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // Sized in device pixels, then told its ratio: a 16 × 15 sign at ratio 2 becomes 32 × 30
    // pixels, and its device-independent width is 16 again, the advance the coin lines reckon
    // with.
    QImage img(QSize(fm.horizontalAdvance(COIN.toString()), fm.height()) * dpr,
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setFont(f);
    p.setPen(Qt::white);
    // drawText takes the baseline, so the ascent puts the line's top at the picture's top, where
    // draw_text_line expects it.
    p.drawText(QPointF(0, fm.ascent()), COIN.toString());
    p.end();
    return QPixmap::fromImage(img);
}

QString elide_line(const QString& text, const QFont& font, int width, const QPixmap& coin) {
    if (!text.startsWith(COIN) || coin.isNull())
        return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
    // The sign is kept whole and the rest elided in what it leaves: 100 px with a 16 px sign
    // leaves 84. A width below the sign's counts as 0, not as a negative one.
    const int advance = static_cast<int>(coin.deviceIndependentSize().width());
    return COIN.toString() +
           QFontMetrics(font).elidedText(text.mid(COIN.size()), Qt::ElideRight, std::max(0, width - advance));
}

void draw_text_line(QPainter& p, const QRect& box, const QString& text, const QPixmap& coin) {
    if (!text.startsWith(COIN) || coin.isNull()) {
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }
    // Where the line's top would be for the whole text drawn centred in the box.
    const QFontMetrics fm(p.font());
    const int top = box.top() + (box.height() - fm.height()) / 2;
    // The picture is as wide as the sign's advance; measuring the sign again would load its glyph.
    const int advance = static_cast<int>(coin.deviceIndependentSize().width());
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    p.drawPixmap(QPoint(box.left(), top), coin);
    p.restore();
    // The sign is a surrogate pair, so COIN.size() is 2 and mid() drops all of it. The right edge
    // stays the box's, matching the width elide_line allowed.
    p.drawText(box.adjusted(advance, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text.mid(COIN.size()));
}

// Members are initialised in the order the struct declares them, so coin has to stay declared
// after sub, the font it is drawn in.
GiftRowFonts::GiftRowFonts()
    : name(look::ui_font(15, QFont::DemiBold)),
      sub(look::ui_font(12)),
      act(look::ui_font(13, QFont::Medium)),
      time(look::ui_font(13)),
      coin(coin_glyph(sub)) {}

QRect switch_rect(const QRect& row) {
    return QRect(row.right() - 20 - SW_W, row.top() + (row.height() - SW_H) / 2, SW_W, SW_H);
}

QRect switch_hit_rect(const QRect& row) { return switch_rect(row).adjusted(-6, -8, 6, 8); }

int chip_label_limit(int w) { return std::min(230, std::max(120, w / 3)) - 40; }

GiftRowLayout layout_gift_row(const QRect& rect, const GiftItem& item, const GiftRowFonts& fonts) {
    GiftRowLayout out;
    const int L = rect.left(), T = rect.top(), W = rect.width(), H = rect.height();
    const int R = rect.right();
    const int CY = rect.center().y();
    out.assigned = item.assigned();
    out.off = item.off();
    out.has_action = !item.action.isEmpty();

    out.card = QRectF(rect).adjusted(8, 3, -8, -3);
    const int x = L + 22, y = T + 12;
    out.picture = QRect(x, y, ROW_PICTURE, ROW_PICTURE);
    // Centred on (x + 22, y + 26), the point paint_gift_row centres its gradient on. Half the side
    // is 36 and the gradient's radius 34, so the glow fades out before the square's edge.
    out.glow = QRectF(x - 14, y - 10, 72, 72);

    // The edge the next item is placed against, moving left as items are placed: R - 22 without a
    // switch, R - 74 with one (its left edge R - 60, less 14).
    int right = R - 22;
    if (out.assigned) {
        out.sw = switch_rect(rect);
        right = out.sw->left() - 14;
    }
    out.timing = QRect(right - 56, T, 56, H);
    right -= 66;

    const QString label = out.has_action ? item.action : NOT_ASSIGNED.toString();
    const QFontMetrics fm(fonts.act);
    out.label_max = chip_label_limit(W);
    out.label = fm.elidedText(label, Qt::ElideRight, out.label_max);
    // 52 px is 12 before the icon, 24 for the icon and its gap, and 16 after the text; 26 px is 12
    // before and 14 after. label_box stops 8 px inside the chip, so the label keeps a few pixels
    // of slack.
    const int cw = fm.horizontalAdvance(out.label) + (out.has_action ? 52 : 26);
    out.chip = QRectF(right - cw, CY - 15, cw, 30);
    qreal tx0 = out.chip.left() + 12;
    if (out.has_action && item.row && !item.row->actions.empty()) {
        out.icon = QRect(static_cast<int>(tx0), static_cast<int>(out.chip.center().y() - 9), 18, 18);
        tx0 += 24;
    }
    out.label_box = QRectF(tx0, out.chip.top(), out.chip.right() - tx0 - 8, out.chip.height());

    qreal chip_left = out.chip.left();
    if (out.off) {
        out.paused = QRectF(chip_left - 70, CY - 11, 62, 22);
        chip_left -= 78;  // the name stops before the tag
    }
    const int tx = L + 82;
    const int tw = static_cast<int>(chip_left - 12 - tx);
    out.name_box = QRect(tx, T + 13, tw, 22);
    out.name = QFontMetrics(fonts.name).elidedText(item.name, Qt::ElideRight, tw);
    out.sub_box = QRect(tx, T + 36, tw, 18);
    out.sub = elide_line(item.sub, fonts.sub, tw, fonts.coin);
    return out;
}

void paint_gift_row(QPainter& p, const QRect& rect, const GiftItem& item, GiftRowState state,
                    const std::optional<QPixmap>& picture, const GiftRowFonts& fonts, const QColor& ink) {
    const auto white = [&ink](int alpha) {
        QColor c = ink;
        c.setAlpha(alpha);
        return c;
    };
    const GiftRowLayout lay = layout_gift_row(rect, item, fonts);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    const QPainterPath card = rounded(lay.card, 16);
    if (state.selected) {
        QLinearGradient g(lay.card.topLeft(), lay.card.topRight());
        g.setColorAt(0, tokens::qc("#9B7BFF", 70));
        g.setColorAt(0.45, tokens::qc("#FF7AC8", 22));
        g.setColorAt(1, white(6));
        p.fillPath(card, g);
        p.strokePath(card, QPen(white(30), 1));
    } else if (state.hovered) {
        p.fillPath(card, white(12));
    }

    // Dims the picture and its glow, or the placeholder, of a gift switched off. It goes back to 1
    // below because the other parts choose their own alpha for that state and would be dimmed
    // twice.
    p.setOpacity(lay.off ? 0.45 : 1.0);
    if (picture) {
        const QPointF c(lay.picture.left() + 22, lay.picture.top() + 26);
        QRadialGradient glow(c, 34);
        glow.setColorAt(0, white(30));
        glow.setColorAt(1, white(0));
        p.fillRect(lay.glow, glow);
        p.drawPixmap(lay.picture.topLeft(), *picture);
    } else {
        p.fillPath(rounded(QRectF(lay.picture), ROW_PICTURE_RADIUS), white(14));
    }
    p.setOpacity(1.0);

    if (lay.sw) {
        const QRectF sw(*lay.sw);
        const QPainterPath track = rounded(sw, SW_H / 2.0);
        if (lay.off) {
            p.fillPath(track, white(22));
        } else {
            QLinearGradient g(QPointF(lay.sw->left(), 0), QPointF(lay.sw->right(), 0));
            g.setColorAt(0, tokens::qc("#9B7BFF"));
            g.setColorAt(0.6, tokens::qc("#FF7AC8"));
            g.setColorAt(1, tokens::qc("#FFCF7A"));
            p.fillPath(track, g);
        }
        // A 16 px knob with 3 px around it: off, it starts at left + 3; on, at right() - 18 = left
        // + 21, ending at left + 37 of 40.
        const int k = SW_H - 6;
        const int left = lay.off ? lay.sw->left() + 3 : lay.sw->right() - 2 - k;
        QPainterPath knob;
        knob.addEllipse(QRectF(left, lay.sw->top() + 3, k, k));
        p.fillPath(knob, lay.off ? tokens::qc("#9C95C2") : tokens::qc("#FFFFFF"));
    }

    p.setFont(fonts.time);
    p.setPen(white(110));
    p.drawText(lay.timing, Qt::AlignRight | Qt::AlignVCenter, item.timing);

    const bool lit = lay.has_action && !lay.off;
    p.fillPath(rounded(lay.chip, 15), white(lit ? 16 : 8));
    // The layout sets icon only for a record whose row has at least one action, so front() has an
    // element.
    if (lay.icon) action_meta::icon(item.row->actions.front()).paint(&p, *lay.icon);
    p.setFont(fonts.act);
    p.setPen(white(lit ? 230 : 120));
    p.drawText(lay.label_box, Qt::AlignLeft | Qt::AlignVCenter, lay.label);

    if (lay.paused) {
        p.setFont(fonts.sub);
        p.fillPath(rounded(*lay.paused, 11), tokens::qc("#FCD34D", 30));
        p.setPen(tokens::qc("#FCD34D"));
        p.drawText(*lay.paused, Qt::AlignCenter, QStringLiteral("Paused"));
    }

    p.setFont(fonts.name);
    p.setPen(white(lay.off ? 120 : 240));
    p.drawText(lay.name_box, Qt::AlignLeft | Qt::AlignVCenter, lay.name);
    // Set before the call because draw_text_line measures with the painter's font, which has to be
    // the one fonts.coin was drawn in.
    p.setFont(fonts.sub);
    p.setPen(white(110));
    draw_text_line(p, lay.sub_box, lay.sub, fonts.coin);
    p.restore();
}

}  // namespace ostrel::qtui::gifts
