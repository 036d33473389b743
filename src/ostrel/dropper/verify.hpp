#pragma once

// The end of making a level or the map: the independent check of a finished level, the order in
// which a level's solid cells become "fill" operations, and the victory stage.

#include <string>
#include <string_view>
#include <vector>

#include "ostrel/dropper/records.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::dropper {

// The route check of a finished level, keys in this order: "obstacle_clearance",
// "wall_clearance", "min_hole_margin" (each rounded half to even to 2 decimals), "ends_in_portal",
// "ok". "ok" needs all three unrounded distances above 0; the portal flag does not enter it. Reads
// the level, draws nothing. A level without floors or without a route is the caller's fault
// (std::invalid_argument).
Json verify(const Level& lv);

// One "fill" of a column run: the cells (x, y, z1) .. (x, y, z2), all of `block`.
struct CellRun {
    int y;
    int x;
    int z1;
    int z2;
    const std::string* block;  // points into the store it came from
};

// The store's solid cells as runs along z: layers rising, within a layer the columns x rising,
// within a column runs of consecutive z holding the same block, z rising. Every cell lies in
// exactly one run.
std::vector<CellRun> cell_runs(const Solids& solids);

// The victory stage's 225 one-block "fill" operations at layer 400 around x VICTORY_X, x outer, z
// inner: a light and accent border, a checker of 3 by 3 squares inside. Throws std::out_of_range
// for a key PALETTES lacks.
Json victory_stage(std::string_view pal_key = "lavender_peach");

}  // namespace ostrel::dropper
