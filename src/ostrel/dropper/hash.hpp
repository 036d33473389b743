#pragma once

// The Dropper's fingerprints: the first 16 lower-case hexadecimal digits of a SHA-1. The plugin
// compares level hashes to decide what to rebuild, and the world compares design keys to decide
// what to redesign, so both must be these exact digits.

#include <string>
#include <string_view>

#include "ostrel/util/json.hpp"

namespace ostrel::dropper {

// Of the UTF-8 bytes of `text`.
std::string sha1_16(std::string_view text);

// Of the compact JSON text of `value` (separators "," and ":", ASCII escapes).
std::string design_hash(const Json& value);

}  // namespace ostrel::dropper
