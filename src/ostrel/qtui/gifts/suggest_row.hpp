#pragma once

// The compact gift rows of the Assign panel's suggestion list, and the coin line every gift record
// carries under its name. Suggestion rows take their colours from the theme's tokens; like the
// gift rows, their geometry is a pure function and their painter a plain function over a QPainter.
//
//   item.sub = coins_text(entry, key);
//   paint_suggest_row(p, option.rect, item, {selected, hovered}, icons.get(gid, 36, 8), fonts);

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <optional>

#include "ostrel/gifts/catalog.hpp"
#include "ostrel/qtui/gifts/gift_model.hpp"
#include "ostrel/qtui/gifts/gift_row.hpp"

class QPainter;

namespace ostrel::qtui::gifts {

inline constexpr int SUGGEST_H = 52;
inline constexpr int SUGGEST_PICTURE = 36;
inline constexpr int SUGGEST_PICTURE_RADIUS = 8;

// The coin line: "🪙 <coins> · ID <id>" for a catalogue gift with a price (0 included), "ID <id>"
// for one without; without a catalogue entry "ID <key>" for a key of digits, else
// "Matched by name".
QString coins_text(const Json* g, const QString& key);
inline QString coins_text(const gift_catalog::EntryRef& g, const QString& key) {
    return coins_text(g.get(), key);
}

struct SuggestFonts {
    SuggestFonts();
    QFont name;  // 14 px, Bold
    QFont sub;   // 12 px: the coin line and the "Assigned" tag
    QPixmap coin;
};

struct SuggestLayout {
    QRect picture;             // 36 × 36 at (L + 10, T + 8)
    QRect name_box;            // (L + 56, T + 7, tw, 20)
    QString name;              // elided to tw
    QRect sub_box;             // (L + 56, T + 27, tw, 18); the coin line is never elided
    std::optional<QRect> tag;  // "Assigned": (R - 74, T + 16, 64, 20) for an assigned gift
};

SuggestLayout layout_suggest_row(const QRect& rect, const GiftItem& item, const SuggestFonts& fonts);

// Paints one suggestion row with the current theme's tokens ("selected", "subtle", "track",
// "text", "muted"). Leaves the painter's state as it found it.
void paint_suggest_row(QPainter& p, const QRect& rect, const GiftItem& item, GiftRowState state,
                       const std::optional<QPixmap>& picture, const SuggestFonts& fonts);

}  // namespace ostrel::qtui::gifts
