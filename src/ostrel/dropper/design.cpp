/*
 * Builds a level from the top down while flying its reference route, so each floor's opening is
 * chosen from the position and speed the player really arrives with. The loop carries the last
 * route state, the previous opening and a drift direction from floor to floor, and commits a floor
 * only once a path into it is found. When no path turns up it throws DesignError, and design
 * starts over from another seed. The generator moves into the level at the start, and from then on
 * all draws come from lv.rng.
 */
#include "ostrel/dropper/design.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "ostrel/dropper/decorate.hpp"
#include "ostrel/dropper/floors.hpp"
#include "ostrel/dropper/search.hpp"

namespace ostrel::dropper {

LevelSpec _design(int n, std::string_view pal_key, const Params& p, const std::string& name,
                  std::int64_t seed, bool keep) {
    py::Random rng(seed);
    const Palette& pal = PALETTES().at(pal_key);
    Level lv(n, name.empty() ? "Level " + std::to_string(n) : name, pal, p, std::move(rng));
    const int R = p.R;
    const int plat_y = TOP_Y - 1;
    for (int x = -1; x <= 1; ++x)
        for (int z = -R; z <= -R + 2; ++z) lv.put(x, plat_y, z, pal.floor);
    for (int x = -1; x <= 1; ++x) lv.put(x, plat_y, -R + 2, pal.accent);

    // Just off the platform's edge, moving away from it. For R = 5 the platform ends at z = -2 and
    // the back of the player's box is at -1.99.
    std::vector<State> route{State{0.5, TOP_Y, (-R + 3) + HALF_W + 0.01, 0.0, 0.0, 0.16}};
    int y = TOP_Y - 1;
    const int bottom = TOP_Y - p.drop;
    std::pair<double, double> prev_c{0.5, -R + 1.5};
    Hole prev_h{-1, -R, 3};
    std::vector<Hole> holes;
    int k = 0;
    int extra = 0;
    const double a0 = lv.rng.uniform(0, 2 * std::numbers::pi);
    // The absolute value keeps the first heading from pointing back towards the platform's wall at
    // -R.
    std::pair<double, double> drift{std::cos(a0), std::abs(std::sin(a0))};

    while (true) {
        int gap =
            static_cast<int>(k == 0 ? lv.rng.randint(26, 32) : lv.rng.randint(p.gaps.first, p.gaps.second));
        gap += extra;
        int fy = y - gap;
        // A floor that would leave less than the smallest gap above the bottom becomes the portal
        // floor. With bottom 40 and a smallest gap of 20, a floor at 60 stays ordinary, while one
        // at 59 is last and, without tight_end, moves to 40.
        const bool last = fy < bottom + p.gaps.first;
        if (last) fy = p.tight_end ? y - std::min(gap, p.gaps.second) : bottom - extra;
        const int size = last ? p.portal : static_cast<int>(lv.rng.randint(p.hole.first, p.hole.second));
        // The move requirement is dropped after eight failures in a row, when extra reaches 48.
        const bool must_move = k > 0 && extra < 48;
        auto best = search_opening(route.back(), fy, size, last, must_move, prev_c, prev_h, holes, drift, R,
                                   p, lv, lv.rng);
        if (!best) {
            // Six layers deeper on each retry, with gap and size drawn again. The sixteenth
            // failure in a row brings extra to 96 and gives up.
            extra += 6;
            if (extra > 90) throw DesignError("level " + std::to_string(n) + ": no reachable opening found");
            continue;
        }
        extra = 0;
        const int x0 = best->x0;
        const int z0 = best->z0;
        const double half = size / 2.0;
        // Half a block is taken off because the shaft spans -R to R + 1; centred openings then
        // measure 0 on both axes.
        const double ncx = x0 + half - 0.5;
        const double ncz = z0 + half - 0.5;
        if (std::max(std::abs(ncx), std::abs(ncz)) > R - 3) {
            // Near a wall: back towards the middle, give or take 0.8 radian.
            const double a = std::atan2(-ncz, -ncx) + lv.rng.uniform(-0.8, 0.8);
            drift = {std::cos(a), std::sin(a)};
        } else if (lv.rng.random() < 0.3) {
            const int c = lv.rng.choice(2) == 0 ? -1 : 1;
            const double u = lv.rng.uniform(0.8, 1.8);
            const double a = std::atan2(drift.second, drift.first) + c * u;
            drift = {std::cos(a), std::sin(a)};
        }
        // The path begins with the state it was flown from, already the route's last, so that one
        // is skipped.
        route.insert(route.end(), best->path.begin() + 1, best->path.end());
        const Hole hole{x0, z0, size};
        lv.floors.push_back(Floor{fy, hole, last, ""});
        floor_solids(lv, fy, hole, last);
        prev_c = {x0 + half, z0 + half};
        prev_h = hole;
        holes.push_back(hole);
        ++k;
        y = fy;
        if (last) break;
    }
    // decorate tests its blocks against lv.route, so the route must be in place first.
    lv.route = std::move(route);
    decorate(lv);
    return emit(std::move(lv), keep);
}

LevelSpec design(int n, std::string_view pal_key, const Params& p, const std::string& name,
                 std::optional<std::int64_t> seed, bool keep, const AttemptObserver& observe) {
    // Level 7 without a seed starts at 55450, and its second attempt uses 160179.
    const std::int64_t base = seed ? *seed : 7919LL * n + 17;
    for (int attempt = 0; attempt < 12; ++attempt) {
        const std::int64_t s = base + 104729LL * attempt;
        if (observe) observe(s);
        try {
            return _design(n, pal_key, p, name, s, keep);
        } catch (const DesignError&) {
            // A dead end of this seed's layout: the next seed.
        }
    }
    throw DesignError("level " + std::to_string(n) + ": no possible layout found");
}

}  // namespace ostrel::dropper
