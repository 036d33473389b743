#pragma once
// The log of the control window's units, defined once: a library's units are compiled together in batches,
// where a copy of its own in each unit would be defined twice.

#include "ostrel/util/log.hpp"

namespace ostrel::tk {

inline const log::Logger& gui_log() {
    static const log::Logger log("gui");
    return log;
}

}  // namespace ostrel::tk
