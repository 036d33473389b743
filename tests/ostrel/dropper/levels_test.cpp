/*
 * Tests the finished level tables at three depths: the windmill finale joined from two shafts, the
 * files that world::prepare writes, and both variants against a stored golden file. The finale
 * tests design each shaft alone with design_spinner_part, then compare the joined level from
 * levels() with the two results piece by piece. The end-to-end test reads the written JSON back
 * and walks the operations of each Classic level in order. Designs are seeded by level, so the
 * same input must give the same bytes, and one test replays the draws with a second generator,
 * which makes the order of draws part of what is tested.
 */
#include "ostrel/dropper/levels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "ostrel/dropper/hash.hpp"
#include "ostrel/dropper/params.hpp"
#include "ostrel/dropper/spinner.hpp"
#include "ostrel/dropper/world.hpp"
#include "temp_root.hpp"

namespace ostrel::dropper {
namespace {

namespace fs = std::filesystem;
using Dict = py::Value::Dict;
using List = py::Value::List;

const fs::path LEVELS_GOLDEN =
    fs::path(OSTREL_SOURCE_DIR) / "tests" / "data" / "dropper" / "levels_golden.json";

// The layers come in layout order, from the top down, and the last entry is the portal floor: the
// finale's list ends in 665, the same layer its portal operation has.
std::vector<int> floor_layers(const Json& spec) {
    std::vector<int> out;
    for (const Json& f : spec["layout"]) out.push_back(f["y"].get<int>());
    return out;
}

// A portal operation is the tag followed by two corners, x y z x y z, so op[2] is the layer of the
// first corner. The joined finale has two such operations, one for each shaft.
std::vector<int> portal_layers(const Json& ops) {
    std::vector<int> out;
    for (const Json& op : ops)
        if (op[0] == "portal") out.push_back(op[2].get<int>());
    return out;
}

TEST(DropperFinale, TwoShaftsAsOneLevel) {
    const std::vector<Json> only = levels(std::vector<int>{100}, "dropper_short");
    ASSERT_EQ(only.size(), 1u);
    const Json& fin = only[0];
    EXPECT_EQ(fin["name"], "Grand Finale: Windmills");
    // Six ordinary floors 46 apart, 965 down to 735. The windmill hangs 30 below the last of them,
    // at 705, and the portal 40 below the windmill, at 665.
    EXPECT_EQ(floor_layers(fin), (std::vector<int>{965, 919, 873, 827, 781, 735, 665}));
    EXPECT_EQ(dump_compact(fin["spinners"]),
              R"([{"x":6400,"y":705,"z":0,"r":9,"len":13,"arms":6,"width":3,"speed":4,"dir":1,"phase":0,)"
              R"("block":"gold_block","hub":"ochre_froglight"}])");

    // Each part is a pair of the number of ordinary floors and the list of windmills, here 6
    // floors with one windmill and 4 floors with three.
    const auto& parts = SHORT_FINALE().as_tuple();
    const Json one =
        design_spinner_part(100, "finale", 9, 6, parts[0].as_tuple()[1], "Grand Finale: Windmills (part 1)");
    // The second shaft is designed as level 101, one past the end of the plan, so it gets its own
    // column of the world: its centre is at x = 64 * 101 = 6464, beside the first shaft at 6400.
    const Json two =
        design_spinner_part(101, "finale", 9, 4, parts[1].as_tuple()[1], "Grand Finale: Windmills (part 2)");
    EXPECT_EQ(floor_layers(two), (std::vector<int>{965, 919, 873, 827, 765, 701, 629}));
    std::vector<int> ys, speeds, dirs, phases;
    for (const Json& m : two["spinners"]) {
        EXPECT_EQ(m["x"], 6464);
        ys.push_back(m["y"].get<int>());
        speeds.push_back(m["speed"].get<int>());
        dirs.push_back(m["dir"].get<int>());
        phases.push_back(m["phase"].get<int>());
    }
    // The first windmill is at 827 - 30 = 797, and the gaps of 64 give 733 and 669. The floors
    // asked for by floor_before lie halfway, 797 - 32 = 765 and 733 - 32 = 701, and the portal at
    // 669 - 40 = 629.
    EXPECT_EQ(ys, (std::vector<int>{797, 733, 669}));
    EXPECT_EQ(speeds, (std::vector<int>{5, 4, 3}));
    EXPECT_EQ(dirs, (std::vector<int>{1, -1, 1}));
    EXPECT_EQ(phases, (std::vector<int>{0, 45, 35}));

    // Key order is compared as well as the names, because it shows in the written file. part2 has
    // no operations of its own: they are in the level's single "ops" list.
    std::string keys;
    for (const auto& [k, v] : fin["part2"].items()) keys += k + " ";
    EXPECT_EQ(keys, "start start_box portal region kill_y half portal_rgb spinners ");
    EXPECT_EQ(fin["part2"]["spinners"], two["spinners"]);
    EXPECT_EQ(fin["part2"]["start"], two["start"]);
    EXPECT_EQ(fin.items().begin().key(), "n");
    std::string order;
    for (const auto& [k, v] : fin.items()) order += k + " ";
    EXPECT_EQ(
        order,
        "n name palette difficulty center half start start_box portal portal_rgb region kill_y drop floors "
        "seconds ops hash route_check layout obstacles spinners part2 ");

    // The operations are joined, part 1's before part 2's, with nothing added or dropped between
    // them. ASSERT guards the first and last elements read below.
    ASSERT_EQ(fin["ops"].size(), one["ops"].size() + two["ops"].size());
    EXPECT_EQ(fin["ops"][0], one["ops"][0]);
    EXPECT_EQ(fin["ops"].back(), two["ops"].back());
    EXPECT_EQ(portal_layers(fin["ops"]), (std::vector<int>{665, 629}));
    EXPECT_EQ(fin["drop"], one["drop"].get<int>() + two["drop"].get<int>());
    // The sum is rounded again to one decimal, since adding two decimal fractions as doubles can
    // leave a tail: 0.1 + 0.2 is 0.30000000000000004.
    EXPECT_EQ(fin["seconds"].get<double>(),
              py::round_half_even(one["seconds"].get<double>() + two["seconds"].get<double>(), 1));
    EXPECT_EQ(dump_compact(fin["route_check"]["part1"]), dump_compact(one["route_check"]));
    EXPECT_EQ(dump_compact(fin["route_check"]["part2"]), dump_compact(two["route_check"]));
    EXPECT_TRUE(fin["route_check"]["ok"].get<bool>());
    // The finale hashes operations, windmills and part2 together, in this order. An ordinary level
    // hashes its operations alone.
    EXPECT_EQ(fin["hash"], design_hash(Json::array({fin["ops"], fin["spinners"], fin["part2"]})));

    // The hash follows part 2's values and the windmills, not part 1's other keys.
    EXPECT_EQ(windmill_finale(100, "Another Name")["hash"], fin["hash"]);
    // These are copies, so the shared SHORT_FINALE value stays as it was for the other tests. A
    // Dict is a sequence of pairs, and entry 0 of the first windmill is its "speed".
    List second = parts[1].as_tuple()[1].as_list();
    Dict faster = second[0].as_dict();
    faster[0].second = 6;  // speed 5 -> 6
    second[0] = py::Value(faster);
    const py::Value changed = py::Value::tuple({parts[0], py::Value::tuple({4, second})});
    EXPECT_NE(windmill_finale(100, "Grand Finale: Windmills", changed)["hash"], fin["hash"]);
}

// Taking a Dict by value lets the tests below write a windmill as a plain braced list of settings.
py::Value mill(Dict d) { return py::Value(std::move(d)); }

TEST(DropperFinale, SpinnerPartEdgeCases) {
    // No windmills and one ordinary floor: floor and portal aim at `out`, 40 apart.
    const Json plain = design_spinner_part(7, "finale", 9, 1, py::Value(List{}), "plain");
    EXPECT_EQ(floor_layers(plain), (std::vector<int>{965, 925}));
    EXPECT_TRUE(plain["spinners"].empty());
    // Replays the generator for level 7, seed 7 * 7919 + 23 = 55456. Four uniform draws come
    // before the angle of `out`, so they must be consumed first; one draw more or less would give
    // another angle.
    py::Random twin(7 * 7919 + 23);
    for (int i = 0; i < 4; ++i) twin.uniform(-6, 5);
    const double side = twin.uniform(0, 2 * std::numbers::pi);
    // The limits are not symmetric: 5.5 * cos(side) stays between -5.5 and 5.5, so in practice the
    // upper limit is the one that cuts, for example 5.5 to 5.
    auto clamp = [](double v) { return std::max(-6.0, std::min(5.0, v)); };
    const double ox = clamp(5.5 * std::cos(side));
    const double oz = clamp(5.5 * std::sin(side));
    // Both openings on the way to `out`: the first one (34 blocks below the start, too short a
    // fall to get there) nearer to it than the start, the portal's on it.
    auto off = [&](const Json& f) {
        // The hole is stored as its low corner and its size, so the centre is the corner plus half
        // the size. Dividing by 2.0 keeps the half block of odd sizes: corner -2 with size 3 gives
        // -0.5.
        const double cx = f["hole"][0].get<int>() + f["hole"][2].get<int>() / 2.0;
        const double cz = f["hole"][1].get<int>() + f["hole"][2].get<int>() / 2.0;
        return std::hypot(cx - ox, cz - oz);
    };
    // The start lies at x 0.5 and z -9 + 3 + 0.31 = -5.69, relative to the shaft's centre.
    EXPECT_LT(off(plain["layout"][0]), std::hypot(0.5 - ox, (-9 + 3 + 0.31) - oz));
    EXPECT_LT(off(plain["layout"][1]), 1.5);

    // floor_before on the first windmill lays no floor; an odd gap puts the floor (gap - 1) / 2 down;
    // a fractional gap is cut.
    const Json odd =
        design_spinner_part(7, "finale", 9, 2,
                            py::Value(List{mill({{"speed", 3}, {"floor_before", true}}),
                                           mill({{"speed", 2}, {"gap", 35}, {"floor_before", 1}}),
                                           mill({{"speed", 2.5}, {"gap", 40.9}, {"width", 5}})}),
                            "odd");
    // Floors 965, 919; windmills 889, 854 (floor 889 - 17 = 872), 814; portal 774.
    EXPECT_EQ(floor_layers(odd), (std::vector<int>{965, 919, 872, 774}));
    std::vector<int> ys;
    for (const Json& m : odd["spinners"]) ys.push_back(m["y"].get<int>());
    // 919 - 30 = 889, then 889 - 35 = 854, and 854 - 40 = 814, as the gap of 40.9 counts as 40.
    EXPECT_EQ(ys, (std::vector<int>{889, 854, 814}));
    // Settings left out take defaults, here 4 arms, direction 1 and phase 0. The gap is cut to a
    // whole number but the speed is not: 2.5 stays 2.5. The centre is x = 64 * 7 = 448.
    EXPECT_EQ(dump_compact(odd["spinners"][2]),
              R"({"x":448,"y":814,"z":0,"r":9,"len":13,"arms":4,"width":5,"speed":2.5,"dir":1,"phase":0,)"
              R"("block":"gold_block","hub":"ochre_froglight"})");
    for (const Json& f : odd["layout"]) {
        const int size = f["hole"][2].get<int>();
        // The cells of an opening run from the corner to corner + size - 1 and must stay within -9
        // to 9. With size 4 the highest corner is 6, whose last cell is 9.
        EXPECT_TRUE(-9 <= f["hole"][0].get<int>() && f["hole"][0].get<int>() <= 9 - size + 1);
        EXPECT_TRUE(-9 <= f["hole"][1].get<int>() && f["hole"][1].get<int>() <= 9 - size + 1);
    }
    // The same arguments give an equal design, so no generator state is carried from one call to
    // the next.
    EXPECT_EQ(odd, design_spinner_part(7, "finale", 9, 2,
                                       py::Value(List{mill({{"speed", 3}, {"floor_before", true}}),
                                                      mill({{"speed", 2}, {"gap", 35}, {"floor_before", 1}}),
                                                      mill({{"speed", 2.5}, {"gap", 40.9}, {"width", 5}})}),
                                       "odd"));

    // "speed" has no default, unlike the direction, the arms and the phase.
    EXPECT_THROW(design_spinner_part(7, "finale", 9, 1, py::Value(List{mill({{"dir", 1}})}), "no speed"),
                 std::out_of_range);
}

TEST(DropperLevels, Selection) {
    // The wanted numbers act as a set: duplicates collapse and the result follows the plan's
    // order, not the caller's.
    const auto picked = levels(std::vector<int>{5, 3, 5});
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0]["n"], 3);
    EXPECT_EQ(picked[1]["n"], 5);
    // Numbers outside 1 to 100 select nothing and are not an error.
    EXPECT_TRUE(levels(std::vector<int>{0}).empty());
    EXPECT_TRUE(levels(std::vector<int>{101}).empty());
    EXPECT_EQ(picked[0]["name"], "Sunset Pink & Orange");

    // A plan entry's "windmills" makes the finale only when true in Python's sense; missing,
    // false or empty ones are designed by `design`.
    EXPECT_TRUE(truthy(SHORT_FINALE()));
    for (const py::Value& empty : {py::Value(), py::Value(false), py::Value(0), py::Value(List{}),
                                   py::Value::tuple({}), py::Value(Dict{}), py::Value("")})
        EXPECT_FALSE(truthy(empty)) << py::repr(empty);
    EXPECT_TRUE(truthy(py::Value(1)));
}

class DropperPlayed : public ostrel::testing::RootTest {};

// What the plugin is handed for one level of the Classic map, read back from the world.
void check_level_object(const Json& lv, int n) {
    SCOPED_TRACE("level " + std::to_string(n));
    const Json& ops = lv["ops"];
    EXPECT_EQ(lv["n"], n);
    EXPECT_EQ(design_hash(ops), lv["hash"]);
    // Level n is centred on x = 64 * n and z = 0. R is the last interior coordinate on each side
    // and W = R + 1 is the line of the walls.
    const int cx = 64 * n;
    const int R = lv["half"].get<int>();
    const int W = R + 1;
    EXPECT_EQ(dump_compact(lv["start"]), dump_compact(Json::array({cx, 1000, -R + 1, 0, 55})));
    EXPECT_EQ(dump_compact(lv["start_box"]),
              dump_compact(Json::array({cx - 1, 999, -R, cx + 1, 1003, -R + 2})));
    // B lies 6 layers below the portal and is the base for the other heights. The region is a low
    // corner followed by sizes: from B - 2 with height 1013 - B it reaches 1011, whatever B is.
    const int B = lv["portal"][1].get<int>() - 6;
    EXPECT_EQ(dump_compact(lv["region"]),
              dump_compact(Json::array({cx - W, B - 2, -W, 2 * W, 1013 - B, 2 * W})));
    EXPECT_EQ(lv["kill_y"], B - 1);
    // One index walks the whole list, and each block below starts where the one before stopped, so
    // this also fixes the order of the groups of operations.
    std::size_t i = 0;
    for (; i < 4; ++i) EXPECT_EQ(ops[i][0], "wall");
    // Twelve operations whose two ends share x and z, which makes each a single upright column
    // ending at layer 1008.
    for (; i < 16; ++i)
        EXPECT_EQ(ops[i][1] == ops[i][4] && ops[i][3] == ops[i][6] && ops[i][5] == 1008, true);
    EXPECT_EQ(ops[i][2], 1009);
    EXPECT_EQ(ops[i][5], 1009);
    ++i;
    // The remaining operations on layer 1009 form a square grid, 25 of them for R = 7 and 36 for
    // the wider finale.
    std::vector<int> xs;
    for (; ops[i][2] == 1009; ++i) xs.push_back(ops[i][1].get<int>() - cx);
    const std::size_t side = R == 7 ? 5 : 6;
    EXPECT_EQ(xs.size(), side * side);
    EXPECT_EQ(xs.front(), -R + 1);
    EXPECT_EQ(ops[i][7], "obsidian");
    EXPECT_EQ(ops[i++][2], B - 1);
    // Skips the lights without counting them, as their number is not fixed here.
    for (; ops[i][7] == "light[level=15]"; ++i) {
    }
    // Starts below any layer in use so that the first fill passes. The fills must come from the
    // bottom up, and several may begin on the same layer.
    int y = -10000;
    for (; ops[i][0] == "fill"; ++i) {
        EXPECT_GE(ops[i][2].get<int>(), y);
        y = ops[i][2].get<int>();
    }
    EXPECT_EQ(ops[i][0], "portal");
    EXPECT_EQ(i + 1, ops.size());
    // A copy, because the tag has to be removed before the six coordinates can be compared with
    // the level's "portal" box.
    Json box = ops[i];
    box.erase(box.begin());
    EXPECT_EQ(box, lv["portal"]);
}

TEST_F(DropperPlayed, PrepareBothVariantsEndToEnd) {
    const fs::path server = root() / "parkour_server";
    const fs::path world = server / "dropper";
    EXPECT_EQ(world::prepare(world),
              "Dropper: 100 levels designed; the server builds them on its first start (about a minute).");
    const std::string bytes = ostrel::testing::read_file(world / "dropper_levels.json");
    const Json table = parse_json(bytes);
    const Json& lvls = table["levels"];
    // ASSERT, since the loop below indexes all 100 entries.
    ASSERT_EQ(lvls.size(), 100u);
    for (int n = 1; n <= 100; ++n) check_level_object(lvls[static_cast<std::size_t>(n - 1)], n);
    EXPECT_EQ(lvls[0]["half"], 7);
    EXPECT_EQ(dump_compact(lvls[99]["start"]), "[6400,1000,-8,0,55]");
    EXPECT_EQ(lvls[99]["half"], 9);
    const int B = lvls[0]["portal"][1].get<int>() - 6;
    EXPECT_EQ(dump_compact(lvls[0]["ops"][0]),
              dump_compact(Json::array({"wall", 56, B, -8, 72, 1009, -8, "checker", 2, "purple_wool",
                                        "white_terracotta", "quartz_bricks"})));
    EXPECT_EQ(lvls[0]["ops"][4][7], "sea_lantern");
    EXPECT_EQ(lvls[0]["palette"], "Lavender & Peach");
    EXPECT_EQ(lvls[3]["palette"], "Emerald & Gold");
    EXPECT_EQ(lvls[98]["palette"], "Lemon & Grape");
    EXPECT_EQ(lvls[99]["palette"], "Grand Finale: Royal Gold");
    // The second file repeats the start positions by index, so entry 1 is level 2: x = 128 and z =
    // -7 + 1 = -6.
    const Json starts = parse_json(ostrel::testing::read_file(world / "velmora_levels.json"))["starts"];
    EXPECT_EQ(dump_compact(starts[1]), "[128,1000,-6,0,55]");

    // Designed again from nothing: the same bytes.
    fs::remove(world / "dropper_levels.json");
    fs::remove(world / "velmora_levels.json");
    world::prepare(world);
    EXPECT_EQ(ostrel::testing::read_file(world / "dropper_levels.json"), bytes);

    const fs::path short_world = server / "dropper_short";
    // rfind with position 0 tests only the beginning of the text, so the rest of the message is
    // left open.
    EXPECT_EQ(world::prepare(short_world, "dropper_short").rfind("Dropper Short: 100 levels designed", 0),
              0u);
    const Json st = parse_json(ostrel::testing::read_file(short_world / "dropper_levels.json"));
    const Json& fin = st["levels"][99];
    EXPECT_EQ(fin["name"], "Grand Finale: Windmills");
    EXPECT_EQ(portal_layers(fin["ops"]), (std::vector<int>{665, 629}));
    EXPECT_TRUE(fin.contains("part2"));
    EXPECT_TRUE(fin.contains("spinners"));
    EXPECT_EQ(design_hash(Json::array({fin["ops"], fin["spinners"], fin["part2"]})), fin["hash"]);
    // The first 99 levels hash their operations alone; only the windmill finale adds its other two
    // parts.
    for (std::size_t i = 0; i < 99; ++i)
        EXPECT_EQ(design_hash(st["levels"][i]["ops"]), st["levels"][i]["hash"]);
}

// Reduces each level to the values worth storing. The hash stands in for the long list of
// operations, and of the obstacles only the number is kept.
Json golden_rows() {
    Json rows = Json::array();
    for (const char* variant : {"dropper", "dropper_short"}) {
        for (const Json& spec : levels(std::nullopt, variant)) {
            Json row = Json::object();
            row["variant"] = variant;
            for (const char* key : {"n", "name", "hash", "floors", "drop", "seconds", "route_check"})
                row[key] = spec.at(key);
            row["notes"] = spec.at("obstacles").size();
            // Just the windmill finale has these keys, so its row is longer than the others.
            if (spec.contains("part2")) {
                row["spinners"] = spec["spinners"];
                row["part2"] = spec["part2"];
            }
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

TEST(DropperLevels, GoldenBothVariants) {
    const Json rows = golden_rows();
    // With this variable set, the run stores the present output as the new reference and is
    // reported as skipped, not passed, because nothing was compared.
    if (std::getenv("OSTREL_WRITE_DROPPER_GOLDEN")) {
        std::ofstream(LEVELS_GOLDEN, std::ios::binary) << dump_indented(rows, 1) << "\n";
        GTEST_SKIP() << "wrote " << LEVELS_GOLDEN;
    }
    const Json golden = parse_json(ostrel::testing::read_file(LEVELS_GOLDEN));
    ASSERT_EQ(golden.size(), 200u);
    ASSERT_EQ(rows.size(), 200u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The loop goes over the golden row's keys, so a key that exists only in the new row would
        // go unseen. The size check after it catches that.
        for (const auto& [key, value] : golden[i].items())
            EXPECT_EQ(dump_compact(rows[i][key]), dump_compact(value))
                << golden[i]["variant"] << " level " << golden[i]["n"] << ": " << key;
        EXPECT_EQ(rows[i].size(), golden[i].size()) << golden[i]["variant"] << " level " << golden[i]["n"];
    }
}

}  // namespace
}  // namespace ostrel::dropper
