#pragma once

// Small helpers the mode actions share: the text a failure shows, and the level a streamer types.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::qtui::actions {

// The failure's own text (what() of a std::exception, "unknown error" otherwise), as the dialogs
// and the dashboards show it: "no answer within 10 s" for a time-out.
std::string failure_text(const std::exception_ptr& e);

// A whole decimal number with an optional sign, white space around it allowed (" 7 ", "-3",
// "+5"); none for anything else ("3.5", "x", "", a number beyond int).
std::optional<int> parse_whole(std::string_view text);

}  // namespace ostrel::qtui::actions
