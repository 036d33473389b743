#pragma once

// Murkfall (Horror mode): the number of levels, the built-in gift actions and their ops, the
// defaults of the "horror" settings section and the first configuration made from the Survival one.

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

}  // namespace ostrel::horror
