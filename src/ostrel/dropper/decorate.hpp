#pragma once

// The decoration of a laid-out level: decoy openings and ring floors (blocks only removed), then
// obstacles in the gaps, small structures on the floors and blockers in straight falls, each added
// only when the reference route keeps its margin from it. Every choice is a draw from the level's
// generator in one fixed order: a draw more or less changes the level and every hash.

#include <optional>
#include <vector>

#include "ostrel/dropper/records.hpp"

namespace ostrel::dropper {

// Decorates a level whose floors (the portal floor last) and route are complete. Accepted
// obstacles and blockers, and a straight fall left too long, are written to the level's notes.
void decorate(Level& lv);

// Whether a decoy of side s at (x0, z0) lies too near the floor's real opening to be cut: its
// centre within s + size / 2 + 1 of the opening's centre on both axes.
bool decoy_too_near(int x0, int z0, int s, const Hole& hole);

// The acceptance test of every added block: puts `cells` into the level, in list order, and says
// true, unless the list is empty, a cell lies in the 24 layers above the portal opening widened by
// two, or the route near the cells' layers comes closer to them than `margin` (absent: the level's
// obstacle_margin). Only the candidate cells are measured. The portal opening is the last floor's.
bool try_add(Level& lv, const std::vector<Cell>& cells, std::optional<double> margin = std::nullopt);

}  // namespace ostrel::dropper
