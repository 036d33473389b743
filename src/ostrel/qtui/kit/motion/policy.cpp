/*
 * Answers from the environment, the platform and the theme manager at the moment of each call,
 * holding no state between calls.
 */
#include "ostrel/qtui/kit/motion/policy.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "ostrel/platform/system_motion.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"

namespace ostrel::qtui::motion {

bool motion_ok() {
    const char* reduce = std::getenv("VELMORA_REDUCE_MOTION");
    if (reduce && std::string_view(reduce) == "1") return false;
    return platform::system_animations().value_or(true);
}

bool is_night() {
    auto* m = theme::manager();
    return m && m->t().night();
}

double ease(double t, QEasingCurve::Type type) {
    // A NaN t ends up as 1, because std::min keeps its first argument when the comparison fails.
    double p = std::max(0.0, std::min(1.0, t));
    return QEasingCurve(type).valueForProgress(p);
}

}  // namespace ostrel::qtui::motion
