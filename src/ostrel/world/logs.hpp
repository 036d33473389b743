#pragma once
// The logs of the world area's units, defined once: a library's units are compiled together in
// batches, where a copy of its own in each unit would be defined twice.

#include "ostrel/util/log.hpp"

namespace ostrel::world {

// World changes, resets and their settling.
inline const log::Logger& logger() {
    static const log::Logger log("world");
    return log;
}

}  // namespace ostrel::world

namespace ostrel::nuke {

inline const log::Logger logger("nuke");

}  // namespace ostrel::nuke
