#pragma once
// The log of the gift catalogue's units, defined once: a library's units are compiled together in batches,
// where a copy of its own in each unit would be defined twice.

#include "ostrel/util/log.hpp"

namespace ostrel::gift_catalog {

inline const log::Logger& logger() {
    static const log::Logger log("gifts");
    return log;
}

}  // namespace ostrel::gift_catalog
