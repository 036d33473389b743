/*
 * Lays out a shaft with windmills from the top down: the start platform, the ordinary floors, the
 * windmills with optional floors between them, and the portal floor. `Part` carries the route, and
 * each flight starts where the last one ended, so floors have to be laid in falling order. The
 * finished level is turned into a JSON spec by `emit`, and the windmills are added to that spec
 * afterwards as records of their own. A flight that cannot reach its floor ends the whole design
 * with an exception.
 */
#include "ostrel/dropper/spinner.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ostrel/dropper/emit.hpp"
#include "ostrel/dropper/flight.hpp"
#include "ostrel/dropper/floors.hpp"
#include "ostrel/dropper/params.hpp"

namespace ostrel::dropper {

namespace {

// A missing key gives nullptr, which the callers turn into a default, false or an error. Keys that
// are not text are passed over.
const py::Value* setting(const py::Value& entry, std::string_view key) {
    for (const auto& [k, v] : entry.as_dict())
        if (k.is_str() && k.as_str() == key) return &v;
    return nullptr;
}

// The qualified call is needed because this overload hides the one in the enclosing namespace.
bool truthy(const py::Value* v) { return v && dropper::truthy(*v); }

// Python's int() of a number: a fraction is cut off.
int to_int(const py::Value& v) {
    if (v.is_int()) return static_cast<int>(v.as_int());
    if (v.is_float()) return static_cast<int>(std::trunc(v.as_float()));
    if (v.is_bool()) return v.as_bool() ? 1 : 0;
    throw std::invalid_argument("a windmill's gap must be a number");
}

Json to_json(const py::Value& v) {
    // Tested ahead of the numbers, so a bool stays a JSON true or false.
    if (v.is_bool()) return v.as_bool();
    if (v.is_int()) return v.as_int();
    if (v.is_float()) return v.as_float();
    if (v.is_str()) return v.as_str();
    if (v.is_none()) return nullptr;
    throw std::invalid_argument("a windmill setting must be a number or a text");
}

// The fallback stands in only for a missing key; a key present with None yields null.
Json value_or(const py::Value& entry, std::string_view key, int fallback) {
    const py::Value* v = setting(entry, key);
    return v ? to_json(*v) : Json(fallback);
}

// The route must hold at least one state before `floor` is called, since each flight starts from
// its last.
struct Part {
    Level& lv;
    int R;
    std::vector<State> route;

    double clamp(double v) const { return std::max(-R + 3.0, std::min(R - 4.0, v)); }

    // Flies to (tx, tz) through the floor at fy and lays it with an opening of `size` where the
    // route crosses half a block above it.
    void floor(double tx, double tz, int fy, int size, bool last, const char* failure) {
        const Flight f = fly(route.back(), tx, tz, fy, 0.85, last);
        if (!f.reached) throw std::runtime_error(failure);
        const auto [px, pz] = crossing(f.path, fy + 1.5);
        const double half = size / 2.0;
        // Rounds the low corner to a cell and keeps the opening inside the walls: px = 2.3 and
        // size 5 give floor(0.3) = 0, so cells 0 to 4.
        const int x0 = std::max(-R, std::min(R - size + 1, static_cast<int>(std::floor(px - half + 0.5))));
        const int z0 = std::max(-R, std::min(R - size + 1, static_cast<int>(std::floor(pz - half + 0.5))));
        // The path's first state is the one the route already ends with, so it is skipped.
        route.insert(route.end(), f.path.begin() + 1, f.path.end());
        const Hole hole{x0, z0, size};
        lv.floors.push_back(Floor{fy, hole, last, ""});
        floor_solids(lv, fy, hole, last);
    }
};

}  // namespace

Json design_spinner_part(int n, std::string_view pal_key, int R, int floors_before, const py::Value& spinners,
                         const std::string& name, std::optional<std::int64_t> seed) {
    // Without a seed the level number decides: n = 2 gives 15861. Widening n first keeps the
    // product out of int range trouble.
    py::Random rng(seed ? *seed : static_cast<std::int64_t>(n) * 7919 + 23);
    const Palette& pal = PALETTES().at(pal_key);
    Params p = params_for(0.3, 600);
    p.R = R;
    p.obstacles = {0, 0};
    p.decor = 0.0;
    // The generator moves into the level here, so every later draw has to go through lv.rng.
    Level lv(n, name, pal, p, std::move(rng));
    const int plat_y = TOP_Y - 1;
    for (int x = -1; x <= 1; ++x)
        for (int z = -R; z <= -R + 2; ++z) lv.put(x, plat_y, z, pal.floor);
    for (int x = -1; x <= 1; ++x) lv.put(x, plat_y, -R + 2, pal.accent);
    // The box starts 0.01 past the platform's edge, so nothing holds it up: with R = 7 the
    // platform ends at z = -4 and the box begins at -3.99.
    Part part{lv, R, {State{0.5, TOP_Y, (-R + 3) + HALF_W + 0.01, 0.0, 0.0, 0.16}}};

    std::vector<std::pair<double, double>> targets;
    // One target per ordinary floor and one for the portal. Those overwritten below are still
    // drawn, which keeps the later draws in place.
    for (int i = 0; i <= floors_before; ++i) {
        const double tx = lv.rng.uniform(-R + 3, R - 4);
        const double tz = lv.rng.uniform(-R + 3, R - 4);
        targets.emplace_back(tx, tz);
    }
    const double side = lv.rng.uniform(0, 2 * std::numbers::pi);
    const std::pair<double, double> out{part.clamp(5.5 * std::cos(side)), part.clamp(5.5 * std::sin(side))};
    // The last ordinary floor and the portal aim at one point (with no ordinary floor, index -1
    // is the portal's own target).
    targets[static_cast<std::size_t>(floors_before >= 1 ? floors_before - 1 : floors_before)] = out;
    targets.back() = out;

    int y = plat_y;
    for (int k = 0; k < floors_before; ++k) {
        // From platform layer 999 the floors come at 965, 919, 873 and so on.
        const int fy = k == 0 ? y - 34 : y - 46;
        const auto [tx, tz] = targets[static_cast<std::size_t>(k)];
        part.floor(tx, tz, fy, 5, false, "spinner part: no route");
        y = fy;
    }

    const auto& entries = spinners.as_list();
    bool any_floor_before = false;
    std::vector<std::pair<const py::Value*, int>> placed;  // setting, layer
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const py::Value& entry = entries[i];
        const py::Value* g = setting(entry, "gap");
        // Read for the first windmill too, so a gap that is not a number throws there, although
        // that windmill's layer does not depend on it.
        const int gap = g ? to_int(*g) : 34;
        const bool floor_before = truthy(setting(entry, "floor_before"));
        any_floor_before = any_floor_before || floor_before;
        if (i > 0 && floor_before) {
            // Halfway down the gap: y = 800 and gap = 34 put the floor at 783 and the windmill at
            // 766.
            const int fy = y - floor_div(gap, 2);
            const State& at = part.route.back();
            // Turns the route's bearing around the shaft's axis by 0.35 to 0.5 radians either way.
            // `at` refers into the route, which `floor` extends, so it must not be used after that
            // call.
            double ang = std::atan2(at.z - 0.5, at.x - 0.5);
            const int sign = lv.rng.choice(2) == 0 ? -1 : 1;
            ang += sign * lv.rng.uniform(0.35, 0.5);
            part.floor(part.clamp(5.5 * std::cos(ang)), part.clamp(5.5 * std::sin(ang)), fy, 4, false,
                       "spinner part: no route between the windmills");
        }
        const int sy = i == 0 ? y - 30 : y - gap;
        placed.emplace_back(&entry, sy);
        y = sy;
    }

    // y is now the last windmill's layer, or the last floor's or the platform's when there are no
    // windmills.
    const int fy = y - 40;
    std::pair<double, double> target = out;
    if (any_floor_before)
        target = {part.clamp(part.route.back().x - 0.5), part.clamp(part.route.back().z - 0.5)};
    part.floor(target.first, target.second, fy, 4, true, "spinner part: no route to the portal");

    // The level needs its route before it is handed to `emit`.
    lv.route = std::move(part.route);
    Json spec = emit(lv);
    Json mills = Json::array();
    for (const auto& [entry, sy] : placed) {
        const py::Value* speed = setting(*entry, "speed");
        // Speed is the one setting without a default.
        if (!speed) throw std::out_of_range("a windmill setting has no 'speed'");
        Json m = Json::object();
        m["x"] = n * SPACING;
        m["y"] = sy;
        m["z"] = 0;
        m["r"] = R;
        // R = 7 gives 9.94, rounded up to 10.
        m["len"] = static_cast<int>(std::ceil(R * 1.42));
        m["arms"] = value_or(*entry, "arms", 4);
        m["width"] = value_or(*entry, "width", 3);
        m["speed"] = to_json(*speed);
        m["dir"] = value_or(*entry, "dir", 1);
        m["phase"] = value_or(*entry, "phase", 0);
        m["block"] = pal.struct_;
        m["hub"] = pal.glow;
        mills.push_back(std::move(m));
    }
    spec["spinners"] = std::move(mills);
    return spec;
}

}  // namespace ostrel::dropper
