#pragma once

// Colour texts as the streamer types them: one rule for every colour field of the stream windows'
// settings ("#" and six hexadecimal digits, stored in upper case), and the colour dialog as the
// window hands it out (a test answers it).
//
//   parse_hex(" #ff00ff ")  -> "#FF00FF";   parse_hex("fff") -> none

#include <QColor>
#include <QString>
#include <functional>
#include <optional>
#include <string_view>

class QWidget;

namespace ostrel::qtui::stream {

// White space stripped at both ends (Python's), then every leading "#"; exactly six hexadecimal
// digits then give "#" and the six in upper case; anything else gives none.
std::optional<QString> parse_hex(std::string_view text);
std::optional<QString> parse_hex(const QString& text);

// The colour dialog: (initial colour, parent, title) -> the chosen colour, invalid when cancelled.
using PickColor = std::function<QColor(const QColor& initial, QWidget* parent, const QString& title)>;
// QColorDialog::getColor with those three and no options.
QColor dialog_pick_color(const QColor& initial, QWidget* parent, const QString& title);

}  // namespace ostrel::qtui::stream
