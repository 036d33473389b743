#pragma once
// The log of the Block Destruction controller's units, defined once: a library's units are compiled together
// in batches, where a copy of its own in each unit would be defined twice.

#include "ostrel/util/log.hpp"

namespace ostrel::blocks {

inline const log::Logger logger("app");

}  // namespace ostrel::blocks
