#pragma once

// Small text helpers the mode actions share.

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/util/errors.hpp"

namespace ostrel::qtui::actions {

// A whole decimal number with an optional sign, blanks around it allowed (" 7 ", "-3", "+5"), as a
// streamer types a level; none for anything else ("3.5", "4 2", "x", "", a number beyond int).
std::optional<int> parse_whole(std::string_view text);

}  // namespace ostrel::qtui::actions
