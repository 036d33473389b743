#pragma once
// The log of the updater's units, defined once: a library's units are compiled together in batches, where a
// copy of its own in each unit would be defined twice.

#include "ostrel/util/log.hpp"

namespace ostrel::updater {

inline const log::Logger& logger() {
    static const log::Logger log("main");
    return log;
}

}  // namespace ostrel::updater
