#pragma once

// Chunk Replacement's round texts from the controller's "blocks" summary: the one-line state the
// mode's page shows under its Round card, and the grouped counts ("12,800") the dashboard writes.
// No widgets.
//
//   state_line(snap["blocks"]);   // "Round 12: 3 s left to vote. Replacing with Water: 640 of 1024 blocks…"
//   grouped(Json(12800));         // "12,800"

#include <string>

#include "ostrel/util/json.hpp"

namespace ostrel::qtui::replace {

// The first case that holds: no summary ("Starting…"), a Black Hole consuming the world, a
// consumed world, a paused countdown with its reasons, else the round and the time left (with the
// replacement under way). Throws std::out_of_range when the last case lacks "round" or
// "remaining", or a running replacement its "name".
std::string state_line(const Json& b);

// A count with "," between groups of three digits, as Python's "{:,}" writes it (a float keeps its
// fraction: 1024.5 -> "1,024.5"); null reads as 0, a text stays as it is.
std::string grouped(const Json& v);

// A plain count: null reads as 0.
std::string count(const Json& v);

// A number of seconds; std::invalid_argument for anything else.
double seconds(const Json& v);

// b[key], or std::out_of_range naming the key: the keys the controller's summary always carries.
const Json& need(const Json& b, const char* key);

}  // namespace ostrel::qtui::replace
