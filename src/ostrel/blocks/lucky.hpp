#pragma once

// The Lucky Block outcome table: the outcomes the Felnor plugin draws from when a Lucky Block
// opens (first the helpful or harmful group by the two shares, then an outcome of that group by
// its weight), its 89 built-in outcomes, the real chance of every outcome, the checks that decide
// whether an edited table may be saved, the words that describe an outcome, and the plugin's file.
//
// The table is stored as `lucky_table` in the "blocks" section with the shares `lucky_help` and
// `lucky_harm`; nothing here writes the configuration. Every function is stateless and may run on
// any thread; the editor asks `odds` and `problems` about its unsaved working copy.
//
//   Json tbl = lucky::table(cfg);
//   lucky::Shares sh = lucky::shares(cfg);
//   if (lucky::problems(tbl, sh).errors.empty()) save(tbl, sh);
//   lucky::write_plugin_file(cfg);      // worker thread: blocking file work

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/util/json.hpp"

namespace ostrel::blocks::lucky {

// The default shares of the helpful and the harmful group.
inline constexpr double HELP = 70.0;
inline constexpr double HARM = 30.0;

// The mobs a "mob" outcome may spawn, in the editor's order.
inline constexpr std::array<std::string_view, 31> MOBS{
    "zombie",           "husk",    "drowned", "zombie_villager", "skeleton",   "stray",     "bogged",
    "wither_skeleton",  "creeper", "spider",  "cave_spider",     "silverfish", "endermite", "slime",
    "magma_cube",       "witch",   "blaze",   "piglin_brute",    "hoglin",     "zoglin",    "pillager",
    "vindicator",       "evoker",  "breeze",  "shulker",         "enderman",   "guardian",  "vex",
    "zombified_piglin", "parched", "creaking"};

// One of the plugin's built-in outcomes: its key, its group word ("helpful" or "harmful") and what
// the plugin does.
struct Preset {
    std::string_view key;
    std::string_view group;
    std::string_view description;
};
extern const std::array<Preset, 16> PRESETS;
// The entry of `key` in PRESETS; null for any other key.
const Preset* preset(std::string_view key);

// The built-in table, 89 outcomes (49 helpful adding up to 70.0, 40 harmful adding up to 30.0).
// Read-only; `defaults` hands out copies.
const Json& DEFAULTS();

// An item id the game knows by its form: 1 to 64 of "a"-"z", "0"-"9" and "_".
bool item_id_ok(std::string_view id);

// The helpful and the harmful share.
struct Shares {
    double help = HELP;
    double harm = HARM;
    bool operator==(const Shares&) const = default;
};

// A new copy of DEFAULTS.
Json defaults();
// The streamer's table: a copy of the "blocks" section's `lucky_table` when that is a list with
// entries (as stored, nothing checked), else defaults().
Json table(const Json& cfg);
// `lucky_help` and `lucky_harm` read as float() reads them; (70.0, 30.0) when one cannot be read
// or they add up to 0 or less; a negative one becomes 0.0 otherwise.
Shares shares(const Json& cfg);

// Each outcome's id (its text; "None" when missing) to its real chance, 0 to 1, in table order (a
// repeated id: the later chance). A weight that cannot be read counts as 0. Never throws.
Json odds(const Json& tbl, Shares sh);

struct Problems {
    std::vector<std::string> errors;    // they block saving
    std::vector<std::string> warnings;  // shown only
};
// Every finding of the table and the shares, in table order. Never throws.
Problems problems(const Json& tbl, Shares sh);

// --- words and the plugin's file ----------------------------------------------------------------

// "totem_of_undying" -> "Totem Of Undying".
std::string item_name(std::string_view it);
// What the outcome does: its items with their quantities, the mobs it spawns, or its built-in
// outcome's description.
std::string describe(const Json& e);
// The title the game shows: the name upper-cased, only A-Z, 0-9, space and !?.,'+&:- kept,
// trimmed, "!" added ("Straße" -> "STRASSE!").
std::string title(const Json& e);

// The plugin's file content: the shares and every outcome that is on, as the plugin reads them.
// Repairs nothing: an outcome that is on and lacks a key it reads, or whose weight, quantity or
// count does not convert, throws std::invalid_argument naming it.
Json plugin_payload(const Json& cfg);
// <server_dir>/plugins/Felnor/lucky_outcomes.json, a relative server_dir under ROOT
// ("blocks_server" when missing or not a text).
std::filesystem::path plugin_file(const Json& cfg);
// Writes plugin_payload(cfg) to plugin_file(cfg) (indent 1, ASCII, no final line break) through
// lucky_outcomes.tmp, making the folders first. Returns the path. Throws what the payload or the
// file system throws; the old file stays and no ".tmp" is left.
std::filesystem::path write_plugin_file(const Json& cfg);

}  // namespace ostrel::blocks::lucky
