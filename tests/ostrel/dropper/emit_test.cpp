/*
 * Builds small levels by hand, without running the designer, and checks the spec that emit makes
 * of them. portal_level supplies a platform, a portal floor and a straight route, so positions,
 * operation order and rounded numbers can be worked out from its arguments. The tests then change
 * one aspect at a time, such as a block, the palette, the name or the route, to see which spec
 * fields follow. They also cover handing the Level over to emit, which returns it inside the
 * LevelSpec on request.
 */
#include "ostrel/dropper/emit.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ostrel/dropper/floors.hpp"
#include "ostrel/dropper/hash.hpp"
#include "ostrel/dropper/params.hpp"
#include "ostrel/dropper/verify.hpp"

namespace ostrel::dropper {
namespace {

// Level n with a start platform, one portal floor at `fy` and a straight route of `states` states.
Level portal_level(int n, const char* pal, int R, int fy, int states = 121) {
    // R is set after params_for, so a test can choose the shaft's size independently of the
    // difficulty.
    Params p = params_for(0.12, 680);
    p.R = R;
    Level lv(n, "Level " + std::to_string(n), PALETTES().at(pal), p, py::Random(7936));
    for (int x = -1; x <= 1; ++x)
        for (int z = -R; z <= -R + 2; ++z) lv.put(x, TOP_Y - 1, z, lv.pal.floor);
    // Repaints the platform's row nearest the shaft's middle. It has to follow the loop above,
    // which would otherwise put the floor block back.
    for (int x = -1; x <= 1; ++x) lv.put(x, TOP_Y - 1, -R + 2, lv.pal.accent);
    lv.floors.push_back(Floor{fy, {-1, -1, p.portal}, true, ""});
    floor_solids(lv, fy, lv.floors.back().hole, true);
    // The heights run evenly from TOP_Y to fy + 0.5, down the middle column of the opening. The
    // division by states - 1 needs at least two states.
    for (int i = 0; i < states; ++i)
        lv.route.push_back(State{0.5, TOP_Y - (TOP_Y - fy - 0.5) * i / (states - 1), 0.5, 0, -1, 0});
    return lv;
}

TEST(DropperEmit, LevelOneMeasures) {
    // Level 1 is centred on x 64 and its walls stand at R + 1 = 8 from there, so x runs from 56 to
    // 72. The walls start 6 below the portal floor, at 294, and kill_y is one layer lower, at 293.
    // The region holds a corner and extents: 292 + 719 gives 1011, two above the roof at 1009.
    const Level lv = portal_level(1, "lavender_peach", 7, 300);
    const Json spec = emit(lv);
    const Json& ops = spec["ops"];
    const Json first = Json::array({ops[0]});
    EXPECT_EQ(
        dump_compact(first),
        R"([["wall",56,294,-8,72,1009,-8,"checker",2,"purple_wool","white_terracotta","quartz_bricks"]])");
    // Fixed text and a fixed hash pin both the serialisation and the hash function; comparing with
    // design_hash alone would miss a change in either.
    EXPECT_EQ(design_hash(first), "569f08b174fb157c");
    EXPECT_EQ(dump_compact(spec["region"]), "[56,292,-8,16,719,16]");
    EXPECT_EQ(spec["kill_y"], 293);
    EXPECT_EQ(spec["drop"], 700);
    EXPECT_EQ(dump_compact(spec["start"]), "[64,1000,-6,0,55]");
    EXPECT_EQ(dump_compact(spec["start_box"]), "[63,999,-7,65,1003,-5]");
    EXPECT_EQ(spec["half"], 7);
    EXPECT_EQ(dump_compact(spec["center"]), "[64,0]");
    EXPECT_EQ(spec["palette"], "Lavender & Peach");
    EXPECT_EQ(spec["portal_rgb"], lv.pal.portal);
    EXPECT_EQ(dump_compact(spec["portal"]), "[63,300,-1,65,300,1]");
    EXPECT_EQ(dump_compact(ops.back()), "[\"portal\",63,300,-1,65,300,1]");
    EXPECT_EQ(spec["hash"], design_hash(ops));
    EXPECT_EQ(dump_compact(spec["layout"]), R"([{"y":300,"hole":[-1,-1,3],"style":"portal"}])");
}

// The operation kinds in order: walls, strips, roof, roof lights, obsidian, air lights, runs, portal.
TEST(DropperEmit, OperationLayoutAsOneTable) {
    struct Case {
        const char* what;
        int n;
        const char* pal;
        int R;
        int fy;
        std::vector<int> roof_lights;  // the x (and z) offsets
        bool centre_lights;
    };
    const std::vector<Case> cases = {
        // bottom 294: air lights at 296, 302, ...; 296 is no multiple of 6, so never of 12.
        {"R 7", 1, "lavender_peach", 7, 300, {-6, -3, 0, 3, 6}, false},
        // bottom 298: 300, 306, 312, ...: every other layer a multiple of 12.
        {"R 9, band palette", 2, "sunset_pink", 9, 304, {-8, -5, -2, 1, 4, 7}, true},
        {"level 0", 0, "lavender_peach", 7, 310, {-6, -3, 0, 3, 6}, true},
    };
    for (const auto& c : cases) {
        Level lv = portal_level(c.n, c.pal, c.R, c.fy);
        lv.put(-3, 500, 2, "stone");
        const Json ops = emit(lv)["ops"];
        const int cx = c.n * SPACING;
        const int W = c.R + 1;
        const int bottom = c.fy - 6;
        std::size_t i = 0;
        // One index walks through the whole list, each block below picking up where the previous
        // one stopped, so an extra, missing or misplaced operation shifts what follows and fails.
        // In a wall, entries 2 and 5 are the lowest and highest layer, and entry 11 is the band
        // block, or the accent where the palette has no band.
        for (; i < 4; ++i) {
            EXPECT_EQ(ops[i][0], "wall") << c.what;
            EXPECT_EQ(ops[i][11], lv.pal.band.empty() ? lv.pal.accent : lv.pal.band) << c.what;
            EXPECT_EQ(ops[i][2], bottom);
            EXPECT_EQ(ops[i][5], 1009);
        }
        // The literal name proves that this palette really has a band, so the choice above is
        // tested on both sides.
        if (std::string(c.pal) == "sunset_pink") {
            EXPECT_EQ(ops[0][11], "gold_block");
        }
        // Twelve light strips, operations 4 to 15; entry 7 of a fill is its block.
        for (; i < 16; ++i) EXPECT_EQ(ops[i][7], lv.pal.light) << c.what;
        EXPECT_EQ(dump_compact(ops[i++]),
                  dump_compact(Json::array({"fill", cx - W, 1009, -W, cx + W, 1009, W, lv.pal.floor})));
        // The lights form a square grid on the roof's own layer, x outside and z inside: 25 for R
        // 7 and 36 for R 9. They come after the roof fill, which covers the same cells.
        for (int x : c.roof_lights)
            for (int z : c.roof_lights)
                EXPECT_EQ(dump_compact(ops[i++]),
                          dump_compact(Json::array({"fill", cx + x, 1009, z, cx + x, 1009, z, lv.pal.light})))
                    << c.what;
        EXPECT_EQ(
            dump_compact(ops[i++]),
            dump_compact(Json::array({"fill", cx - W, bottom - 1, -W, cx + W, bottom - 1, W, "obsidian"})));
        int layers = 0;
        int centres = 0;
        // The air lights are recognised by their block, and the first operation with another block
        // ends the loop.
        for (; ops[i][7] == "light[level=15]"; ++i) {
            const int y = ops[i][2].get<int>();
            EXPECT_EQ((y - bottom - 2) % 6, 0) << c.what;
            if (ops[i][1] == cx && ops[i][3] == 0) {
                ++centres;
                EXPECT_EQ(y % 12, 0) << c.what;
            } else {
                // Counts just one corner light per layer, so the sum is the number of layers and
                // not of lights.
                layers += ops[i][1] == cx - c.R + 2 && ops[i][3] == -c.R + 2;
            }
        }
        // Rounds up the number of steps of 6 from bottom + 2 to below 1008. With bottom 294, (712
        // + 5) / 6 gives 119 layers, from 296 to 1004; with bottom 298 it gives 118, and 1008
        // itself is left out.
        EXPECT_EQ(layers, (1009 - 1 - (bottom + 2) + 5) / 6) << c.what;
        EXPECT_EQ(centres > 0, c.centre_lights) << c.what;
        // The runs: layers rising, so the cell at 500 before the platform at 999.
        int last_y = -1000;
        bool seen_cell = false;
        // The stone at 500 was put after the platform at 999, so rising layers show that emit
        // sorts the cells instead of keeping the order in which they were added.
        for (; ops[i][0] == "fill"; ++i) {
            EXPECT_GE(ops[i][2].get<int>(), last_y) << c.what;
            last_y = ops[i][2].get<int>();
            if (last_y == 500) {
                EXPECT_EQ(dump_compact(ops[i]),
                          dump_compact(Json::array({"fill", cx - 3, 500, 2, cx - 3, 500, 2, "stone"})));
                seen_cell = true;
            }
        }
        EXPECT_TRUE(seen_cell);
        EXPECT_EQ(last_y, 999) << c.what;
        EXPECT_EQ(ops[i][0], "portal") << c.what;
        // The portal is the very last operation, with nothing behind it.
        EXPECT_EQ(i + 1, ops.size()) << c.what;
    }
}

TEST(DropperEmit, RoundingsAndKinds) {
    // The texts fit states / 20 rounded to one decimal. 125 and 135 states give the exact ties
    // 6.25 and 6.75, which go to the even digit: 6.2 and 6.8.
    for (const auto& [states, text] : std::vector<std::pair<int, std::string>>{
             {121, "6.0"}, {123, "6.2"}, {125, "6.2"}, {135, "6.8"}, {140, "7.0"}})
        EXPECT_EQ(dump_compact(emit(portal_level(1, "lavender_peach", 7, 300, states))["seconds"]), text)
            << states;
    // Neither value is an exact tie in binary: the double for 0.4565 lies just above it and the
    // one for 0.1235 just below. Rounding must use the stored value; breaking ties to even on the
    // decimal digits would give 0.456 and 0.124.
    for (const auto& [d, text] :
         std::vector<std::pair<double, std::string>>{{0.4565, "0.457"}, {0.1235, "0.123"}}) {
        Level lv = portal_level(1, "lavender_peach", 7, 300);
        lv.p.d = d;
        EXPECT_EQ(dump_compact(emit(lv)["difficulty"]), text);
    }
    // The real fall, whatever the Params say.
    Level lv = portal_level(1, "lavender_peach", 7, 290);
    // The portal at 290 gives 1000 - 290 = 710, and the 680 in the Params must not show up.
    lv.p.drop = 680;
    EXPECT_EQ(emit(lv)["drop"], 710);
}

TEST(DropperEmit, KeysHashAndKeep) {
    Level lv = portal_level(1, "lavender_peach", 7, 300);
    const Json spec = emit(lv);
    // The concatenated names pin the order of the keys as well as their presence, so the JSON type
    // has to keep insertion order.
    std::string keys;
    for (const auto& [k, v] : spec.items()) keys += k + " ";
    EXPECT_EQ(
        keys,
        "n name palette difficulty center half start start_box portal portal_rgb region kill_y drop floors "
        "seconds ops hash route_check layout obstacles ");
    EXPECT_EQ((LevelSpec{spec, std::nullopt}.keys().size()), 20u);

    // The hash covers the operations only.
    Level renamed = portal_level(1, "lavender_peach", 7, 300);
    renamed.name = "Other";
    renamed.p.R = 7;
    renamed.route.back().x = 3.9;  // the route check changes, the ops do not
    const Json other = emit(renamed);
    EXPECT_NE(other["route_check"], spec["route_check"]);
    EXPECT_EQ(other["hash"], spec["hash"]);
    Level reblocked = portal_level(1, "lavender_peach", 7, 300);
    // Replaces one block of the platform without adding a cell; the changed block name alone must
    // change the hash.
    reblocked.put(0, 999, -7, "stone");
    EXPECT_NE(emit(reblocked)["hash"], spec["hash"]);
    Level repainted = portal_level(1, "sunset_pink", 7, 300);
    EXPECT_NE(emit(repainted)["hash"], spec["hash"]);

    // The Level is moved into the result, so lv must not be read afterwards; comparisons use the
    // spec made earlier. "_level" appears as the 21st entry of keys() but not in the JSON, which
    // stays equal to the one emitted without keeping.
    const LevelSpec kept = emit(std::move(lv), true);
    ASSERT_TRUE(kept.level.has_value());
    EXPECT_EQ(kept.keys().size(), 21u);
    EXPECT_EQ(kept.keys().back(), "_level");
    EXPECT_EQ(kept.level->n, 1);
    EXPECT_EQ(kept.spec, spec);
    Level again = portal_level(1, "lavender_peach", 7, 300);
    EXPECT_FALSE(emit(std::move(again), false).level.has_value());
}

TEST(DropperEmit, OkWithoutEndingInThePortal) {
    // A route that stops above the floor: nothing in its way, but it never enters the opening.
    Level lv = portal_level(1, "lavender_peach", 7, 300);
    // Ten states reach down to a height of about 947.5, far above the floor at 300. At x 4.5 they
    // are also beside the opening, whose columns are -1 to 1. The check thus reports a clear path
    // and an arrival in the portal independently of each other.
    lv.route.resize(10);
    for (State& s : lv.route) s.x = 4.5;
    const Json check = emit(lv)["route_check"];
    EXPECT_TRUE(check["ok"].get<bool>());
    EXPECT_FALSE(check["ends_in_portal"].get<bool>());
}

}  // namespace
}  // namespace ostrel::dropper
