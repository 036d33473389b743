#pragma once

// The straight-fall check: the columns down which a player could fall through several floors in a
// row without moving, tested on a half-block grid of positions against every solid cell of the
// level, layer by layer from the top. The decoration breaks up the runs longer than the level
// allows. Reads the level, draws nothing, changes nothing.

#include <vector>

#include "ostrel/dropper/records.hpp"

namespace ostrel::dropper {

struct StraightRun {
    int floors;  // floors passed in a row, at least 2
    double x;    // the player position's centre in the level frame (not a cell number)
    double z;
    int start;  // index in the level's floors of the run's first (highest) floor
    bool operator==(const StraightRun&) const = default;
};

// Every grid position whose longest run passes two floors or more; longest first, equal counts in
// grid order (smaller x first, then smaller z). Shafts up to R 29 (std::invalid_argument beyond).
std::vector<StraightRun> straight_runs(const Level& lv);

}  // namespace ostrel::dropper
