#pragma once

// The floors of a level: one layer of blocks across the shaft around a square opening, a raised
// frame ring one layer above it, and for the portal floor a second layer, the portal and an
// obsidian basin beneath it. Also the margin by which a route stays inside an opening.

#include <span>
#include <string_view>

#include "ostrel/dropper/records.hpp"

namespace ostrel::dropper {

// a / b rounded toward negative infinity, as Python's a // b: floor_div(-1, 3) == -1.
inline constexpr int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// How far inside the opening (x0, z0, size) the player's box stays while it overlaps the floor
// layer fy (and with `frame` the frame layer above it): the smallest of the four inward distances
// over the route's samples, nine per tick; 99.0 when no sample overlaps. Negative where the box
// reached past an edge.
double hole_margin(std::span<const State> path, int x0, int z0, int size, int fy, bool frame);

// Whether two blocks look alike: equal, or both white-looking.
bool _similar(std::string_view a, std::string_view b);

// Lays the floor of layer fy around `hole` into the level's block store and writes its style into
// the level's last floor record, which must be this floor's (the designer appends it first; a
// level without floors is a programming error, std::logic_error). Every floor but the portal
// floor (`last`) takes one style draw from the level's generator.
void floor_solids(Level& lv, int fy, const Hole& hole, bool last);

}  // namespace ostrel::dropper
