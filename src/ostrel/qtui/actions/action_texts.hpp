#pragma once

// Small text helpers the mode actions share.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace ostrel::qtui::actions {

// The failure's own text (a time-out's is "no answer within 10 s"); "unknown error" for a
// failure that carries none.
std::string error_message(const std::exception_ptr& e);

// The first `n` characters (code points) of `text`.
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace ostrel::qtui::actions
