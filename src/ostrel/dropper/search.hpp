#pragma once

// Where one floor's opening goes: 60 candidate flights from where the route stands, each towards a
// drawn aim point, an opening placed where the flight crosses the floor, kept only when the flight
// passes it with the level's margins, clears the walls and the blocks nearby, and (when asked)
// leaves no straight fall through the recent openings. The best score wins.

#include <optional>
#include <utility>
#include <vector>

#include "ostrel/dropper/records.hpp"

namespace ostrel::dropper {

struct Opening {
    double score;
    int x0;
    int z0;
    std::vector<State> path;  // the flight through the opening, starting with `here`
};

// One floor attempt's search. Every candidate makes its draws from `rng` (one random and two
// uniform; two uniform more after a reached first flight; one random more when accepted): the 60
// candidates are always all tried. Nothing when none was accepted.
std::optional<Opening> search_opening(const State& here, int fy, int size, bool last, bool must_move,
                                      std::pair<double, double> prev_c, const Hole& prev_h,
                                      const std::vector<Hole>& holes, std::pair<double, double> drift, int R,
                                      const Params& p, const Level& lv, py::Random& rng);

}  // namespace ostrel::dropper
