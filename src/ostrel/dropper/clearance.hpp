#pragma once

// How close, horizontally, the player's box comes to a set of blocks or to the shaft's walls along
// a route: the measure every margin of a level is compared with.

#include <optional>
#include <span>

#include "ostrel/dropper/records.hpp"

namespace ostrel::dropper {

// The route is measured at nine points per tick (its first state is never measured as such);
// positions whose feet are above y_from or below y_to are skipped.
//
// With cells: the smallest per-axis gap between the box and a cell of a layer the box overlaps
// (the larger of the x and z gaps), -1.0 when the box overlaps or touches a cell, 99.0 when no
// cell was near. Without cells (nullopt, not an empty span): the smallest gap to the wall faces at
// -R and R + 1, negative where the box reaches into a wall, 99.0 when nothing was measured.
double clearance(std::span<const State> route, std::optional<std::span<const Cell>> cells, int R,
                 std::optional<double> y_from = std::nullopt, std::optional<double> y_to = std::nullopt);

// The same against every solid cell of a block store.
double clearance(std::span<const State> route, const Solids& solids,
                 std::optional<double> y_from = std::nullopt, std::optional<double> y_to = std::nullopt);

}  // namespace ostrel::dropper
