#pragma once

// One painted row of the gift list: the gift's picture on a faint glow, name and coin line, a
// "Paused" tag for a gift switched OFF, the action chip, the timing text and, for an assigned gift,
// the ON/OFF switch. Rows are painted, not built from widgets, so the whole catalogue scrolls
// smoothly. The geometry is a pure function of the row rectangle, the record and the fonts, and
// the painter a plain function over a QPainter, so tests paint single rows into images.
//
// Geometry: L, T, W, H the row rectangle; R = L + W - 1 (QRect's inclusive right); CY the
// rectangle's centre line by integer division (T + 33 in a 68 px row). QRectF right edges are
// exclusive. The row's light (texts, chip, card, glow, placeholder, the OFF track) is white at
// the given alphas on the night glass; on the light theme's white card the same alphas are drawn
// in the theme's text colour instead (`ink`), or the rows would be white on white.
//
//   GiftRowFonts fonts;
//   paint_gift_row(p, option.rect, item, {selected, hovered}, icons.get(gid, 44, 12), fonts);

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringView>
#include <optional>

#include "ostrel/qtui/gifts/gift_model.hpp"

class QPainter;

namespace ostrel::qtui::gifts {

inline constexpr int SW_W = 40;  // switch width
inline constexpr int SW_H = 22;  // switch height
inline constexpr int ROW_PICTURE = 44;
inline constexpr int ROW_PICTURE_RADIUS = 12;

// The ON/OFF switch of a row: SW_W × SW_H, its last column 21 px left of the row's right edge,
// centred vertically. Painting and the click test both use it.
QRect switch_rect(const QRect& row);
// The switch's click area: switch_rect grown by 6 px left and right and 8 px above and below; its
// edges count as inside.
QRect switch_hit_rect(const QRect& row);

// The coin sign that opens a coin line.
inline constexpr QStringView COIN = u"\U0001FA99";

// The coin sign drawn once in `font` (the colour emoji font stands in): a colour emoji glyph is
// decoded from the font's PNG and scaled at every draw, which alone would take most of a row's
// paint time, so coin lines draw this picture in its place.
QPixmap coin_glyph(const QFont& font);
// The text elided at the right to `width` in `font`, a leading coin sign measured by `coin`.
QString elide_line(const QString& text, const QFont& font, int width, const QPixmap& coin);
// Draws one line of text left-aligned and centred vertically in `box`, clipped to it; a leading
// coin sign is drawn from `coin` (coin_glyph of the same font).
void draw_text_line(QPainter& p, const QRect& box, const QString& text, const QPixmap& coin);

// The four fonts of a row, made once by the delegate, and the coin sign in the coin line's font.
struct GiftRowFonts {
    GiftRowFonts();
    QFont name;  // 15 px, DemiBold
    QFont sub;   // 12 px: coin line and the "Paused" tag
    QFont act;   // 13 px, Medium: the chip's label
    QFont time;  // 13 px
    QPixmap coin;
};

struct GiftRowState {
    bool selected = false;
    bool hovered = false;
};

// Where everything of one row goes, and the texts as drawn (elided).
struct GiftRowLayout {
    bool assigned = false;
    bool off = false;
    bool has_action = false;
    QRectF card;                // the selection and hover card
    QRect picture;              // 44 × 44 at (L + 22, T + 12)
    QRectF glow;                // the glow's square under a picture
    std::optional<QRect> sw;    // the switch, only when assigned
    QRect timing;               // the timing text's box (right-aligned)
    int label_max = 0;          // the chip label's width limit: max_w - 40
    QString label;              // the chip's label, elided
    QRectF chip;                // the chip as drawn
    std::optional<QRect> icon;  // the action icon inside the chip
    QRectF label_box;
    std::optional<QRectF> paused;
    QRect name_box;
    QString name;  // elided
    QRect sub_box;
    QString sub;  // elided
};

// The chip label's width limit for a row of width w: between 80 and 190 px.
int chip_label_limit(int w);

GiftRowLayout layout_gift_row(const QRect& rect, const GiftItem& item, const GiftRowFonts& fonts);

// White: the night theme's ink.
QColor night_ink();
// The ink of the theme in effect: white at night (and before a theme is installed), the "text"
// token in the light theme.
QColor theme_ink();

// Paints the row; `picture` is the gift's 44 px picture, or nullopt for the placeholder. Leaves the
// painter's state as it found it.
void paint_gift_row(QPainter& p, const QRect& rect, const GiftItem& item, GiftRowState state,
                    const std::optional<QPixmap>& picture, const GiftRowFonts& fonts,
                    const QColor& ink = night_ink());

}  // namespace ostrel::qtui::gifts
