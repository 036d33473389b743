#pragma once

// Each game's accent colour: the game stage's glow and, with a fall-back of their own, the
// launcher's game cards. Readers turn the text into a colour themselves.

#include <array>
#include <optional>
#include <string_view>

namespace ostrel::qtui::stage {

struct GameTint {
    std::string_view mode;
    std::string_view color;  // "#RRGGBB"
};

inline constexpr std::array<GameTint, 7> GAME_TINT{{
    {"survival", "#FF7A3D"},
    {"parkour", "#FFC531"},
    {"dropper", "#2BD9C9"},
    {"horror", "#9AE66E"},
    {"blocks", "#FF5C7A"},
    {"replace", "#7FE7FF"},
    {"playrooms", "#FF8FD8"},
}};

// The game stage's colour for a mode without an entry.
inline constexpr std::string_view STAGE_FALLBACK_TINT = "#7FE7FF";

// The mode's entry, or no value for any other key (the empty text included).
constexpr std::optional<std::string_view> game_tint(std::string_view mode) {
    for (const auto& e : GAME_TINT)
        if (e.mode == mode) return e.color;
    return std::nullopt;
}

}  // namespace ostrel::qtui::stage
