#pragma once
// The log of the Replace controller's units, defined once: a library's units are compiled together in
// batches, where a copy of its own in each unit would be defined twice.

#include "ostrel/util/log.hpp"

namespace ostrel::replace {

inline const log::Logger logger("app");

}  // namespace ostrel::replace
