#pragma once

// One pixel-art cover per game mode, shipped inside the program (Qt resources built from
// assets/covers/<mode>.png): 1280 x 720, 8-bit RGB, drawn in 20 x 20 squares.

#include <QByteArray>
#include <optional>
#include <string_view>

namespace ostrel::qtui::cover_art {

// The seven mode ids that have a cover.
bool has_cover(std::string_view mode);

// The PNG file of the mode's cover, or no value for any other id (nothing raised or logged).
// Each call gives equal bytes.
std::optional<QByteArray> png(std::string_view mode);

}  // namespace ostrel::qtui::cover_art
