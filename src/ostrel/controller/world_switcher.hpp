#pragma once

// A controller that switches worlds its own way (Chunk Replacement stops its rounds, switches
// through the pool and starts them again) offers this; Next World then asks it instead of the
// pool. Loop only.

#include <optional>
#include <string>
#include <utility>

#include "ostrel/util/async.hpp"

namespace ostrel {

class WorldSwitcher {
public:
    virtual ~WorldSwitcher() = default;
    // Moves the streamer into `choose` (a prepared world) or the next ready one: (done, message).
    virtual Awaitable<std::pair<bool, std::string>> switch_world(std::optional<std::string> choose) = 0;
};

}  // namespace ostrel
