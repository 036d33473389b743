#include "ostrel/dropper/decorate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ostrel/dropper/floors.hpp"
#include "ostrel/dropper/params.hpp"
#include "ostrel/dropper/shapes.hpp"
#include "ostrel/dropper/straight.hpp"

namespace ostrel::dropper {
namespace {

struct Spec {
    int y;
    Hole hole;
};

// A start platform and the given floors (the last one the portal floor), with a route of the
// start state alone: every candidate the portal rule lets through is then accepted.
Level fixture(Params p, const std::vector<Spec>& floors, std::int64_t seed = 7936) {
    Level lv(1, "test", PALETTES().at("lavender_peach"), p, py::Random(seed));
    const int R = p.R;
    for (int x = -1; x <= 1; ++x)
        for (int z = -R; z <= -R + 2; ++z) lv.put(x, TOP_Y - 1, z, lv.pal.floor);
    for (std::size_t i = 0; i < floors.size(); ++i) {
        const bool last = i + 1 == floors.size();
        lv.floors.push_back(Floor{floors[i].y, floors[i].hole, last, ""});
        floor_solids(lv, floors[i].y, floors[i].hole, last);
    }
    lv.route.push_back(State{0.5, TOP_Y, (-R + 3) + HALF_W + 0.01, 0.0, 0.0, 0.16});
    return lv;
}

Params quiet() {
    Params p = params_for(0.3, 700);
    p.decoys = {0, 0};
    p.obstacles = {0, 0};
    p.decor = 0.0;
    p.ring_floors = 0.0;
    return p;
}

// Openings that never line up, so nothing falls straight.
const std::vector<Spec> ZIGZAG{{960, {-6, -6, 3}}, {949, {3, 3, 3}}, {930, {-6, 3, 3}}, {900, {3, -6, 3}}};

TEST(DropperDecorate, DrawOrderAsOneTable) {
    struct Case {
        const char* what;
        Params p;
        std::vector<Spec> floors;
        std::function<void(py::Random&, const Level&)> replay;
    };
    Params decor = quiet();
    decor.decor = 1.0;
    // The opening of every floor but the portal floor covers the whole shaft: no structure can
    // stand on one, yet each one's draws are made.
    const std::vector<Spec> open{{960, {-7, -7, 15}}, {930, {-7, -7, 15}}, {900, {3, -6, 3}}};
    const std::vector<Case> cases = {
        {"quiet: decoys (0, 0), rings 0.0, gap 11 free", quiet(), ZIGZAG,
         [](py::Random& r, const Level&) {
             for (int f = 0; f < 3; ++f) r.randint(0, 0);  // decoys, not the portal floor
             for (int f = 0; f < 2; ++f) r.random();       // rings, the middle floors
             for (int g = 0; g < 3; ++g) r.randint(0, 0);  // gaps 39, 19, 30 (11 costs nothing)
             for (int f = 0; f < 3; ++f) r.random();       // decoration
         }},
        {"structures over openings", decor, open,
         [&open](py::Random& r, const Level& lv) {
             for (int f = 0; f < 2; ++f) r.randint(0, 0);
             r.random();
             for (int g = 0; g < 3; ++g) r.randint(0, 0);
             for (int f = 0; f < 2; ++f) {
                 r.random();
                 const auto count = r.randint(1, 2);
                 for (int k = 0; k < count; ++k) {
                     const char* kinds[] = {"L", "steps", "pillar"};
                     structure(kinds[r.choice(3)], open[static_cast<std::size_t>(f)].y + 1, 7, r, lv.pal);
                 }
             }
         }},
        // One-cell openings at the interior's corner above each other: one straight run, at
        // (-6.7, -6.7), through two floors. Its one gap costs no shuffle draw; the blocker's draws
        // are its layer, its width and a height for every column, also for the columns outside
        // the interior that a width of 2 puts at x or z -8.
        {"blocker at the interior's edge",
         quiet(),
         {{960, {-7, -7, 1}}, {940, {-7, -7, 1}}, {880, {3, 3, 3}}},
         [](py::Random& r, const Level&) {
             for (int f = 0; f < 2; ++f) r.randint(0, 0);
             r.random();
             for (int g = 0; g < 3; ++g) r.randint(0, 0);
             for (int f = 0; f < 2; ++f) r.random();
             r.randint(944, 956);
             const auto w = 1 + r.choice(2);
             for (std::size_t k = 0; k < w * w; ++k) r.randint(1, 3);
         }},
    };
    for (const auto& c : cases) {
        Level lv = fixture(c.p, c.floors);
        py::Random twin = lv.rng;
        const std::size_t cells = lv.solids.cell_count();
        std::vector<std::string> styles;
        for (const Floor& f : lv.floors) styles.push_back(f.style);
        decorate(lv);
        c.replay(twin, lv);
        EXPECT_EQ(lv.rng.next_u32(), twin.next_u32()) << c.what;
        for (std::size_t i = 0; i < styles.size(); ++i) EXPECT_EQ(lv.floors[i].style, styles[i]) << c.what;
        if (lv.notes.empty()) {
            EXPECT_EQ(lv.solids.cell_count(), cells) << c.what;  // nothing added, nothing cut
        } else {
            // Only the blocker: its cells inside the interior, the run broken.
            ASSERT_EQ(lv.notes.size(), 1u) << c.what;
            EXPECT_EQ(lv.notes[0].rfind("blocker@", 0), 0u) << c.what;
            EXPECT_GT(lv.solids.cell_count(), cells) << c.what;
            for (const auto& layer : lv.solids.layers())
                for (const auto& cell : layer.cells) EXPECT_GE(std::min(cell.x, cell.z), -7) << c.what;
            EXPECT_TRUE(straight_runs(lv).empty()) << c.what;
        }
    }
}

// The edge case of the table above over several seeds, so that both widths come up: a width of 2
// reaches x and z -8, outside the interior, and still costs those columns' height draws.
TEST(DropperDecorate, BlockerDrawsAtTheEdgeForBothWidths) {
    std::set<std::uint64_t> widths;
    for (std::int64_t seed = 1; seed <= 12; ++seed) {
        Level lv = fixture(quiet(), {{960, {-7, -7, 1}}, {940, {-7, -7, 1}}, {880, {3, 3, 3}}}, seed);
        py::Random twin = lv.rng;
        decorate(lv);
        for (int f = 0; f < 2; ++f) twin.randint(0, 0);  // decoys
        twin.random();                                   // ring floor
        for (int g = 0; g < 3; ++g) twin.randint(0, 0);  // obstacles
        for (int f = 0; f < 2; ++f) twin.random();       // decoration
        const auto y0 = twin.randint(944, 956);
        const auto w = 1 + twin.choice(2);
        widths.insert(w);
        for (std::size_t k = 0; k < w * w; ++k) twin.randint(1, 3);
        EXPECT_EQ(lv.rng.next_u32(), twin.next_u32()) << seed;
        ASSERT_EQ(lv.notes, std::vector<std::string>{"blocker@" + std::to_string(y0)}) << seed;
        EXPECT_EQ(*lv.solids.find(-7, static_cast<int>(y0), -7), lv.pal.struct2) << seed;
    }
    EXPECT_EQ(widths, (std::set<std::uint64_t>{1, 2}));
}

TEST(DropperDecorate, ObstacleGapsAndNotes) {
    // Gaps 39, 12 and 11: the 12-layer gap gets its obstacle between lo + 5 and lo + 7.
    Params p = quiet();
    p.obstacles = {1, 1};
    for (std::int64_t seed = 1; seed <= 12; ++seed) {
        Level lv =
            fixture(p, {{960, {-6, -6, 3}}, {948, {3, 3, 3}}, {937, {-6, 3, 3}}, {880, {3, -6, 3}}}, seed);
        decorate(lv);
        std::vector<int> ybs;
        for (const auto& note : lv.notes) {
            const auto at = note.find('@');
            ASSERT_NE(at, std::string::npos) << note;
            const std::string kind = note.substr(0, at);
            EXPECT_TRUE(kind == "beam_x" || kind == "beam_z" || kind == "cross" || kind == "block" ||
                        kind == "ledge" || kind == "hang")
                << note;
            ybs.push_back(std::stoi(note.substr(at + 1)));
        }
        // One per gap of 12 or more (the route of one state measures nothing; the 57-layer gap
        // may lose its tries to the space above the portal).
        ASSERT_GE(ybs.size(), 2u);
        EXPECT_TRUE(965 <= ybs[0] && ybs[0] <= 994) << ybs[0];
        EXPECT_TRUE(953 <= ybs[1] && ybs[1] <= 955) << ybs[1];
        for (int yb : ybs) EXPECT_FALSE(937 < yb && yb < 948) << "the 11-layer gap got " << yb;
    }
}

TEST(DropperDecorate, DecoyDistances) {
    struct Case {
        int x0, z0, s;
        bool skipped;
    };
    // Opening (0, 0, 4), centre (2, 2).
    const std::vector<Case> cases = {
        {5, 5, 2, true},    // centre 4 off on both axes, bound 5.0
        {6, 1, 2, false},   // 5 off on x, 0 on z
        {-4, 1, 2, false},  // 5 off the other way
        {6, 6, 3, true},    // 5.5 off on both, bound 6.0
        {7, 6, 3, false},   // 6.5 off on x
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoy_too_near(c.x0, c.z0, c.s, Hole{0, 0, 4}), c.skipped)
            << c.x0 << "," << c.z0 << " s " << c.s;
}

TEST(DropperDecorate, RingFloors) {
    Params p = quiet();
    p.ring_floors = 1.0;
    struct Case {
        Hole hole;
        bool rings;
    };
    const std::vector<Case> cases = {
        {{2, 2, 3}, true},    // rings 2..4
        {{1, -3, 3}, false},  // a cell in the middle 3 x 3 columns (ring 1)
        {{4, 2, 3}, true},    // rings 4..6: R - 1 is still inside
        {{5, 2, 3}, false},   // reaches ring R
    };
    for (const auto& c : cases) {
        Level lv = fixture(p, {{960, {-6, -6, 3}}, {930, c.hole}, {900, {3, -6, 3}}});
        lv.floors[1].style = "slab";
        decorate(lv);
        const bool ringed = lv.floors[1].style == "ring";
        EXPECT_EQ(ringed, c.rings) << c.hole.x0 << "," << c.hole.z0;
        if (!ringed) {
            EXPECT_EQ(lv.floors[1].style, "slab");
            continue;
        }
        // (2, 2, 3) spans rings 2..4, (4, 2, 3) rings 4..6.
        const int r1 = c.hole.x0;
        const int r2 = c.hole.x0 + c.hole.size - 1;
        for (int x = -7; x <= 7; ++x)
            for (int z = -7; z <= 7; ++z) {
                const int r = std::max(std::abs(x), std::abs(z));
                EXPECT_EQ(lv.solids.solid(x, 930, z), r < r1 || r > r2) << x << "," << z;
            }
        for (int x : {-1, 0})
            for (int z : {-1, 0}) EXPECT_EQ(*lv.solids.find(x, 931, z), lv.pal.glow);
    }
    // Only "slab" and "slab2" floors ring.
    Level planks = fixture(p, {{960, {-6, -6, 3}}, {930, {2, 2, 3}}, {900, {3, -6, 3}}});
    planks.floors[1].style = "planks";
    decorate(planks);
    EXPECT_EQ(planks.floors[1].style, "planks");
}

TEST(DropperTryAdd, AcceptanceAsOneTable) {
    Params p = quiet();
    p.obstacle_margin = 1.5;
    // A route straight down the middle column (box 0.2 .. 0.8) from 1000 to 901, portal (3, -6, 3) at 900.
    Level base = fixture(p, {{960, {-1, -1, 3}}, {900, {3, -6, 3}}});
    base.route.clear();
    for (int y = 1000; y >= 901; --y) base.route.push_back(State{0.5, static_cast<double>(y), 0.5, 0, -1, 0});
    struct Case {
        const char* what;
        std::vector<Cell> cells;
        std::optional<double> margin;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"empty", {}, std::nullopt, false},
        // Above the portal: x 1 .. 7, z -8 .. -2 widened, layers 901 .. 924.
        {"portal space top layer", {{-7, 924, -7, "s"}, {1, 924, -4, "s"}}, 0.0, false},
        {"one layer higher", {{1, 925, -4, "s"}}, 0.0, true},
        {"beside the widened opening", {{3 + 3 + 2, 910, -4, "s"}}, 0.0, true},
        // Cell at x 2 is 1.2 from the box; 3 is 2.2.
        {"clearance equal to the margin", {{2, 950, 0, "s"}}, 1.2, true},
        {"just below the clearance", {{2, 950, 0, "s"}}, 1.2000000000000002, false},
        {"the level's margin 1.5", {{2, 950, 0, "s"}}, std::nullopt, false},
        {"the level's margin, farther", {{3, 950, 0, "s"}}, std::nullopt, true},
        {"a given margin of 0 takes 0.2", {{1, 950, 0, "s"}}, 0.0, true},
        {"overlapping the box", {{0, 950, 0, "s"}}, 0.0, false},  // -1.0
        // The floor at 960 lies right beside the route and is not measured.
        {"only the candidate cells", {{3, 961, 0, "s"}}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        Level lv = fixture(p, {{960, {-1, -1, 3}}, {900, {3, -6, 3}}});
        lv.route = base.route;
        const std::size_t before = lv.solids.cell_count();
        EXPECT_EQ(try_add(lv, c.cells, c.margin), c.accepted) << c.what;
        EXPECT_EQ(lv.solids.cell_count(), before + (c.accepted ? c.cells.size() : 0)) << c.what;
    }

    // Fewer than two route states in the band: the whole route is measured. The route ends at 970
    // beside x 1; a cell far below it at 930 is measured against the whole route and passes the
    // vertical test only where the box overlaps its layer: here never, so 99.0.
    Level high = fixture(p, {{960, {-1, -1, 3}}, {900, {3, -6, 3}}});
    high.route.clear();
    for (int y = 1000; y >= 970; y -= 10)
        high.route.push_back(State{0.5, static_cast<double>(y), 0.5, 0, -1, 0});
    EXPECT_TRUE(try_add(high, {{0, 930, 0, "s"}}, 1.0));
    // With the band holding one state (975 .. 980 around a cell at 978), the whole route is measured
    // and the cell on the route's own line is refused.
    EXPECT_FALSE(try_add(high, {{0, 978, 0, "s"}}, 0.0));
}

// Two floors with the same opening: a straight fall through both.
TEST(DropperDecorate, BlockersAndStraightNotes) {
    struct Case {
        const char* what;
        int upper;  // the upper floor's layer; the lower one is 940
        bool blocked;
    };
    const std::vector<Case> cases = {
        {"gap of 8", 948, true},
        {"gap of 7", 947, false},
    };
    for (const auto& c : cases) {
        Level lv = fixture(quiet(), {{c.upper, {-1, -1, 3}}, {940, {-1, -1, 3}}, {880, {4, 4, 3}}});
        ASSERT_FALSE(straight_runs(lv).empty());
        decorate(lv);
        std::vector<std::string> blockers;
        std::vector<std::string> straights;
        for (const auto& n : lv.notes) (n.rfind("blocker@", 0) == 0 ? blockers : straights).push_back(n);
        if (c.blocked) {
            ASSERT_FALSE(blockers.empty()) << c.what;
            for (const auto& b : blockers) EXPECT_EQ(b, "blocker@944") << c.what;  // y0 = lo + 4 = hi - 4
        } else {
            EXPECT_TRUE(blockers.empty()) << c.what;
        }
        // At most one "straight" note, last, for the first run left, at its first floor.
        ASSERT_LE(straights.size(), 1u) << c.what;
        if (!c.blocked) {
            ASSERT_EQ(straights.size(), 1u) << c.what;
            EXPECT_EQ(straights[0], "straight2@947") << c.what;
            EXPECT_EQ(lv.notes.back(), straights[0]);
        }
    }

    // The gap above a run's first floor (the platform's gap here) never gets its blocker.
    Level first = fixture(quiet(), {{948, {-1, -1, 3}}, {940, {-1, -1, 3}}, {880, {4, 4, 3}}});
    decorate(first);
    for (int y = 950; y < 999; ++y)
        for (int x = -7; x <= 7; ++x)
            for (int z = -7; z <= 7; ++z)
                EXPECT_FALSE(first.solids.solid(x, y, z)) << x << "," << y << "," << z;
}

}  // namespace
}  // namespace ostrel::dropper
