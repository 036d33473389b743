#pragma once

// 100-Dedur Uzuvode (and the Dropper, which runs on the same engine): the defaults of the
// "parkour" settings section, the built-in gift actions and their ops, and the first configuration
// made from the Survival one.

#include <filesystem>
#include <set>
#include <string>

#include "ostrel/util/json.hpp"

namespace ostrel::parkour {

// The Minecraft and Paper version of the Parkour server, and the Java it needs.
inline constexpr const char* MC_VERSION = "26.2";
inline constexpr int JAVA_MAJOR = 25;
// The Parkour and Dropper server folder, relative to the installation folder.
inline constexpr const char* SERVER_DIR = "parkour_server";
// The world folder of the default map (its other texts sit in parkour/maps beside the catalogue).
inline constexpr const char* WORLD = "parkour";
inline constexpr int RCON_PORT = 25585;
// Levels of a run until the parkour plugin reports the map's own count.
inline constexpr int LEVELS = 100;
// Revision of the section's defaults, kept in the section's "_rev".
inline constexpr int SETTINGS_REV = 2;

// The 15 defaults of the "parkour" section, "_rev" first.
const Json& DEFAULT_SETTINGS();
// The ten pk_* actions of type "parkour".
const Json& ACTIONS();
// The gift pages' label of each action of ACTIONS, in the same order ("pk_up_1": "UP 1", ...).
const Json& LABELS();
// The op names a parkour action may carry.
const std::set<std::string>& OPS();

// The one writer of the "parkour" section (the Parkour and Dropper pages, the map switch), file
// first: `cfg` must hold a "parkour" object (else a ConfigError, nothing written); then, under the
// file's write lock, the file `cfg["_path"]` names is re-read (a byte-order mark allowed), each key
// of `values` replaces the stored one whole in its "parkour" member (made empty after the other
// members when missing), and the whole document is written back (indent 2, \u escapes, no final
// line break) through the ".tmp" file; only then the same shallow merge into `cfg["parkour"]`. A
// failure leaves the file and `cfg` as they were.
//
//   parkour::save_settings(cfg, {{"reset_seconds", 90}});
void save_settings(Json& cfg, const Json& values);
// The two steps of save_settings for a caller that runs them on different threads (the settings
// op: the file on the worker pool, memory on the loop). check_settings throws what save_settings
// throws before writing; merge_settings only after write_settings succeeded.
std::filesystem::path check_settings(const Json& cfg, const Json& values);
void write_settings(const std::filesystem::path& path, const Json& values);
void merge_settings(Json& cfg, const Json& values);

// A new configuration for the mode built from the loaded Survival configuration (deep copies;
// the argument is left unchanged, nothing is written).
Json default_config(const Json& survival);

}  // namespace ostrel::parkour
