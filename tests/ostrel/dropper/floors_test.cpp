#include "ostrel/dropper/floors.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/dropper/params.hpp"

namespace ostrel::dropper {
namespace {

// The floor offsets and the victory stage's checkerboard are Python's a // b: toward negative
// infinity, not toward zero as C++'s a / b.
TEST(DropperFloorDiv, RoundsTowardNegativeInfinity) {
    const struct {
        int a, b, q;
    } cases[] = {{7, 3, 2},   {-7, 3, -3}, {7, -3, -3}, {-7, -3, 2},
                 {-6, 3, -2}, {-1, 3, -1}, {0, 3, 0},   {-3, 2, -2}};
    for (const auto& c : cases) EXPECT_EQ(floor_div(c.a, c.b), c.q) << c.a << " // " << c.b;
}

TEST(DropperHoleMargin, BandAndEdges) {
    // Opening (0, 0, 4) in layer 100: the box at x = z = 2 stays 1.7 inside.
    const std::vector<State> through{{2, 103, 2}, {2, 98, 2}};
    EXPECT_EQ(hole_margin(through, 0, 0, 4, 100, true), (2 - HALF_W) - 0);
    EXPECT_EQ(hole_margin(std::vector<State>{{2, 100.5, 2}}, 0, 0, 4, 100, true), 99.0);
    EXPECT_EQ(hole_margin(std::vector<State>{{2, 120, 2}, {2, 110, 2}}, 0, 0, 4, 100, true), 99.0);

    // A sample whose feet are exactly at `top`, or whose head is exactly at fy, is not counted: the
    // box hangs over the edge there, so a counted sample would give a negative margin.
    EXPECT_EQ(hole_margin(std::vector<State>{{-1, 102, 2}, {-1, 102, 2}}, 0, 0, 4, 100, true), 99.0);
    EXPECT_EQ(hole_margin(std::vector<State>{{-1, 98.2, 2}, {-1, 98.2, 2}}, 0, 0, 4, 100, true), 99.0);
    EXPECT_EQ(hole_margin(std::vector<State>{{-1, 98.3, 2}, {-1, 98.3, 2}}, 0, 0, 4, 100, true), -1.3);
    // Feet at fy + 1.5 count only with the frame.
    const std::vector<State> frame_band{{-1, 101.5, 2}, {-1, 101.5, 2}};
    EXPECT_EQ(hole_margin(frame_band, 0, 0, 4, 100, false), 99.0);
    EXPECT_EQ(hole_margin(frame_band, 0, 0, 4, 100, true), (-1 - HALF_W) - 0);

    // A side on an edge gives 0, 0.1 past it about -0.1.
    EXPECT_EQ(hole_margin(std::vector<State>{{0.3, 100.5, 2}, {0.3, 100.5, 2}}, 0, 0, 4, 100, true), 0.0);
    EXPECT_NEAR(hole_margin(std::vector<State>{{0.2, 100.5, 2}, {0.2, 100.5, 2}}, 0, 0, 4, 100, true), -0.1,
                1e-15);
}

TEST(DropperFloors, SimilarBlocks) {
    EXPECT_TRUE(_similar("white_concrete", "calcite"));
    EXPECT_FALSE(_similar("white_concrete", "pink_concrete"));
    EXPECT_TRUE(_similar("pink_concrete", "pink_concrete"));
}

struct Laid {
    std::string style;
    std::uint64_t draws;
};

Level small_level(const char* pal, int R = 7, std::int64_t seed = 7936) {
    Params p = params_for(0.3, 700);
    p.R = R;
    return Level(1, "test", PALETTES().at(pal), p, py::Random(seed));
}

Laid lay(Level& lv, int fy, Hole hole, bool last) {
    lv.floors.push_back(Floor{fy, hole, last, ""});
    const auto before = lv.rng.outputs();
    floor_solids(lv, fy, hole, last);
    return {lv.floors.back().style, lv.rng.outputs() - before};
}

TEST(DropperFloors, StyleDrawAndCells) {
    // Seed 7936's first choice of seven is "slab2" (one output); the portal floor draws nothing.
    Level lv = small_level("candy");
    const Laid first = lay(lv, 950, {0, 0, 4}, false);
    EXPECT_EQ(first.style, "slab2");
    EXPECT_EQ(first.draws, 1u);
    const Laid portal = lay(lv, 900, {0, 0, 3}, true);
    EXPECT_EQ(portal.style, "portal");
    EXPECT_EQ(portal.draws, 0u);
    EXPECT_EQ(lv.floors.front().style, "slab2");

    // "slab2" lays floor2 across the layer, nothing in the opening, the frame one layer up.
    const Palette& pal = lv.pal;
    EXPECT_EQ(*lv.solids.find(-7, 950, 7), pal.floor2);
    EXPECT_FALSE(lv.solids.solid(0, 950, 0));
    EXPECT_FALSE(lv.solids.solid(3, 950, 3));
    EXPECT_EQ(*lv.solids.find(4, 950, 4), pal.floor2);
    EXPECT_EQ(*lv.solids.find(-1, 951, -1), pal.accent);  // yellow_concrete is unlike magenta_concrete
    EXPECT_EQ(lv.solids.layer(951)->cells.size(), 20u);

    // The portal floor: two layers, the operation, the basin without anything in the opening's
    // columns above its floor.
    EXPECT_EQ(*lv.solids.find(5, 899, 5), pal.floor);
    EXPECT_EQ(lv.ops.size(), 1u);
    EXPECT_EQ(lv.ops[0], nlohmann::ordered_json::array({"portal", 0, 900, 0, 2, 900, 2}));
    for (int y = 896; y <= 899; ++y)
        for (int x = 0; x < 3; ++x)
            for (int z = 0; z < 3; ++z) EXPECT_FALSE(lv.solids.solid(x, y, z)) << x << " " << y << " " << z;
    EXPECT_EQ(*lv.solids.find(1, 895, 1), "obsidian");
    EXPECT_EQ(*lv.solids.find(-1, 898, 3), "obsidian");
    EXPECT_FALSE(lv.solids.solid(-1, 894, 3));

    Level none = small_level("candy");
    EXPECT_THROW(floor_solids(none, 900, {0, 0, 3}, false), std::logic_error);
}

TEST(DropperFloors, PlanksLogRingAndFrameBlock) {
    // Find a seed whose first style is "planks" by replaying the draw.
    std::int64_t seed = 1;
    const char* styles[] = {"planks", "planks", "framed", "framed", "slab2", "slab2", "slab"};
    while (std::string(styles[py::Random(seed).choice(7)]) != "planks") ++seed;
    Level lv = small_level("lavender_peach", 7, seed);
    ASSERT_EQ(lay(lv, 500, {-2, -2, 4}, false).style, "planks");
    const Palette& pal = lv.pal;
    std::set<std::pair<int, int>> ring;
    for (int x = -3; x <= 2; ++x)
        for (int z = -3; z <= 2; ++z)
            if (x == -3 || x == 2 || z == -3 || z == 2) ring.insert({x, z});
    for (const auto& c : lv.solids.layer(500)->cells)
        EXPECT_EQ(c.block, ring.count({c.x, c.z}) ? pal.log : pal.planks) << c.x << " " << c.z;
    EXPECT_EQ(lv.solids.layer(500)->cells.size(), 15u * 15u - 16u);
    // oak_planks and quartz_bricks are unlike: the accent frames the opening.
    EXPECT_EQ(*lv.solids.find(-3, 501, -3), pal.accent);

    // A white floor under a white accent (and a floor equal to the accent) gets struct2.
    Level white = small_level("lavender_peach");  // floor smooth_quartz, accent quartz_bricks
    lay(white, 400, {0, 0, 3}, true);
    EXPECT_EQ(*white.solids.find(-1, 401, -1), white.pal.struct2);
}

TEST(DropperFloors, PortalRingAtTheInteriorEdge) {
    // An opening on the interior's edge: no ring cells in column -R - 1, but obsidian there.
    Level edge = small_level("candy");
    lay(edge, 300, {-7, 0, 3}, true);
    EXPECT_FALSE(edge.solids.solid(-8, 301, 1));
    EXPECT_EQ(*edge.solids.find(-8, 297, 1), "obsidian");

    // s = 2 with a full ring of 12: the frame block on entries 0, 2, 4, ... in ring order.
    Level lv = small_level("candy");
    const int x0 = 1, z0 = 1;
    lay(lv, 300, {x0, z0, 2}, true);
    const std::set<std::pair<int, int>> framed{{x0 - 1, z0 - 1}, {x0 - 1, z0 + 1}, {x0, z0 - 1},
                                               {x0 + 1, z0 - 1}, {x0 + 2, z0 - 1}, {x0 + 2, z0 + 1}};
    int glow = 0;
    for (const auto& c : lv.solids.layer(301)->cells) {
        const bool frame = framed.count({c.x, c.z}) > 0;
        EXPECT_EQ(c.block, frame ? lv.pal.accent : lv.pal.glow) << c.x << " " << c.z;
        glow += !frame;
    }
    EXPECT_EQ(glow, 6);
    EXPECT_EQ(lv.solids.layer(301)->cells.size(), 12u);
    EXPECT_EQ(lv.ops.back(), nlohmann::ordered_json::array({"portal", x0, 300, z0, x0 + 1, 300, z0 + 1}));
    EXPECT_EQ(lv.solids.layer(295)->cells.size(), 16u);  // the basin's floor under the opening too
}

}  // namespace
}  // namespace ostrel::dropper
