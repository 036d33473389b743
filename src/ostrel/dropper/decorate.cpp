/*
 * Turns a bare layout into a finished one by editing the level's block store in place. Openings
 * are cut first, then blocks are offered as candidate lists to try_add, which compares them with
 * the reference route and either puts the whole list or leaves the level untouched. A refused
 * candidate has already used its random draws, so acceptance rules influence everything drawn
 * later. The route itself is never altered here.
 */
#include "ostrel/dropper/decorate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "ostrel/dropper/clearance.hpp"
#include "ostrel/dropper/params.hpp"
#include "ostrel/dropper/shapes.hpp"
#include "ostrel/dropper/straight.hpp"

namespace ostrel::dropper {

bool try_add(Level& lv, const std::vector<Cell>& cells, std::optional<double> margin) {
    if (cells.empty()) return false;
    const Floor& portal = lv.floors.back();
    const int py = portal.y;
    // For a portal at y 10 with opening (0, 0) of size 3, the refused cells are layers 11 to 34
    // with x and z from -2 to 4.
    const auto [px0, pz0, ps] = portal.hole;
    // The space the player falls through into the portal stays free.
    for (const Cell& c : cells)
        if (py < c.y && c.y <= py + 24 && px0 - 2 <= c.x && c.x < px0 + ps + 2 && pz0 - 2 <= c.z &&
            c.z < pz0 + ps + 2)
            return false;

    const auto [lo_cell, hi_cell] = std::minmax_element(
        cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.y < b.y; });
    // Only route states with feet from three below the lowest cell to two above the highest are
    // measured, since a player's box reaches upwards from its feet. This spares a walk over the
    // whole route for each candidate.
    const int lo = lo_cell->y - 3;
    const int hi = hi_cell->y + 2;
    std::vector<State> part;
    for (const State& s : lv.route)
        if (lo <= s.y && s.y <= hi) part.push_back(s);
    // Fewer than two states form no tick to sample, so the whole route is measured instead.
    const std::span<const State> measured =
        part.size() < 2 ? std::span<const State>(lv.route) : std::span<const State>(part);
    const double c = clearance(measured, std::span<const Cell>(cells), lv.p.R, TOP_Y - 3);
    // A touching cell measures -1.0 and fails any margin from zero up, while cells the box never
    // shares a layer with measure 99.0 and pass.
    if (c < margin.value_or(lv.p.obstacle_margin)) return false;
    for (const Cell& cell : cells) lv.put(cell.x, cell.y, cell.z, cell.block);
    return true;
}

bool decoy_too_near(int x0, int z0, int s, const Hole& hole) {
    const auto [hx, hz, hs] = hole;
    // With s = 2 and an opening at 0 of size 3 the bound is 4.5 and the opening's centre 1.5. A
    // decoy at x0 = 4 has its centre at 5, 3.5 away, and is near; at x0 = 5 it is exactly 4.5 away
    // and may be cut, leaving two columns between them.
    const double bound = s + hs / 2.0 + 1;
    return std::abs(x0 + s / 2.0 - (hx + hs / 2.0)) < bound &&
           std::abs(z0 + s / 2.0 - (hz + hs / 2.0)) < bound;
}

namespace {

int randint(py::Random& rng, int a, int b) { return static_cast<int>(rng.randint(a, b)); }

void decoys(Level& lv) {
    const int R = lv.p.R;
    for (const Floor& f : lv.floors) {
        if (f.last) continue;
        const int n = randint(lv.rng, lv.p.decoys.first, lv.p.decoys.second);
        for (int k = 0; k < n; ++k) {
            const int s = randint(lv.rng, 2, 3);
            // The upper end keeps the decoy inside the shaft: for R = 5 and s = 3 the last x0 is
            // 3, covering 3 to 5. Size and position are drawn before the distance test, and a
            // rejected decoy is not replaced, so n is an upper limit.
            const int x0 = randint(lv.rng, -R, R - s + 1);
            const int z0 = randint(lv.rng, -R, R - s + 1);
            if (decoy_too_near(x0, z0, s, f.hole)) continue;
            for (int x = x0; x < x0 + s; ++x)
                for (int z = z0; z < z0 + s; ++z) lv.clear(x, f.y, z);
        }
    }
}

// Square rings around cell (0, 0): the distance on the longer axis, so ring 1 is the border of the
// 3 by 3 centre.
int ring_of(int x, int z) { return std::max(std::abs(x), std::abs(z)); }

void ring_floors(Level& lv) {
    const int R = lv.p.R;
    // The first floor and the portal floor are left out; writing the test as i + 1 also avoids
    // unsigned wrap-around with no floors.
    for (std::size_t i = 1; i + 1 < lv.floors.size(); ++i) {
        Floor& f = lv.floors[i];
        // Drawn before the style is looked at, so each floor visited here costs one draw whatever
        // its style.
        const double u = lv.rng.random();
        if (u >= lv.p.ring_floors || (f.style != "slab" && f.style != "slab2")) continue;
        const auto [hx, hz, hs] = f.hole;
        int r1 = ring_of(hx, hz);
        int r2 = r1;
        for (int x = hx; x < hx + hs; ++x)
            for (int z = hz; z < hz + hs; ++z) {
                r1 = std::min(r1, ring_of(x, z));
                r2 = std::max(r2, ring_of(x, z));
            }
        // The cleared band runs from the innermost to the outermost ring the opening touches, so
        // it contains the opening. An opening at (2, 0) of size 3 spans rings 2 to 4. The limits
        // keep the 3 by 3 centre, on which the glow blocks are set below, and the ring at the wall
        // out of the band.
        if (r1 < 2 || r2 > R - 1) continue;
        for (int x = -R; x <= R; ++x)
            for (int z = -R; z <= R; ++z)
                if (r1 <= ring_of(x, z) && ring_of(x, z) <= r2) lv.clear(x, f.y, z);
        f.style = "ring";
        for (int x : {-1, 0})
            for (int z : {-1, 0}) lv.put(x, f.y + 1, z, lv.pal.glow);
    }
}

constexpr std::array<std::string_view, 6> OBSTACLES{"beam_x", "beam_z", "cross", "block", "ledge", "hang"};
constexpr std::array<std::string_view, 3> STRUCTURES{"L", "steps", "pillar"};

void obstacles(Level& lv) {
    // The start platform's layer counts as the top of the first gap, so entry i - 1 is the ceiling
    // and entry i the floor of gap i.
    std::vector<int> tops{TOP_Y - 1};
    for (const Floor& f : lv.floors) tops.push_back(f.y);
    for (std::size_t i = 1; i < tops.size(); ++i) {
        const int hi = tops[i - 1];
        const int lo = tops[i];
        if (hi - lo < 12) continue;
        const int want = randint(lv.rng, lv.p.obstacles.first, lv.p.obstacles.second);
        int placed = 0;
        // Tries are capped because a tight gap may have no room for the wanted number; the gap
        // then keeps what it got. A gap of exactly 12 from layer 0 offers yb 5 to 7.
        for (int tries = 0; placed < want && tries < 40; ++tries) {
            const int yb = randint(lv.rng, lo + 5, hi - 5);
            const std::string_view kind = OBSTACLES[lv.rng.choice(OBSTACLES.size())];
            const auto cells = obstacle(kind, yb, lv.p.R, lv.rng, lv.pal, hi);
            if (try_add(lv, cells)) {
                ++placed;
                lv.notes.push_back(std::string(kind) + "@" + std::to_string(yb));
            }
        }
    }
}

void floor_decoration(Level& lv) {
    // Indices, not references: try_add may grow the store but never the floors.
    for (std::size_t i = 0; i < lv.floors.size(); ++i) {
        if (lv.floors[i].last) continue;
        const int fy = lv.floors[i].y;
        if (lv.rng.random() >= lv.p.decor) continue;
        const int count = randint(lv.rng, 1, 2);
        for (int k = 0; k < count; ++k) {
            const std::string_view kind = STRUCTURES[lv.rng.choice(STRUCTURES.size())];
            const auto cells = structure(kind, fy + 1, lv.p.R, lv.rng, lv.pal);
            // It must stand on the floor (no overhang over an opening, decoy or ring) and overlap
            // nothing.
            const bool stands = std::all_of(cells.begin(), cells.end(), [&](const Cell& c) {
                // Only the bottom layer needs a solid block beneath it; higher cells just need to
                // be free. An empty list passes this test, but try_add refuses it.
                return (c.y != fy + 1 || lv.solids.solid(c.x, fy, c.z)) && !lv.solids.solid(c.x, c.y, c.z);
            });
            if (stands) try_add(lv, cells, lv.p.obstacle_margin);
        }
    }
}

void blockers(Level& lv) {
    const int limit = max_straight(lv.p.d);
    // Blockers may stand nearer the route than other obstacles, down to 0.6 of their margin but
    // never below hole_margin: margins of 1.0 and 0.3 give 0.6.
    const double bm = std::max(lv.p.hole_margin, lv.p.obstacle_margin * 0.6);
    // Runs already handled, by column and first floor but not length. Without it a run that cannot
    // be blocked would be picked again in every iteration.
    std::set<std::tuple<double, double, int>> tried;
    auto too_long = [&](const StraightRun& r) { return r.floors > limit; };
    for (int iteration = 0; iteration < 80; ++iteration) {
        const auto all = straight_runs(lv);
        const auto run = std::find_if(all.begin(), all.end(), [&](const StraightRun& r) {
            return too_long(r) && !tried.count({r.x, r.z, r.start});
        });
        if (run == all.end()) break;
        const StraightRun r = *run;
        tried.insert({r.x, r.z, r.start});
        std::vector<int> order;
        // Each index names the gap between floor gi - 1 and floor gi inside the run: start 2 with
        // 4 floors gives 3, 4 and 5.
        for (int gi = r.start + 1; gi < r.start + r.floors; ++gi) order.push_back(gi);
        lv.rng.shuffle(order);
        bool placed = false;
        for (const int gi : order) {
            const int hi = lv.floors[static_cast<std::size_t>(gi - 1)].y;
            const int lo = lv.floors[static_cast<std::size_t>(gi)].y;
            if (hi - lo < 8) continue;
            for (int attempt = 0; attempt < 10 && !placed; ++attempt) {
                const int y0 = randint(lv.rng, lo + 4, hi - 4);
                const int w = 1 + static_cast<int>(lv.rng.choice(2));
                // Centres w cells on the column: x = 3.0 with w = 2 gives cells 2 and 3, and x =
                // 3.5 with w = 1 gives cell 3.
                const int bx = static_cast<int>(std::floor((r.x - w / 2.0) + 0.5));
                const int bz = static_cast<int>(std::floor((r.z - w / 2.0) + 0.5));
                std::vector<Cell> cells;
                const int R = lv.p.R;
                for (int xx = bx; xx < bx + w; ++xx)
                    for (int zz = bz; zz < bz + w; ++zz) {
                        // Drawn for each column, even one outside the shaft whose cells are then
                        // dropped; moving the draw behind the bounds test would change the
                        // sequence.
                        const int h = randint(lv.rng, 1, 3);
                        for (int yy = y0; yy < y0 + h; ++yy)
                            if (-R <= xx && xx <= R && -R <= zz && zz <= R)
                                cells.push_back(Cell{xx, yy, zz, yy == y0 ? lv.pal.struct2 : lv.pal.struct_});
                    }
                if (try_add(lv, cells, bm)) {
                    lv.notes.push_back("blocker@" + std::to_string(y0));
                    placed = true;
                }
            }
            if (placed) break;
        }
    }
    // Measured afresh, as the blockers just placed may have cut runs. Only the first run still too
    // long is noted.
    const auto left = straight_runs(lv);
    const auto first = std::find_if(left.begin(), left.end(), too_long);
    if (first != left.end())
        lv.notes.push_back("straight" + std::to_string(first->floors) + "@" +
                           std::to_string(lv.floors[static_cast<std::size_t>(first->start)].y));
}

}  // namespace

// The order matters beyond the draws: floor_decoration checks for solid ground, so decoys and
// rings must already be cut.
void decorate(Level& lv) {
    decoys(lv);
    ring_floors(lv);
    obstacles(lv);
    floor_decoration(lv);
    blockers(lv);
}

}  // namespace ostrel::dropper
