#pragma once

// 100-Dedur Uzuvode (and the Dropper, which runs on the same engine): the defaults of the
// "parkour" settings section, the built-in gift actions and their ops, and the first configuration
// made from the Survival one.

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

// A new configuration for the mode built from the loaded Survival configuration (deep copies;
// the argument is left unchanged, nothing is written).
Json default_config(const Json& survival);

}  // namespace ostrel::parkour
