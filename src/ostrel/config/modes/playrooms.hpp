#pragma once

// Playrooms Velmora: the ball amounts, the built-in gift actions and their ops, the defaults of
// the "playrooms" settings section and the first configuration made from the Survival one.

#include <set>
#include <string>

#include "ostrel/util/json.hpp"

namespace ostrel::playrooms {

// The most balls one add or remove action may carry; a playrooms action's "n" may be 1 to it.
inline constexpr int MAX_AMOUNT = 100000;
// The ball amount of the two built-in amount actions.
inline constexpr int DEFAULT_AMOUNT = 100;
inline constexpr int SETTINGS_REV = 1;

// The 27 defaults of the "playrooms" section, "_rev" first.
const Json& DEFAULT_SETTINGS();
// The five pr_* actions of type "playrooms".
const Json& ACTIONS();
// The op names a playrooms action may carry.
const std::set<std::string>& OPS();

// A new configuration for the mode built from the loaded Survival configuration (deep copies;
// the argument is left unchanged, nothing is written).
Json default_config(const Json& survival);

}  // namespace ostrel::playrooms
