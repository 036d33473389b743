/*
 * Lenient readers for settings of unknown shape: each looks up one key and hands back either a
 * usable value or the caller's fallback, so drawing code needs no checks of its own.
 */
#include "ostrel/qtui/stream/look_values.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::stream {

double num_or(const Json& obj, std::string_view key, double fallback) {
    const Json& v = json_member(obj, key);
    if (!v.is_number()) return fallback;
    const double d = v.get<double>();
    // An infinity or NaN would spread through every size derived from it, so it counts as missing.
    return std::isfinite(d) ? d : fallback;
}

bool flag_or(const Json& obj, std::string_view key, bool fallback) {
    const Json& v = json_member(obj, key);
    return v.is_null() ? fallback : py_truthy(v);
}

std::string text_or(const Json& obj, std::string_view key, std::string_view fallback) {
    const Json& v = json_member(obj, key);
    return v.is_string() ? v.get<std::string>() : std::string(fallback);
}

QColor color_or(const Json& obj, std::string_view key, const QColor& fallback) {
    const Json& v = json_member(obj, key);
    if (!v.is_string() || v.get_ref<const std::string&>().empty()) return fallback;
    const QColor c(QString::fromStdString(v.get<std::string>()));
    return c.isValid() ? c : fallback;
}

int whole(double v) {
    // NaN has to go first, since clamp would let it through. Clamping before the cast matters
    // because converting an out-of-range double to int is undefined. 41.6 becomes 41 and -4.9
    // becomes -4.
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(std::clamp(v, lo, hi)));
}

const Json& config_of(const std::shared_ptr<const Json>& cfg) {
    // Static, so the returned reference stays valid after the call.
    static const Json empty = Json::object();
    return cfg ? *cfg : empty;
}

}  // namespace ostrel::qtui::stream
