#pragma once

// Murkfall (Horror mode): the number of levels, the built-in gift actions and their ops, the
// defaults of the "horror" settings section and the first configuration made from the Survival one.

#include <filesystem>
#include <set>
#include <string>

#include "ostrel/util/json.hpp"

namespace ostrel::horror {

// Number of levels of the game's course; a horror action's "n" may be 1 to LEVELS.
inline constexpr int LEVELS = 100;
inline constexpr int SETTINGS_REV = 1;

// The 9 defaults of the "horror" section, "_rev" first.
const Json& DEFAULT_SETTINGS();
// The seven vorn_* actions of type "horror".
const Json& ACTIONS();
// The op names a horror action may carry.
const std::set<std::string>& OPS();

// A new configuration for the mode built from the loaded Survival configuration (deep copies;
// the argument is left unchanged, nothing is written).
Json default_config(const Json& survival);

// The save of "horror" settings, file first: the file step, then the memory step, so a failed
// write leaves both as they were. Only the given keys change; every other key of the file keeps
// the file's value.
//
//   horror::save_settings(cfg, {{"punch_force", 1.5}});   // where `cfg` lives
//
// The file the settings go to (the configuration's "_path"). Throws, touching nothing, when `cfg`
// has no "horror" section or names no file.
std::filesystem::path settings_path(const Json& cfg);
// settings_path, write_settings on it, then merge_settings on `cfg`.
void save_settings(Json& cfg, const Json& values);
// The file step: under the file's write lock, re-reads `path` (a byte-order mark allowed), sets
// the keys of `values` in its "horror" object (made after the other sections when missing) and
// writes the whole document back (indent 2, \u escapes, no final line break) through its ".tmp"
// file. Any thread.
void write_settings(const std::filesystem::path& path, const Json& values);
// The memory step: the same keys set in `cfg`'s "horror" section.
void merge_settings(Json& cfg, const Json& values);

}  // namespace ostrel::horror
