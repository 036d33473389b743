#include "ostrel/dropper/clearance.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ostrel::dropper {
namespace {

// A straight fall at x = z = 0.5, feet from `top` down by `per_tick` blocks a tick.
std::vector<State> straight_fall(double top, double per_tick, int ticks) {
    std::vector<State> route;
    for (int i = 0; i <= ticks; ++i) route.push_back(State{0.5, top - per_tick * i, 0.5});
    return route;
}

TEST(DropperClearance, CasesOfTheMeasure) {
    const auto fall = straight_fall(1000, 1.0, 20);  // feet from 999 down to 980 are measured
    struct Case {
        const char* what;
        std::optional<std::vector<Cell>> cells;
        double want;
    };
    const Case cases[] = {
        {"walls", std::nullopt, 4.2},
        {"empty list", std::vector<Cell>{}, 99.0},
        {"cell beside", std::vector<Cell>{{2, 990, 0, "b"}}, 1.2},
        {"diagonal: the larger gap", std::vector<Cell>{{2, 990, 2, "b"}}, 1.2},
        {"in the way", std::vector<Cell>{{0, 990, 0, "b"}}, -1.0},
        {"out of reach in y", std::vector<Cell>{{0, 2000, 0, "b"}}, 99.0},
    };
    for (const auto& c : cases) {
        const auto got =
            c.cells ? clearance(fall, std::span<const Cell>(*c.cells), 4) : clearance(fall, std::nullopt, 4);
        EXPECT_EQ(got, c.want) << c.what;
    }

    // Touching: the box side exactly on a cell face with overlap on the other axis.
    const std::vector<State> touching{{0.7, 11, 0.5}, {0.7, 10.2, 0.5}};
    const std::vector<Cell> face{{1, 10, 0, "b"}};
    EXPECT_EQ(clearance(touching, face, 4), -1.0);

    // Feet at 10.2 (head at 12.0) reach layers 10 and 11, not 12.
    const std::vector<State> hold{{0.5, 10.2, 0.5}, {0.5, 10.2, 0.5}};
    const std::vector<Cell> at12{{0, 12, 0, "b"}}, at11{{0, 11, 0, "b"}}, at10{{0, 10, 0, "b"}},
        at9{{0, 9, 0, "b"}};
    EXPECT_EQ(clearance(hold, at12, 4), 99.0);
    EXPECT_EQ(clearance(hold, at11, 4), -1.0);
    EXPECT_EQ(clearance(hold, at10, 4), -1.0);
    EXPECT_EQ(clearance(hold, at9, 4), 99.0);

    // Routes of fewer than two states measure nothing.
    EXPECT_EQ(clearance(std::vector<State>{{0.5, 10, 0.5}}, at10, 4), 99.0);
    EXPECT_EQ(clearance(std::vector<State>{}, std::nullopt, 4), 99.0);

    // The first state is never measured as such (its box reaches layer 22, the next one's not).
    const std::vector<State> two{{0.5, 20.5, 0.5}, {0.5, 12.0, 0.5}};
    const std::vector<Cell> at22{{0, 22, 0, "b"}};
    EXPECT_EQ(clearance(two, at22, 4), 99.0);
}

TEST(DropperClearance, BoundsAndWalls) {
    // The bounds meet the ends of ticks exactly. The first tick comes in from the side, so the
    // contact with layer 992 belongs to the position at 992.0 alone.
    const std::vector<State> fall{{9.5, 1000, 0.5}, {0.5, 992.0, 0.5}, {0.5, 989.5, 0.5}, {0.5, 985, 0.5}};
    const std::vector<Cell> at991{{0, 991, 0, "b"}}, at992{{0, 992, 0, "b"}}, at990{{0, 990, 0, "b"}},
        at993{{0, 993, 0, "b"}};
    // y_from keeps the position with its feet at 989.5, the only kept one that reaches 991.
    EXPECT_EQ(clearance(fall, at991, 4, 989.5), -1.0);
    EXPECT_EQ(clearance(fall, at991, 4, 989.4), 99.0);
    // y_to keeps the position at 992.0.
    EXPECT_EQ(clearance(fall, at992, 4, std::nullopt, 992.0), -1.0);
    EXPECT_GT(clearance(fall, at992, 4, std::nullopt, 992.5), 0.0);
    EXPECT_EQ(clearance(fall, at990, 4, 991.0, 989.5), -1.0);
    EXPECT_EQ(clearance(fall, at993, 4, 989.0, 985.0), 99.0);

    // A box beyond a wall face: the most negative gap wins.
    const std::vector<State> out{{0.5, 20, 0.5}, {5.0, 19, 0.5}, {5.6, 18, -4.2}};
    EXPECT_EQ(clearance(out, std::nullopt, 4), (4 + 1) - (5.6 + HALF_W));

    // The block store as the cells: every layer, every cell.
    Solids solids;
    solids.put(3, 500, 3, "x");
    solids.put(2, 990, 0, "b");
    EXPECT_EQ(clearance(straight_fall(1000, 1.0, 20), solids), 1.2);
}

}  // namespace
}  // namespace ostrel::dropper
