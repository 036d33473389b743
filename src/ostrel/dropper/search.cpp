/*
 * Each candidate is a simulated fall from `here`: the path that `fly` returns fixes where the
 * opening goes, and the same path is then measured against the margins, the walls and the level's
 * cells. A candidate that fails a test is dropped at once; a survivor gets a score, and the best
 * one so far keeps its path. The level is only read, while `rng` advances, so moving, adding or
 * skipping a draw changes the candidates that follow.
 */
#include "ostrel/dropper/search.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "ostrel/dropper/clearance.hpp"
#include "ostrel/dropper/flight.hpp"
#include "ostrel/dropper/floors.hpp"
#include "ostrel/dropper/params.hpp"

namespace ostrel::dropper {

std::optional<Opening> search_opening(const State& here, int fy, int size, bool last, bool must_move,
                                      std::pair<double, double> prev_c, const Hole& prev_h,
                                      const std::vector<Hole>& holes, std::pair<double, double> drift, int R,
                                      const Params& p, const Level& lv, py::Random& rng) {
    constexpr double two_pi = 2 * std::numbers::pi;
    const int keep = max_straight(p.d);
    // Index of the first of the last `keep` openings: with 5 openings and keep 3 it is 2, and with
    // 3 or fewer it is 0.
    const std::size_t window_from = holes.size() > static_cast<std::size_t>(keep) ? holes.size() - keep : 0;
    std::optional<Opening> best;
    std::vector<Cell> near;
    for (int candidate = 0; candidate < 60; ++candidate) {
        double ang;
        double dist;
        if (rng.random() < 0.75) {
            ang = std::atan2(drift.second, drift.first) + rng.uniform(-0.6, 0.6);
            dist = rng.uniform(5, 12);
        } else {
            ang = rng.uniform(0, two_pi);
            dist = rng.uniform(0, 9);
        }
        // Keeps the aim 1.6 blocks off both walls. The interior spans [-R, R + 1), so R = 7 gives
        // -5.4 to 6.4.
        const double ax = std::max(-R + 1.6, std::min(R - 0.6, here.x + dist * std::cos(ang)));
        const double az = std::max(-R + 1.6, std::min(R - 0.6, here.z + dist * std::sin(ang)));
        Flight f = fly(here, ax, az, fy, p.effort, last);
        if (!f.reached) continue;
        const auto [px, pz] = crossing(f.path, fy + 1.5);
        const double half = size / 2.0;
        // How far the opening may shift off the crossing and still leave the margin beside the
        // box: size 5 with margin 1.0 gives 2.5 - 0.3 - 1.0 = 1.2.
        const double slack = std::max(0.0, half - HALF_W - p.hole_margin);
        int x0 = static_cast<int>(std::floor(px - half + rng.uniform(-slack, slack) + 0.5));
        int z0 = static_cast<int>(std::floor(pz - half + rng.uniform(-slack, slack) + 0.5));
        x0 = std::max(-R, std::min(R - size + 1, x0));
        z0 = std::max(-R, std::min(R - size + 1, z0));
        const double cx = x0 + half;
        const double cz = z0 + half;
        const double off = hypot_cr(cx - prev_c.first, cz - prev_c.second);
        // With so little slack, rounding to whole cells can use up the margin, so the player is
        // flown again, now at the opening's own centre.
        if (slack < 0.6) {
            f = fly(here, cx, cz, fy, p.effort, last);
            if (!f.reached) continue;
        }
        const std::span<const State> path(f.path);

        // The cheap checks first: the opening's margin, the walls, then the blocks nearby.
        if (hole_margin(path, x0, z0, size, fy, true) < p.hole_margin) continue;
        if (clearance(path, std::nullopt, R) < p.obstacle_margin * 0.8) continue;
        const auto [low, high] = std::minmax_element(
            path.begin(), path.end(), [](const State& a, const State& b) { return a.y < b.y; });
        const double lo = low->y - 2;
        const double hi = high->y + 2;
        // Collects the cells of the layers from two below the path's lowest point to two above its
        // highest, so distant layers cost nothing.
        near.clear();
        for (int y = static_cast<int>(std::ceil(lo)); y <= hi; ++y)
            if (const Solids::Layer* layer = lv.solids.layer(y))
                for (const auto& c : layer->cells) near.push_back(Cell{c.x, y, c.z, {}});
        if (!near.empty() && clearance(path, std::span<const Cell>(near), R, TOP_Y - 3) < p.obstacle_margin)
            continue;

        const int ovx = std::min(x0 + size, prev_h.x0 + prev_h.size) - std::max(x0, prev_h.x0);
        const int ovz = std::min(z0 + size, prev_h.z0 + prev_h.size) - std::max(z0, prev_h.z0);
        const bool straight = ovx > 2 * HALF_W + 0.05 && ovz > 2 * HALF_W + 0.05;

        // The common overlap of the last `keep` openings and this one.
        int min_x = x0 + size, max_x = x0, min_z = z0 + size, max_z = z0;
        for (std::size_t i = window_from; i < holes.size(); ++i) {
            const Hole& h = holes[i];
            min_x = std::min(min_x, h.x0 + h.size);
            max_x = std::max(max_x, h.x0);
            min_z = std::min(min_z, h.z0 + h.size);
            max_z = std::max(max_z, h.z0);
        }
        // Counts this opening too, so the test below starts once `keep` earlier openings exist.
        // The sides are whole cells, so one shared cell on both axes is enough to reject.
        const std::size_t window = holes.size() - window_from + 1;
        if (must_move && window > static_cast<std::size_t>(keep) && min_x - max_x > 2 * HALF_W &&
            min_z - max_z > 2 * HALF_W)
            continue;

        double ux = 0.0;
        double uz = 0.0;
        // A centre that has not moved has no direction; the zero vector drops the drift term and
        // avoids dividing by zero.
        if (off > 1e-06) {
            ux = (cx - prev_c.first) / off;
            uz = (cz - prev_c.second) / off;
        }
        const bool wall = std::max(std::abs(cx - 0.5), std::abs(cz - 0.5)) > R - 2.0;
        // Distance counts up to 6 blocks, so a move of 8 scores like one of 6, and the random part
        // only separates close candidates.
        double score = std::min(off, 6.0) + 1.6 * (ux * drift.first + uz * drift.second) + rng.random();
        score -= off < 1.0 ? 5.0 : 0.0;
        score -= straight ? 3.0 : 0.0;
        score -= wall ? 1.5 : 0.0;
        if (!best || score > best->score) best = Opening{score, x0, z0, std::move(f.path)};
    }
    return best;
}

}  // namespace ostrel::dropper
