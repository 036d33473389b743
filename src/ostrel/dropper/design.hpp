#pragma once

// The level designer: from a level number, a palette, the difficulty parameters and a seed it lays
// the start platform and flies the reference route floor by floor, an opening search at each
// floor, retrying a floor deeper when no opening can be reached and the whole level with the next
// derived seed when a layout dead-ends; then it decorates and emits the level. Deterministic: the
// same call gives the same level, block for block, on this build's arithmetic (the golden tables
// of the tests guard that).

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ostrel/dropper/emit.hpp"
#include "ostrel/dropper/records.hpp"

namespace ostrel::dropper {

// The designer's own dead end: "level 7: no reachable opening found" from one attempt, "level 7:
// no possible layout found" after twelve. Only this error makes `design` try the next seed.
struct DesignError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Sees the seed of every attempt before it is made (tests).
using AttemptObserver = std::function<void(std::int64_t seed)>;

// Attempts with the seeds base, base + 104729, ... (twelve), base being `seed` or 7919 n + 17, and
// returns the first that succeeds. A palette key PALETTES lacks throws std::out_of_range at once.
// An empty name gives "Level <n>".
LevelSpec design(int n, std::string_view pal_key, const Params& p, const std::string& name = "",
                 std::optional<std::int64_t> seed = std::nullopt, bool keep = false,
                 const AttemptObserver& observe = {});

// One attempt with one seed.
LevelSpec _design(int n, std::string_view pal_key, const Params& p, const std::string& name,
                  std::int64_t seed, bool keep);

}  // namespace ostrel::dropper
