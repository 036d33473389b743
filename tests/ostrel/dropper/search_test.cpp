#include "ostrel/dropper/search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "ostrel/dropper/flight.hpp"
#include "ostrel/dropper/params.hpp"

namespace ostrel::dropper {
namespace {

struct Start {
    Params p;
    Level lv;
    State here;
    Hole platform;
    std::pair<double, double> prev_c;
};

// The designer's start: a 3 x 3 platform against the wall at z = -R and the state just off it.
Start start(Params p, std::int64_t seed = 7936) {
    const int R = p.R;
    Level lv(1, "test", PALETTES().at("lavender_peach"), p, py::Random(seed));
    for (int x = -1; x <= 1; ++x)
        for (int z = -R; z <= -R + 2; ++z) lv.put(x, TOP_Y - 1, z, lv.pal.floor);
    const State here{0.5, TOP_Y, (-R + 3) + HALF_W + 0.01, 0.0, 0.0, 0.16};
    return Start{p, std::move(lv), here, Hole{-1, -R, 3}, {0.5, -R + 1.5}};
}

std::optional<Opening> run(Start& s, int fy, int size, bool must_move = false,
                           const std::vector<Hole>& holes = {},
                           std::pair<double, double> drift = {1.0, 0.0}) {
    return search_opening(s.here, fy, size, false, must_move, s.prev_c, s.platform, holes, drift, s.p.R, s.p,
                          s.lv, s.lv.rng);
}

TEST(DropperSearch, SixtyCandidatesAlwaysAsOneTable) {
    // Two outputs per draw: 3 draws per candidate when the flight fails, 5 when the candidate is
    // then refused, 6 when accepted.
    struct Case {
        const char* what;
        int fy;
        double hole_margin;
        double obstacle_margin;
        std::uint64_t outputs;
        bool found;
    };
    const std::vector<Case> cases = {
        {"no flight reaches the floor", -5000, 1.0, 1.5, 60 * 3 * 2, false},
        {"every opening refused", 970, 5.0, 1.5, 60 * 5 * 2, false},
        {"every opening accepted", 970, -100.0, -100.0, 60 * 6 * 2, true},
    };
    for (const auto& c : cases) {
        Params p = params_for(0.3, 700);
        p.hole_margin = c.hole_margin;
        p.obstacle_margin = c.obstacle_margin;
        Start s = start(p);
        const auto before = s.lv.rng.outputs();
        const auto best = run(s, c.fy, 4);
        EXPECT_EQ(s.lv.rng.outputs() - before, c.outputs) << c.what;
        EXPECT_EQ(best.has_value(), c.found) << c.what;
    }
}

TEST(DropperSearch, SecondFlightOnlyForTightOpenings) {
    // Side 2 and hole_margin 0.7: slack 0.0. The jitter draws are still made (five draws for every
    // refused candidate; a box of 0.6 cannot stay 0.7 inside a side of 2).
    {
        Params p = params_for(0.3, 700);
        p.hole_margin = 0.7;
        Start s = start(p);
        const auto before = s.lv.rng.outputs();
        EXPECT_FALSE(run(s, 970, 2).has_value());
        EXPECT_EQ(s.lv.rng.outputs() - before, 60u * 5 * 2);
    }
    // Side 3: slack 0.2 is flown again at the opening's centre, slack exactly 0.6 is not.
    for (const auto& [margin, second] : std::vector<std::pair<double, bool>>{{1.0, true}, {0.6, false}}) {
        Params p = params_for(0.3, 700);
        p.hole_margin = margin;
        Start s = start(p);
        const auto best = run(s, 970, 3);
        ASSERT_TRUE(best.has_value()) << margin;
        const Flight centred = fly(s.here, best->x0 + 1.5, best->z0 + 1.5, 970, p.effort, false);
        const bool is_centred = centred.path.size() == best->path.size() &&
                                centred.path.back().x == best->path.back().x &&
                                centred.path.back().z == best->path.back().z;
        EXPECT_EQ(is_centred, second) << margin;
    }
}

TEST(DropperSearch, ScoresPenaltiesAndTheStraightRule) {
    // R 3 and an opening of side 7: every candidate is clamped to the whole shaft, centred on
    // (0.5, 0.5). With the previous centre there: no drift term, the 5.0 penalty, and the straight
    // penalty, since the platform's square lies over it.
    Params p = params_for(0.3, 700);
    p.R = 3;
    p.hole_margin = 0.1;
    p.obstacle_margin = 0.1;
    Start s = start(p);
    s.prev_c = {0.5, 0.5};
    const auto best = run(s, 970, 7);
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->x0, -3);
    EXPECT_EQ(best->z0, -3);
    EXPECT_GE(best->score, -8.0);
    EXPECT_LT(best->score, -7.0);

    // The straight-fall rule: with no earlier opening the window holds the candidate alone and
    // rejects nothing; with the same opening above, every candidate is rejected.
    Start alone = start(p);
    EXPECT_TRUE(run(alone, 970, 7, true, {}).has_value());
    Start under = start(p);
    EXPECT_FALSE(run(under, 970, 7, true, {Hole{-3, -3, 7}}).has_value());
    Start free_to = start(p);
    EXPECT_TRUE(run(free_to, 970, 7, false, {Hole{-3, -3, 7}}).has_value());
}

TEST(DropperSearch, OpeningsStayInsideTheShaft) {
    for (std::int64_t seed = 1; seed <= 20; ++seed) {
        Params p = params_for(0.45, 900);
        Start s = start(p, seed);
        const int size = 4 + static_cast<int>(seed % 2);
        const auto best =
            run(s, 970 - static_cast<int>(seed % 5), size, false, {}, {std::cos(seed), std::sin(seed)});
        if (!best) continue;
        EXPECT_LE(-p.R, best->x0);
        EXPECT_LE(best->x0 + size - 1, p.R);
        EXPECT_LE(-p.R, best->z0);
        EXPECT_LE(best->z0 + size - 1, p.R);
        EXPECT_EQ(best->path.front().y, s.here.y);
    }
}

}  // namespace
}  // namespace ostrel::dropper
