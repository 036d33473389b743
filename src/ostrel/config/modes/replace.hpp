#pragma once

// Chunk Replacement: the mode's identity, the defaults of its "replace" settings section, its
// four chunk gift actions and the first configuration made from the Survival one.

#include <string>

#include "ostrel/util/json.hpp"

namespace ostrel::replace {

// Mode id, value of the configuration's "mode" key and name of the settings section.
inline constexpr const char* MODE = "replace";
inline constexpr const char* NAME = "Chunk Replacement";
// The mode's game-server folder, relative to the installation folder.
inline constexpr const char* SERVER_DIR = "replace_server";
inline constexpr int SETTINGS_REV = 1;

// The 21 defaults of the "replace" section, "timer" being the 18-key countdown-window map.
const Json& DEFAULT_SETTINGS();
// air_chunk, lava_chunk, cobweb_chunk, black_hole (all of type "chunk").
const Json& ACTIONS();

// A new configuration for the mode built from the loaded Survival configuration (deep copies;
// the argument is left unchanged, nothing is written).
Json default_config(const Json& survival);

}  // namespace ostrel::replace
