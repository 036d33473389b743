#pragma once

// The game library's shared pieces: each game's accent colour, story line and genre, and the one
// web-link opener of the window. GUI thread only (the table is read-only).

#include <QString>
#include <array>
#include <string_view>

namespace ostrel::qtui::library {

struct Look {
    std::string_view acc;    // "#RRGGBB", opaque
    std::string_view line;   // one or two short sentences under the game's name
    std::string_view genre;  // a short label
};

struct LookRow {
    std::string_view mode;
    Look look;
};

inline constexpr std::array<LookRow, 7> LOOK{{
    {"survival",
     {"#FF7A3D", "Night falls. Your viewers decide what comes out of the dark.", "Minecraft survival"}},
    {"parkour",
     {"#FFC531", "100 levels. Gifts push you up, or knock you all the way down.", "Minecraft parkour"}},
    {"dropper",
     {"#2BD9C9", "100 levels of falling. Find the one way through each floor.", "Minecraft dropper"}},
    {"horror", {"#9AE66E", "Murkfall. Something big lives in it.", "Horror parkour"}},
    {"blocks", {"#FF5C7A", "Chat picks a block. It disappears from the world.", "Minecraft chat chaos"}},
    {"replace",
     {"#7FE7FF", "Every few seconds, chat rebuilds the ground under you.", "Minecraft chat chaos"}},
    {"playrooms", {"#FF8FD8", "A ball pit your viewers fill up, and empty out.", "Party game"}},
}};

inline constexpr Look LOOK_FALLBACK{"#B7ACFF", "", "Game"};

// The mode's row of LOOK; any other id (the empty one too) reads as LOOK_FALLBACK.
Look look(std::string_view mode);

// Hands the address to the desktop's handler for its scheme (the browser for web pages). False
// when nothing could take it (no browser); nothing is shown or raised here.
bool open_url(const QString& url);

}  // namespace ostrel::qtui::library
