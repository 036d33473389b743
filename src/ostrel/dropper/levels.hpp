#pragma once

// The Dropper's identity constants and the level plan of its two variants, the Classic
// ("dropper") and the Short ("dropper_short"): for each of the 100 levels its palette,
// difficulty, drop, name and extra design settings. Pure data, no draws.

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/util/json.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::dropper {

inline constexpr std::string_view MODE = "dropper";
inline constexpr std::string_view NAME = "Dropper";
inline constexpr std::string_view MAP_ID = "dropper";  // the Classic map; the default variant
inline constexpr std::string_view WORLD = "dropper";
inline constexpr int COUNT = 100;
// Enters the design key of both variants; changes whenever the level designer changes.
inline constexpr int DESIGN_VERSION = 5;
// Enters the Short variant's design key only.
inline constexpr int SHORT_DESIGN_VERSION = 8;
inline constexpr double MAX_DIFFICULTY = 0.45;
inline constexpr int FINALE_DROP = 1850;
inline constexpr int SHORT_LESS = 60;

// One element of a variant's plan. `extra` is a py::Value dictionary in insertion order: Params
// field names that override what params_for derives, and "windmills" for the Short finale.
struct LevelEntry {
    std::string pal;
    double d;
    int drop;
    std::string name;
    py::Value extra;
};

struct Prototype {
    std::string_view pal;
    double d;
    int drop;
    std::string_view name;
};
// Levels 1 to 3 of both variants.
inline constexpr std::array<Prototype, 3> PROTOTYPES{{
    {"lavender_peach", 0.12, 680, "Lavender & Peach"},
    {"turquoise_coral", 0.45, 900, "Turquoise & Coral"},
    {"sunset_pink", 0.45, 720, "Sunset Pink & Orange"},
}};

// The palette cycle of levels 4 to 99.
inline constexpr std::array<std::string_view, 22> ROTATION{
    "emerald_gold",   "candy",        "midnight_violet", "coral_peach",   "lime_teal",
    "burgundy_rose",  "sky_snow",     "lemon_grape",     "ocean_sand",    "flamingo_sky",
    "tangerine_navy", "mint_rose",    "royal_gold",      "aqua_coral",    "lavender_peach",
    "forest_cream",   "cherry_cream", "violet_lavender", "sunflower_sky", "turquoise_coral",
    "lavender_blush", "sunset_pink"};

// Variant id to title, Classic first.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> VARIANTS{{
    {"dropper", "Dropper Classic"},
    {"dropper_short", "Dropper Short"},
}};

// The Short variant's level 100: two windmill parts, each (floors before the windmills, windmill
// settings top to bottom), as tuples.
const py::Value& SHORT_FINALE();

// The plan of a variant: COUNT entries, level 1 first, new at every call. "dropper_short" selects
// the Short variant; any other text the Classic one.
std::vector<LevelEntry> level_list(std::string_view variant = MAP_ID);

// The played levels of a variant, in plan order: each designed by `design` from its entry, the
// Short map's windmill entry composed by `windmill_finale`. `only`: the level numbers wanted
// (missing or empty: all; a number twice counts once; numbers outside 1..100 select nothing). A
// level that cannot be designed ends the call with its error.
std::vector<Json> levels(const std::optional<std::vector<int>>& only = std::nullopt,
                         std::string_view variant = MAP_ID);

// The two-shaft windmill level: part 1 as level n, part 2 as level n + 1 beside it (palette
// "finale", R 9), combined into part 1's spec with "part2", both parts' operations, drops, seconds
// and route checks, and a hash over [ops, spinners, part2]. `parts` as SHORT_FINALE: a pair of
// (floors before the windmills, windmill settings).
Json windmill_finale(int n, const std::string& name, const py::Value& parts = SHORT_FINALE());

}  // namespace ostrel::dropper
