#pragma once

// The shapes the decoration places: obstacles between two floors (beams, crosses, blocks with a lit
// top, ledges along the walls, columns hanging from the floor above) and small corner structures
// standing on a floor. Each only computes cell records from the level's generator, in an exact
// order of draws (one draw more or less changes every later level); nothing is placed here.

#include <string_view>
#include <vector>

#include "ostrel/dropper/records.hpp"

namespace ostrel::dropper {

// `kind` is one of "beam_x", "beam_z", "cross", "block", "ledge", "hang" (any other throws
// std::invalid_argument). `y` is the obstacle's layer; `upper` the layer of the floor above the
// gap (only "hang" uses it). Every kind first draws its block from (struct, struct2, accent).
std::vector<Cell> obstacle(std::string_view kind, int y, int R, py::Random& rng, const Palette& pal,
                           int upper);

// A corner structure standing on layer y: "L", "steps", or the pillar for any other kind.
std::vector<Cell> structure(std::string_view kind, int y, int R, py::Random& rng, const Palette& pal);

}  // namespace ostrel::dropper
