#pragma once

// The main window's tables: the tab titles of each game mode, the order of the game modes and
// their titles, taglines and emoji, and the pure rules the construction reads them by.

#include <QRect>
#include <QSize>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::qtui::shell {

using TabList = std::array<std::string_view, 4>;
using TabList5 = std::array<std::string_view, 5>;

inline constexpr TabList TABS{"Dashboard", "Gifts", "Gameplay", "Activity"};
inline constexpr TabList PARKOUR_TABS{"Dashboard", "Gifts", "Gameplay", "Activity"};
inline constexpr TabList HORROR_TABS{"Dashboard", "Gifts", "Gameplay", "Activity"};
inline constexpr TabList5 BLOCKS_TABS{"Dashboard", "Blocks", "Gifts", "Gameplay", "Activity"};
inline constexpr TabList5 REPLACE_TABS{"Dashboard", "Chunk Replacement", "Gifts", "Gameplay", "Activity"};

inline constexpr std::array<std::string_view, 7> MODE_ORDER{"survival", "parkour", "horror",   "blocks",
                                                            "replace",  "dropper", "playrooms"};

struct ModeInfo {
    std::string_view id;
    std::string_view title;
    std::string_view tagline;
    std::string_view emoji;
};

inline constexpr std::array<ModeInfo, 7> MODE_INFO{{
    {"survival", "Survival Velmora", "Gifts spawn bosses, kits, nukes", "\u26CF\uFE0F"},
    {"parkour", "100-Dedur Uzuvode", "Gifts move you up and down levels", "\U0001F3C3"},
    {"horror", "Murkfall", "Horror parkour (Unity game)", "\U0001F4A7"},
    {"blocks", "Block Destruction", "Chat deletes a block type", "\U0001F4A5"},
    {"replace", "Chunk Replacement", "Chat replaces the ground every 5 s", "\U0001F7EB"},
    {"dropper", "Dropper", "100 drop levels", "\U0001FA82"},
    {"playrooms", "Playrooms Velmora", "Ball-pit game mod", "\U0001F388"},
}};

// The mode's row of MODE_INFO, or none for an id the table lacks.
const ModeInfo* mode_info(std::string_view mode);
// The position of a mode id in MODE_ORDER, or -1.
int mode_index(std::string_view mode);
// The mode's tab titles followed by "Library", as a new list.
std::vector<std::string> tabs_for(std::string_view mode);
// The window's first size for the screen's available area (none: no screen or a null area).
QSize first_size(const std::optional<QRect>& available);
// "MINECRAFT JAVA EDITION", or the outside game's engine word.
std::string_view engine_label(std::string_view mode);

}  // namespace ostrel::qtui::shell
