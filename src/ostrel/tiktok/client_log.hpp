#pragma once
// The log of the TikTok client's units, defined once: a library's units are compiled together in batches,
// where a copy of its own in each unit would be defined twice.

#include "ostrel/util/log.hpp"

namespace ostrel::tiktok {

inline const log::Logger client_log("tiktoklive");

}  // namespace ostrel::tiktok
