#pragma once

// Block Destruction: the mode's identity, the defaults of its "blocks" settings section, its
// built-in gift actions and the first configuration made from the Survival one.

#include <string>

#include "ostrel/util/json.hpp"

namespace ostrel::blocks {

// Mode id, value of the configuration's "mode" key and name of the settings section.
inline constexpr const char* MODE = "blocks";
inline constexpr const char* NAME = "Block Destruction";
// The mode's game-server folder, relative to the installation folder.
inline constexpr const char* SERVER_DIR = "blocks_server";
inline constexpr int SETTINGS_REV = 1;

// The 23 defaults of the "blocks" section, "timer" being the 18-key countdown-window map.
const Json& DEFAULT_SETTINGS();
// lucky_block, ghast_1, wither_skeleton_1.
const Json& ACTIONS();

// A new configuration for the mode built from the loaded Survival configuration (deep copies;
// the argument is left unchanged, nothing is written).
Json default_config(const Json& survival);

}  // namespace ostrel::blocks
