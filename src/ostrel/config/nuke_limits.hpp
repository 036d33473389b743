#pragma once

// The ranges the configuration check enforces on a nuke action's options. The nuke itself applies
// no bounds of its own and uses the values as they come.

#include <array>
#include <string>
#include <string_view>

namespace ostrel::nuke {

struct OptionRange {
    std::string_view name;
    double lo;  // both ends allowed
    double hi;
    bool fractional;  // the bounds are written as decimals ("0.2", "2.0"), else as whole numbers

    // The bounds as the configuration messages show them: "4", "64"; "0.2", "2.0".
    std::string lo_text() const;
    std::string hi_text() const;
};

// In the order the check visits them.
inline constexpr std::array<OptionRange, 10> LIMITS{{
    {"radius", 4, 64, false},
    {"height", 15, 120, false},
    {"carve_budget_ms", 5, 50, false},
    {"depth_factor", 0.2, 2.0, true},
    {"fall_s", 2, 15, false},
    {"blast_view_s", 0, 10, false},
    {"cooldown_s", 0, 60, false},
    {"camera_distance", 4, 20, false},
    {"init_s", 0, 3, false},
    {"start_s", 0, 2, false},
}};

}  // namespace ostrel::nuke
