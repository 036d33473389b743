#pragma once
// The horror mode's log, defined once: the library's units are compiled together in batches,
// where a copy of its own in each unit would be defined twice.

#include <string>

#include "ostrel/horror/game.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::horror {

inline const log::Logger logger{std::string(LOGGER)};

}  // namespace ostrel::horror
