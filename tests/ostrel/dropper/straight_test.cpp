#include "ostrel/dropper/straight.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <vector>

#include "ostrel/dropper/floors.hpp"
#include "ostrel/dropper/params.hpp"
#include "ostrel/dropper/shapes.hpp"

namespace ostrel::dropper {
namespace {

// A level with the given floor layers, each an empty layer entry (a cell put and cleared), so the
// floors are free everywhere unless a test blocks them.
Level level_with_floors(int R, std::initializer_list<int> ys) {
    Params p;
    p.R = R;
    Level lv(1, "test", PALETTES().at("candy"), p, py::Random(1));
    for (int y : ys) {
        lv.floors.push_back(Floor{y, {0, 0, 3}, false, "slab"});
        lv.put(R, y, R, "x");
        lv.clear(R, y, R);
    }
    return lv;
}

bool reported(const std::vector<StraightRun>& runs, double x, double z) {
    return std::any_of(runs.begin(), runs.end(), [&](const auto& r) { return r.x == x && r.z == z; });
}

TEST(DropperStraightRuns, GridAndRunRules) {
    // Two free floors with nothing between: every position, count 2 from floor 0, in grid order.
    const auto seven = straight_runs(level_with_floors(7, {990, 980}));
    ASSERT_EQ(seven.size(), 841u);
    EXPECT_EQ(seven[0], (StraightRun{2, -6.7, -6.7, 0}));
    EXPECT_EQ(seven[1], (StraightRun{2, -6.7, -6.2, 0}));
    EXPECT_EQ(seven[29].x, -6.2);
    EXPECT_EQ(straight_runs(level_with_floors(9, {990, 980})).size(), 1369u);
    EXPECT_TRUE(straight_runs(level_with_floors(7, {990})).empty());

    // The cell range comes from the doubles: at sx 7 (x 0.2999999999999998) cells -1 and 0.
    Level low_side = level_with_floors(7, {990, 980});
    low_side.put(-1, 985, 0, "x");
    const auto runs = straight_runs(low_side);
    EXPECT_FALSE(reported(runs, 0.2999999999999998, 0.7999999999999998));
    EXPECT_TRUE(reported(runs, 0.7999999999999998, 0.7999999999999998));
    // At sx 0.5 (x -6.2) cells -7 and -6.
    Level straddle = level_with_floors(7, {990, 980});
    straddle.put(-6, 985, -7, "x");
    const auto runs2 = straight_runs(straddle);
    EXPECT_FALSE(reported(runs2, -6.2, -6.7));
    EXPECT_TRUE(reported(runs2, -6.7, -6.7));

    // Layers above TOP_Y - 3 never block; an emptied layer never blocks.
    Level top = level_with_floors(7, {990, 980});
    for (int x = -7; x <= 7; ++x)
        for (int z = -7; z <= 7; ++z) top.put(x, TOP_Y - 2, z, "x");
    top.put(0, 985, 0, "x");
    top.clear(0, 985, 0);
    EXPECT_EQ(straight_runs(top).size(), 841u);
}

TEST(DropperStraightRuns, BlockedFloorStartsANewRunAndLongestComeFirst) {
    // Floors 0..5; the column over cell (0, 0) is blocked on floor 2: there the run above it passes
    // two floors and the run below three, from floor 3. Elsewhere all six in a row.
    Level lv = level_with_floors(7, {990, 980, 970, 960, 950, 940});
    lv.put(0, 970, 0, "x");
    const auto runs = straight_runs(lv);
    ASSERT_EQ(runs.size(), 841u);
    const auto split = std::find_if(runs.begin(), runs.end(), [](const auto& r) { return r.floors != 6; });
    ASSERT_NE(split, runs.end());
    for (auto it = runs.begin(); it != split; ++it) EXPECT_EQ(it->start, 0);
    for (auto it = split; it != runs.end(); ++it)
        EXPECT_EQ(std::make_pair(it->floors, it->start), std::make_pair(3, 3));
    // The blocked positions are those whose box tests cell 0 on both axes: -0.2, 0.3, 0.8 and,
    // by the low-side case, 1.3.
    EXPECT_EQ(runs.end() - split, 16);
    EXPECT_EQ(std::make_pair(split->x, split->z), std::make_pair(-0.20000000000000018, -0.20000000000000018));
    EXPECT_EQ(std::make_pair(split[1].x, split[1].z),
              std::make_pair(-0.20000000000000018, 0.2999999999999998));
    EXPECT_EQ(std::make_pair(runs.back().x, runs.back().z),
              std::make_pair(1.2999999999999998, 1.2999999999999998));
}

// The check as plainly written: every cell looked up in the store, every layer walked.
std::vector<StraightRun> plain_straight_runs(const Level& lv) {
    const int R = lv.p.R;
    std::vector<int> ys;
    for (const auto& l : lv.solids.layers()) ys.push_back(l.y);
    std::sort(ys.rbegin(), ys.rend());
    std::vector<StraightRun> out;
    const int n = static_cast<int>(std::trunc(((2 * R + 1) - 0.6) / 0.5)) + 1;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = (-R + 0.3) + i * 0.5, z = (-R + 0.3) + j * 0.5;
            int run = 0, fi = 0, best = 0, best_start = 0;
            std::optional<int> start;
            for (int y : ys) {
                if (y > TOP_Y - 3) continue;
                bool blocked = false;
                for (int a = static_cast<int>(std::floor(x - 0.3)); a <= std::floor((x + 0.3) - 1e-09); ++a)
                    for (int b = static_cast<int>(std::floor(z - 0.3)); b <= std::floor((z + 0.3) - 1e-09);
                         ++b)
                        blocked = blocked || lv.solids.solid(a, y, b);
                const bool is_floor = fi < static_cast<int>(lv.floors.size()) && lv.floors[fi].y == y;
                if (blocked) {
                    if (run > best) best = run, best_start = start.value_or(0);
                    run = 0;
                    start.reset();
                } else if (is_floor) {
                    if (!start) start = fi;
                    ++run;
                }
                while (fi < static_cast<int>(lv.floors.size()) && lv.floors[fi].y >= y) ++fi;
            }
            if (run > best) best = run, best_start = start.value_or(0);
            if (best >= 2) out.push_back({best, x, z, best_start});
        }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.floors > b.floors; });
    return out;
}

TEST(DropperStraightRuns, MatchesThePlainCheckOnBusyLevels) {
    for (int R : {7, 9}) {
        Params p = params_for(0.45, 900);
        p.R = R;
        Level lv(3, "busy", PALETTES().at("candy"), p, py::Random(7919 * 3 + 17));
        int fy = TOP_Y - 30;
        for (int f = 0; f < 12; ++f, fy -= 20) {
            const bool last = f == 11;
            lv.floors.push_back(Floor{fy, {-2 + f % 4, -1 - f % 3, 3 + f % 2}, last, ""});
            floor_solids(lv, fy, lv.floors.back().hole, last);
            if (f % 3 == 1)
                for (const auto& c : obstacle(f % 2 ? "beam_x" : "block", fy - 8, R, lv.rng, lv.pal, fy))
                    lv.put(c.x, c.y, c.z, c.block);
        }
        // A hole drilled through three floors makes long runs somewhere.
        for (int f = 3; f < 6; ++f) lv.clear(R, lv.floors[static_cast<std::size_t>(f)].y, R);
        const auto runs = straight_runs(lv);
        EXPECT_EQ(runs, plain_straight_runs(lv)) << R;
        EXPECT_FALSE(runs.empty()) << R;
    }
}

}  // namespace
}  // namespace ostrel::dropper
