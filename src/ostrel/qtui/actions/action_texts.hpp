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

// `text` as a sentence in a message box: a full stop added unless it ends a sentence already (".",
// "!", "?" or "…"), as an engine's error text often does.
std::string sentence(const std::string& text);

}  // namespace ostrel::qtui::actions
