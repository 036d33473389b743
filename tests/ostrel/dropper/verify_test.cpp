/*
 * Checks verify() on hand-built and flown levels, cell_runs() on small sets of blocks, and the
 * operations of victory_stage(). A level here is a set of solids, a list of floors and a route of
 * states; verify() reads them together and returns clearances, hole margin and verdict as JSON. In
 * the flown level the route decides where each opening goes, so fly(), crossing(), floor_solids()
 * and verify() are tried as one chain.
 */
#include "ostrel/dropper/verify.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "ostrel/dropper/flight.hpp"
#include "ostrel/dropper/floors.hpp"
#include "ostrel/dropper/params.hpp"

namespace ostrel::dropper {
namespace {

Level bare_level(int R = 7) {
    Params p = params_for(0.3, 700);
    p.R = R;
    return Level(1, "test", PALETTES().at("lavender_peach"), p, py::Random(7936));
}

// A portal floor at 900 with the opening `hole` and a route falling straight at (x, z) from 1000
// down to `low` (above the floor unless `low` is below 902).
Level straight_level(double x, double z, Hole hole, double low = 950) {
    Level lv = bare_level();
    lv.floors.push_back(Floor{900, hole, true, ""});
    floor_solids(lv, 900, hole, true);
    // With the default `low` the loop gives 1000, 995 and so on down to 955, and 950 is added
    // after it, so the route ends exactly at `low` whatever the step leaves over.
    for (double y = 1000; y > low; y -= 5) lv.route.push_back(State{x, y, z, 0, -1, 0});
    lv.route.push_back(State{x, low, z, 0, -1, 0});
    return lv;
}

TEST(DropperVerify, RouteCheckAsOneTable) {
    struct Case {
        const char* what;
        double x;
        double z;
        Hole hole;
        bool cell;  // a block at (1, 970, 0) beside the fall
        double obstacle;
        double wall;
        bool in_portal;
        bool ok;
    };
    const std::vector<Case> cases = {
        // 1 - (0.696 + 0.3) is 0.0040000000000000036: shown as 0.0, yet above 0.
        {"obstacle 0.004", 0.696, 0.5, {-1, -1, 4}, true, 0.0, 7.0, true, true},
        // The box touching the block counts as overlapping it.
        {"obstacle touching", 0.7, 0.5, {-1, -1, 4}, true, -1.0, 7.0, true, false},
        // (-6.7 - 0.3) + 7 is exactly 0.0.
        {"wall exactly 0", -6.7, 0.5, {-7, -1, 4}, false, 99.0, 0.0, true, false},
        {"wall 0.004", -6.696, 0.5, {-7, -1, 4}, false, 99.0, 0.0, true, true},
        {"ends beside the portal", 0.5, 0.5, {3, 3, 3}, false, 99.0, 7.2, false, true},
    };
    // The walls stand at -7 and 8. For x = 0.5 both sides leave 7.2; for x = 0.696 the far side
    // leaves 8 - 0.996 = 7.004, shown as 7.0. The last case is ok although it ends beside the
    // portal, so `ok` does not cover `ends_in_portal` and a caller has to read both.
    for (const auto& c : cases) {
        Level lv = straight_level(c.x, c.z, c.hole);
        if (c.cell) lv.put(1, 970, 0, "stone");
        const Json check = verify(lv);
        EXPECT_EQ(check["obstacle_clearance"].get<double>(), c.obstacle) << c.what;
        EXPECT_EQ(check["wall_clearance"].get<double>(), c.wall) << c.what;
        EXPECT_EQ(check["min_hole_margin"].get<double>(), 99.0) << c.what;  // never down at the floor
        EXPECT_EQ(check["ends_in_portal"].get<bool>(), c.in_portal) << c.what;
        EXPECT_EQ(check["ok"].get<bool>(), c.ok) << c.what;
    }
}

TEST(DropperVerify, KeysKindsAndTheStartStateAlone) {
    Level lv = straight_level(0.5, 0.5, {-1, -1, 4});
    // With the start state alone nothing is measured and the three distances keep their 99.0. The
    // portal is still judged, by x and z: 0.5 lies in the opening from -1 to 3, though the state
    // is at y 1000.
    lv.route.resize(1);
    const Json check = verify(lv);
    EXPECT_EQ(dump_compact(check),
              R"({"obstacle_clearance":99.0,"wall_clearance":99.0,"min_hole_margin":99.0,)"
              R"("ends_in_portal":true,"ok":true})");

    Level no_route = straight_level(0.5, 0.5, {-1, -1, 4});
    no_route.route.clear();
    EXPECT_THROW(verify(no_route), std::invalid_argument);
    Level no_floors = bare_level();
    no_floors.route.push_back(State{0.5, 1000, 0.5});
    EXPECT_THROW(verify(no_floors), std::invalid_argument);
}

TEST(DropperVerify, FlownLevelThroughTwoFloors) {
    // The designer's start: off the platform's front edge, flown through two laid floors.
    Level lv = bare_level();
    for (int x = -1; x <= 1; ++x)
        for (int z = -7; z <= -5; ++z) lv.put(x, 999, z, "white_terracotta");
    // The platform's blocks end at z = -7 + 3 = -4. Half the box plus 0.01 beyond that edge leaves
    // the box just clear of it, so the fall begins at once.
    const State start{0.5, 1000, (-7 + 3) + HALF_W + 0.01, 0.0, 0.0, 0.16};
    const Flight first = fly(start, 0.5, 0.5, 970, 0.8, false);
    ASSERT_TRUE(first.reached);
    const auto [px, pz] = crossing(first.path, 971.5);
    // Adding 0.5 before floor rounds to the nearest corner that centres the 4 wide opening on the
    // crossing: px = 0.6 gives floor(-0.9) = -1, an opening from -1 to 3. The floor can only be
    // laid after the flight that finds its hole.
    const Hole h1{static_cast<int>(std::floor(px - 2 + 0.5)), static_cast<int>(std::floor(pz - 2 + 0.5)), 4};
    lv.route = first.path;
    lv.floors.push_back(Floor{970, h1, false, ""});
    floor_solids(lv, 970, h1, false);
    const Flight second = fly(lv.route.back(), 2.5, 2.5, 940, 0.8, true);
    ASSERT_TRUE(second.reached);
    const auto [qx, qz] = crossing(second.path, 941.5);
    const Hole h2{static_cast<int>(std::floor(qx - 1.5 + 0.5)), static_cast<int>(std::floor(qz - 1.5 + 0.5)),
                  3};
    // The second flight starts from the last state of the first, so its first entry is left out to
    // keep that state from standing in the route twice.
    lv.route.insert(lv.route.end(), second.path.begin() + 1, second.path.end());
    lv.floors.push_back(Floor{940, h2, true, ""});
    floor_solids(lv, 940, h2, true);

    const Json check = verify(lv);
    EXPECT_TRUE(check["ok"].get<bool>()) << check.dump();
    EXPECT_TRUE(check["ends_in_portal"].get<bool>()) << check.dump();
    EXPECT_GT(check["min_hole_margin"].get<double>(), 0.0);
    // A value below 99.0 shows that the margin was really measured at a floor, not left at its
    // start value.
    EXPECT_LT(check["min_hole_margin"].get<double>(), 99.0);
    EXPECT_LT(check["obstacle_clearance"].get<double>(), 99.0);

    // A block in the route's way fails it.
    lv.put(static_cast<int>(std::floor(qx)), 955, static_cast<int>(std::floor(qz)), "stone");
    EXPECT_FALSE(verify(lv)["ok"].get<bool>());
}

std::string runs_text(const Solids& s) {
    std::string out;
    for (const CellRun& r : cell_runs(s))
        out += std::to_string(r.y) + ":" + std::to_string(r.x) + ":" + std::to_string(r.z1) + ".." +
               std::to_string(r.z2) + ":" + *r.block + " ";
    return out;
}

TEST(DropperCellRuns, RunsAlongZInRisingLayersAndColumns) {
    Solids gap;
    // Laid out of order and without z = 0, so the cells must be sorted and the gap must split them
    // into two runs.
    for (int z : {2, -3, 1, -1, -2}) gap.put(0, 5, z, "stone");
    EXPECT_EQ(runs_text(gap), "5:0:-3..-1:stone 5:0:1..2:stone ");

    Solids mixed;
    mixed.put(0, 5, -1, "oak_planks");
    mixed.put(0, 5, 0, "quartz_bricks");
    mixed.put(0, 5, 1, "oak_planks");
    EXPECT_EQ(runs_text(mixed), "5:0:-1..-1:oak_planks 5:0:0..0:quartz_bricks 5:0:1..1:oak_planks ");

    // Layers laid top first come out rising; columns rising; runs never join across x.
    Solids layers;
    layers.put(1, 999, 0, "a");
    layers.put(-1, 999, 0, "a");
    layers.put(0, 300, 4, "b");
    layers.put(0, 300, 5, "b");
    layers.put(0, 600, 0, "c");
    layers.put(3, 300, 4, "b");
    layers.clear(0, 600, 0);  // an emptied layer gives nothing
    EXPECT_EQ(runs_text(layers), "300:0:4..5:b 300:3:4..4:b 999:-1:0..0:a 999:1:0..0:a ");
}

TEST(DropperVictoryStage, Layout) {
    const Json ops = victory_stage();
    ASSERT_EQ(ops.size(), 225u);
    EXPECT_EQ(dump_compact(ops.front()), R"(["fill",-103,400,-7,-103,400,-7,"sea_lantern"])");
    EXPECT_EQ(dump_compact(ops.back()), R"(["fill",-89,400,7,-89,400,7,"sea_lantern"])");
    // The operations go column by column, 15 per dx, so (0, 0) is entry 7 * 15 + 7 = 112. Item 7
    // of an operation is the block, after "fill" and six coordinates.
    auto at = [&](int dx, int dz) { return ops[static_cast<std::size_t>((dx + 7) * 15 + dz + 7)][7]; };
    for (int dx : {-7, 7})
        for (int dz : {-7, 7}) EXPECT_EQ(at(dx, dz), "sea_lantern");
    EXPECT_EQ(at(7, 6), "quartz_bricks");
    EXPECT_EQ(at(0, 0), "white_terracotta");
    EXPECT_EQ(at(-1, 0), "purple_wool");
    // The 3 by 3 squares: -6..-4, -3..-1, 0..2, 3..5 and the single row 6.
    EXPECT_EQ(at(-4, 0), at(-6, 0));
    EXPECT_NE(at(-4, 0), at(-3, 0));
    EXPECT_EQ(at(5, 0), at(3, 0));
    EXPECT_NE(at(6, 0), at(5, 0));
    for (const Json& op : ops) EXPECT_EQ(op[2], 400);
    EXPECT_THROW(victory_stage("no_such_palette"), std::out_of_range);
}

}  // namespace
}  // namespace ostrel::dropper
