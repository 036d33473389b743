#pragma once

// The SAVE ME window's look, shared with the gameplay pages' SAVE ME background card: which
// settings section the running mode keeps it in, its background colour and whether that colour is
// a chroma key; and the blocky game-style text the window draws with.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <Qt>

#include "ostrel/util/json.hpp"

class QPainter;

namespace ostrel::qtui::stream {

inline const QColor GOLD{0xFA, 0xCC, 0x15};
inline const QColor GREEN_KEY{0x00, 0xFF, 0x00};
inline const QColor DARK_PANEL{20, 22, 26};

// The `horror` or `playrooms` section when the mode is that one and the section is present and not
// null, else the `parkour` section (Parkour and Dropper); a missing one reads as an empty object.
const Json& overlay_settings(const Json& cfg);
// GREEN_KEY for "green"; for "custom" `overlay_color` (#FF00FF when empty, missing or no colour);
// the dark panel for anything else.
QColor overlay_bg(const Json& cfg);
// The background is "green" or "custom".
bool chroma(const Json& cfg);

// The shadow's offset of mc_text at `size` px: max(2, size div 12).
int mc_shadow(int size);
// "Arial Black" at the weight Black, `size` px, letter spacing size × 0.04 (FONT stands in where
// the family is missing).
QFont mc_font(int size);
// Draws `text` in `rect` in mc_font: a shadow in RGB 40, 40, 40 moved by mc_shadow, then the text
// in `color`. Leaves the painter's font and pen as set.
void mc_text(QPainter& p, const QRectF& rect, const QString& text, int size, const QColor& color,
             Qt::Alignment align = Qt::AlignCenter);

}  // namespace ostrel::qtui::stream
