#pragma once

// The picker's look as plain painting functions that read state only, so a picture can be checked
// on an image: the frosted glass of the popover and the painted option list. Always the night
// glass, whatever the theme. Colours from tokens::qc.

#include <QPixmap>
#include <QSize>
#include <QStaticText>
#include <climits>
#include <optional>
#include <vector>

class QPainter;

namespace ostrel::qtui::aurakit {

struct Entry;

// The shot shrunk to a tenth (never below 1 px either way) and grown back to `size`, both smooth.
QSize frost_small(QSize shot);
QPixmap frost(const QPixmap& shot, QSize size);

// The popover's glass: scaled by 0.96 + 0.04 k about the middle of the top edge, the backdrop
// (when there is one), the dark fill, the tint and the aura edge, inside a 1 px inset, radius 18.
void paint_glass(QPainter& p, QSize size, double k, const QPixmap* backdrop);

// What the list's paint can keep between paints: the laid-out (elided) names and descriptions for
// one width and current option, and the chip picture. Text layout is most of a paint's cost, and
// the pill's glide repaints the list on every frame. clear() after the entries change.
struct RowsCache {
    int width = -1;
    int current = INT_MIN;
    std::vector<QStaticText> names;
    std::vector<QStaticText> descs;
    QPixmap chip;
    void clear() { width = -1; }
};

struct RowsLook {
    int width = 0;
    const std::vector<Entry>* items = nullptr;
    int hover = -1;
    std::optional<double> pill_y;
    int pill_h = 0;
    int current = -1;            // the combo box's current index
    RowsCache* cache = nullptr;  // optional; a paint without one lays the texts out afresh
};

// The option list: the hover pill, then headings (capitals) and rows (icon chip, name,
// description, check mark on the current option).
void paint_rows(QPainter& p, const RowsLook& look);

}  // namespace ostrel::qtui::aurakit
