#pragma once

// The last step of a level: its block operations in world coordinates (the shaft's walls, light
// strips, roof, obsidian bottom, air lights, the solid cells as runs, the portal) and the level
// spec the parkour plugin builds and plays it from. The plugin compares `hash` to decide whether
// a level must be built again, so every operation and number kind here is fixed.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/dropper/records.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::dropper {

// The level spec with, when asked for, the level it was made from (a Level is no JSON value).
struct LevelSpec {
    Json spec;
    std::optional<Level> level;
    // The spec's keys in order, "_level" last when the level travels with it.
    std::vector<std::string> keys() const;
};

// The description of a finished level (at least one floor, the portal floor last, and a route), 20
// keys from "n" to "obstacles". Reads the level, draws nothing.
Json emit(const Level& lv);
// The same, keeping the level beside its description when `keep`.
LevelSpec emit(Level&& lv, bool keep);

}  // namespace ostrel::dropper
