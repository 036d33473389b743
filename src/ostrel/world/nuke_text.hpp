#pragma once

// The number and text forms of the nuke's commands and log lines (internal to the nuke's units).

#include <string>
#include <string_view>

namespace ostrel::nuke::text {

// Exactly `decimals` (1, 2 or 3) decimals: "%.3f".
std::string fixed(double v, int decimals);
// A whole number in plain decimal.
std::string whole(long long v);
// The nearest whole number, an exact half going to the even neighbour: 58.5 -> "58".
std::string rounded(double v);
// The shortest text that reads back as the same double, with at least one decimal: 100.5, 109.0.
std::string shortest(double v);
// Whether a command's reply holds `part`.
inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace ostrel::nuke::text
