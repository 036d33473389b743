#pragma once

// The overlay pages the streaming software shows as browser sources, by path in the order the
// index lists them, and the style both share. Each page holds the marker "%CSS%" once, at the
// start of its style block; the server puts BASE_CSS in its place.

#include <array>
#include <string_view>
#include <utility>

namespace ostrel::overlay {

extern const std::array<std::pair<std::string_view, std::string_view>, 2> PAGES;
extern const std::string_view BASE_CSS;

}  // namespace ostrel::overlay
