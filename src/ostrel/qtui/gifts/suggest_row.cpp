/*
 * Turns a gift into a compact row in two steps: layout_suggest_row() computes boxes and the elided
 * name from the row's rectangle, and paint_suggest_row() draws into them. coins_text() is
 * separate; its result reaches the painter through item.sub, so the painter never looks at the
 * catalogue.
 */
#include "ostrel/qtui/gifts/suggest_row.hpp"
#include "ostrel/qtui/kit/look/fonts.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <nlohmann/json.hpp>

#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::gifts {

namespace {


// A catalogue value as Python's str() writes it: whole numbers in digits, other numbers in their
// shortest form, texts as they are.
QString value_text(const Json& v) {
    if (v.is_number_integer()) return QString::number(v.get<std::int64_t>());
    if (v.is_number_unsigned()) return QString::number(v.get<std::uint64_t>());
    if (v.is_number_float()) return QString::fromStdString(py::float_repr(v.get<double>()));
    if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    // Texts must be caught before dump(), which would put them in JSON quotes.
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

}  // namespace

QString coins_text(const Json* g, const QString& key) {
    if (!g) {
        if (gift_catalog::is_digit_text(key.toStdString())) return QStringLiteral("ID ") + key;
        return QStringLiteral("Matched by name");
    }
    const QString id = QStringLiteral("ID ") + value_text(json_member(*g, "id"));
    const Json& coins = json_member(*g, "coins");
    // Only null means no price. Testing for zero instead would drop the coin part from a free
    // gift.
    if (coins.is_null()) return id;
    return QStringLiteral("\U0001FA99 ") + value_text(coins) + QStringLiteral(" · ") + id;
}

// Members are initialised in declaration order and coin is built from sub, so sub must stay
// declared before coin.
SuggestFonts::SuggestFonts() : name(look::ui_font(14, QFont::Bold)), sub(look::ui_font(12)), coin(coin_glyph(sub)) {}

SuggestLayout layout_suggest_row(const QRect& rect, const GiftItem& item, const SuggestFonts& fonts) {
    SuggestLayout out;
    const int L = rect.left(), T = rect.top(), R = rect.right();
    out.picture = QRect(L + 10, T + 8, SUGGEST_PICTURE, SUGGEST_PICTURE);
    const int tx = L + 56;
    const int pill_w = item.assigned() ? 70 : 0;
    // QRect::right() is left + width - 1. A 200 px row at x = 0 has R = 199 and so tw = 199 - 56 -
    // 10 = 133, or 63 for an assigned gift. Its tag then starts at x = 125, clear of the name box
    // ending at 118.
    const int tw = R - tx - 10 - pill_w;
    out.name_box = QRect(tx, T + 7, tw, 20);
    out.name = QFontMetrics(fonts.name).elidedText(item.name, Qt::ElideRight, tw);
    out.sub_box = QRect(tx, T + 27, tw, 18);
    if (pill_w) out.tag = QRect(R - pill_w - 4, T + 16, pill_w - 6, 20);
    return out;
}

void paint_suggest_row(QPainter& p, const QRect& rect, const GiftItem& item, GiftRowState state,
                       const std::optional<QPixmap>& picture, const SuggestFonts& fonts) {
    const SuggestLayout lay = layout_suggest_row(rect, item, fonts);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (state.selected || state.hovered) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect.adjusted(2, 2, -2, -2)), 8, 8);
        // Selection wins when a row is both selected and hovered.
        p.fillPath(path, theme::tok(state.selected ? "selected" : "subtle"));
    }
    // The pixmap is drawn from its top left corner without scaling or clipping, so it must arrive
    // at row size with its corners already rounded. The placeholder rounds its own.
    if (picture) {
        p.drawPixmap(lay.picture.topLeft(), *picture);
    } else {
        QPainterPath path;
        path.addRoundedRect(QRectF(lay.picture), SUGGEST_PICTURE_RADIUS, SUGGEST_PICTURE_RADIUS);
        p.fillPath(path, theme::tok("track"));
    }
    p.setFont(fonts.name);
    p.setPen(theme::tok("text"));
    p.drawText(lay.name_box, Qt::AlignLeft | Qt::AlignVCenter, lay.name);
    p.setFont(fonts.sub);
    p.setPen(theme::tok("muted"));
    draw_text_line(p, lay.sub_box, item.sub, fonts.coin);
    if (lay.tag) {
        QPainterPath path;
        path.addRoundedRect(QRectF(*lay.tag), 10, 10);
        p.fillPath(path, theme::tok("track"));
        p.setPen(theme::tok("muted"));
        p.drawText(*lay.tag, Qt::AlignCenter, QStringLiteral("Assigned"));
    }
    p.restore();
}

}  // namespace ostrel::qtui::gifts
