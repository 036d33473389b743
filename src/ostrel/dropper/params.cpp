/*
 * Derives a level's parameters in two stages: values interpolated from the difficulty, then
 * overrides from a settings dictionary, each checked for its kind before it is stored. The
 * overrides come last and are not fed back into the interpolation. A separate truth test lets
 * callers treat settings values as Python would.
 */
#include "ostrel/dropper/params.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ostrel::dropper {
namespace {

[[noreturn]] void wrong_kind(const std::string& field, const char* kind) {
    throw std::invalid_argument("Dropper setting '" + field + "' must be " + kind);
}

int int_setting(const std::string& field, const py::Value& v) {
    if (!v.is_int()) wrong_kind(field, "an integer");
    return static_cast<int>(v.as_int());
}

// Integers are widened, so a setting of 1 is accepted for a double field and stored as 1.0.
double double_setting(const std::string& field, const py::Value& v) {
    if (v.is_float()) return v.as_float();
    if (v.is_int()) return static_cast<double>(v.as_int());
    wrong_kind(field, "a number");
}

IntPair pair_setting(const std::string& field, const py::Value& v) {
    const py::Value::List* items = v.is_tuple() ? &v.as_tuple() : v.is_list() ? &v.as_list() : nullptr;
    // The size test comes before the element tests, so a shorter list is rejected without reading
    // past its end.
    if (!items || items->size() != 2 || !(*items)[0].is_int() || !(*items)[1].is_int())
        wrong_kind(field, "a pair of integers");
    return {static_cast<int>((*items)[0].as_int()), static_cast<int>((*items)[1].as_int())};
}

// Stores one setting by exact field name. An unknown name falls through the whole chain without
// its value being checked, so a misspelled setting leaves the derived value in place silently.
void apply_setting(Params& p, const std::string& field, const py::Value& v) {
    if (field == "d")
        p.d = double_setting(field, v);
    else if (field == "drop")
        p.drop = int_setting(field, v);
    else if (field == "R")
        p.R = int_setting(field, v);
    else if (field == "hole")
        p.hole = pair_setting(field, v);
    else if (field == "portal")
        p.portal = int_setting(field, v);
    else if (field == "gaps")
        p.gaps = pair_setting(field, v);
    else if (field == "effort")
        p.effort = double_setting(field, v);
    else if (field == "hole_margin")
        p.hole_margin = double_setting(field, v);
    else if (field == "obstacle_margin")
        p.obstacle_margin = double_setting(field, v);
    else if (field == "obstacles")
        p.obstacles = pair_setting(field, v);
    else if (field == "decoys")
        p.decoys = pair_setting(field, v);
    else if (field == "decor")
        p.decor = double_setting(field, v);
    else if (field == "ring_floors")
        p.ring_floors = double_setting(field, v);
    else if (field == "tight_end") {
        if (!v.is_bool()) wrong_kind(field, "a flag");
        p.tight_end = v.as_bool();
    }
}

int rounded(double x) { return static_cast<int>(std::nearbyint(x)); }  // halves to even

}  // namespace

Params params_for(double d, int drop, const py::Value& extra) {
    // The inner min comes first, so a NaN difficulty ends up as 1.
    d = std::max(0.0, std::min(1.0, d));
    // Each step rounded on its own, in this order: at d = 1 the result is a + (b - a), not
    // always b.
    auto lerp = [d](double a, double b) { return a + (b - a) * d; };
    Params p;
    p.d = d;
    p.drop = drop;
    // At d = 0.45 the ends are 3.55 and 4.28, which both round to 4; at d = 0.12 they are 3.88 and
    // 4.808, giving 4 and 5.
    p.hole = {rounded(lerp(4, 3)), rounded(lerp(5, 3.4))};
    p.portal = rounded(lerp(3.6, 2.6));
    p.gaps = {rounded(lerp(52, 46)), rounded(lerp(72, 78))};
    p.effort = lerp(0.8, 0.9);
    p.hole_margin = lerp(1.1, 0.3);
    p.obstacle_margin = lerp(1.6, 0.55);
    p.obstacles = {rounded(lerp(1, 3)), rounded(lerp(2, 4))};
    p.decoys = {0, 0};
    p.decor = lerp(0.5, 0.9);
    p.ring_floors = 0.0;
    if (extra.is_dict()) {
        // Settings are applied after all derived fields so that they win. Overriding "d" here
        // changes only the stored difficulty; the fields already computed from the argument stay
        // as they are. R and tight_end are not derived above, so they keep the defaults of Params
        // unless set here.
        for (const auto& [key, value] : extra.as_dict())
            if (key.is_str()) apply_setting(p, key.as_str(), value);
    }
    return p;
}

bool truthy(const py::Value& v) {
    if (v.is_none()) return false;
    if (v.is_bool()) return v.as_bool();
    if (v.is_int()) return v.as_int() != 0;
    if (v.is_float()) return v.as_float() != 0.0;
    if (v.is_str()) return !v.as_str().empty();
    if (v.is_list()) return !v.as_list().empty();
    if (v.is_tuple()) return !v.as_tuple().empty();
    // Every other kind has returned by now, so the value is taken to be a dictionary.
    return !v.as_dict().empty();
}

int max_straight(double) { return 1; }

}  // namespace ostrel::dropper
