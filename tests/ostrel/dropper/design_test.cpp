/*
 * Designs ten fixed levels, checks properties that hold whatever their numbers are, and compares
 * chosen spec fields with a stored JSON table. Each call passes through run, which notes the seed
 * of the attempt that succeeded, then check_level, then golden_row. Rows are matched to the table
 * by position, so the order of golden_calls is part of the stored data. The remaining tests pin
 * the sequence of retry seeds, which errors lead to a retry, and the default level name.
 */
#include "ostrel/dropper/design.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ostrel/dropper/hash.hpp"
#include "ostrel/dropper/levels.hpp"
#include "ostrel/dropper/params.hpp"
#include "temp_root.hpp"

namespace ostrel::dropper {
namespace {

namespace fs = std::filesystem;

const fs::path DESIGN_GOLDEN = fs::path(OSTREL_SOURCE_DIR) / "tests" / "data" / "dropper" / "design_golden.json";

// Arguments of one design() call; id only labels its golden row and its failure messages. Without
// a seed, design derives one from n.
struct Call {
    std::string id;
    int n;
    std::string pal;
    Params p;
    std::optional<std::int64_t> seed;
};

// Level numbers count from 1, so n must lie between 1 and the list's size; the index is not
// checked.
LevelEntry plan_entry(std::string_view variant, int n) {
    return level_list(variant)[static_cast<std::size_t>(n - 1)];
}

Call plan_call(std::string id, std::string_view variant, int n,
               std::optional<std::int64_t> seed = std::nullopt) {
    const LevelEntry e = plan_entry(variant, n);
    return Call{std::move(id), n, e.pal, params_for(e.d, e.drop, e.extra), seed};
}

// About ten fixed calls: the plan's first levels, the Classic finale's settings, a tight end, a
// level that needs its second seed, and explicit seeds.
std::vector<Call> golden_calls() {
    return {
        plan_call("classic 1 (d 0.12, drop 680)", "dropper", 1),
        plan_call("classic 2 (d 0.45, drop 900)", "dropper", 2),
        plan_call("classic 100 (R 9, obstacles (3, 4), decor 1.0, drop 1850)", "dropper", 100),
        plan_call("short 2 (tight_end, drop 300)", "dropper_short", 2),
        plan_call("short 40 (tight_end)", "dropper_short", 40),
        plan_call("classic 26 (second seed)", "dropper", 26),
        plan_call("classic 50", "dropper", 50),
        plan_call("classic 5, seed 12345", "dropper", 5, 12345),
        plan_call("classic 77, seed 987654321", "dropper", 77, 987654321),
        plan_call("short 99", "dropper_short", 99),
    };
}

struct Designed {
    LevelSpec spec;
    std::int64_t seed;  // of the attempt that succeeded
};

Designed run(const Call& c) {
    std::int64_t last = 0;
    // The callback fires once per attempt, so after a retry the later seed overwrites the earlier
    // one and the successful seed remains. Passing true keeps the Level inside the result, which
    // check_level needs to inspect route and floors.
    LevelSpec spec = design(c.n, c.pal, c.p, "", c.seed, true, [&](std::int64_t s) { last = s; });
    return {std::move(spec), last};
}

// The operations are not stored themselves: their hash stands for them, while the other fields
// help to locate a difference. A key missing from the spec throws through at().
Json golden_row(const Call& c, const Designed& d) {
    Json row = Json::object();
    row["call"] = c.id;
    row["seed"] = d.seed;
    for (const char* key : {"hash", "floors", "drop", "seconds", "route_check", "layout", "obstacles"})
        row[key] = d.spec.spec.at(key);
    return row;
}

// What every designed level must show, whatever its numbers.
void check_level(const Call& c, const Designed& d) {
    SCOPED_TRACE(c.id);
    const Json& spec = d.spec.spec;
    ASSERT_TRUE(d.spec.level.has_value());
    const Level& lv = *d.spec.level;
    const State& first = lv.route.front();
    EXPECT_EQ(first.vx, 0.0);
    EXPECT_EQ(first.vy, 0.0);
    EXPECT_EQ(first.vz, 0.16);
    EXPECT_EQ(first.y, 1000.0);
    // Two equal neighbouring states would mean that the fall stood still, or that one state was
    // recorded twice where parts of the route join.
    for (std::size_t i = 1; i < lv.route.size(); ++i) {
        const State& a = lv.route[i - 1];
        const State& b = lv.route[i];
        EXPECT_FALSE(a.x == b.x && a.y == b.y && a.z == b.z && a.vx == b.vx && a.vy == b.vy && a.vz == b.vz)
            << "state " << i << " repeats";
    }
    ASSERT_FALSE(lv.floors.empty());
    for (std::size_t i = 1; i < lv.floors.size(); ++i) EXPECT_LT(lv.floors[i].y, lv.floors[i - 1].y);
    for (std::size_t i = 0; i < lv.floors.size(); ++i)
        EXPECT_EQ(lv.floors[i].last, i + 1 == lv.floors.size());
    EXPECT_EQ(lv.floors.back().hole.size, c.p.portal);
    // The first floor 26 to 32 below the platform, plus a multiple of 6 after retries.
    const int below = (TOP_Y - 1) - lv.floors.front().y;
    EXPECT_TRUE(below >= 26 && below <= 32 + 90) << below;
    const int portal_y = lv.floors.back().y;
    // With a tight end the portal's height follows from the last gap rather than from the drop, so
    // only that gap's upper bound is checked. The size assertion comes first because the index
    // size() - 2 would wrap on a single floor.
    if (c.p.tight_end) {
        ASSERT_GE(lv.floors.size(), 2u);
        EXPECT_LE(lv.floors[lv.floors.size() - 2].y - portal_y, c.p.gaps.second);
    } else {
        // Otherwise the portal lies at TOP_Y - drop or a multiple of 6 lower, at most 90. For a
        // drop of 680 that allows 320, 314 and so on down to 230.
        const int lower = (TOP_Y - c.p.drop) - portal_y;
        EXPECT_TRUE(lower >= 0 && lower % 6 == 0 && lower <= 90) << lower;
    }
    EXPECT_EQ(spec["hash"], design_hash(spec["ops"]));
    EXPECT_TRUE(spec["route_check"]["ok"].get<bool>());
}

TEST(DropperDesign, GoldenTable) {
    const auto calls = golden_calls();
    Json rows = Json::array();
    for (const Call& c : calls) {
        const Designed d = run(c);
        check_level(c, d);
        rows.push_back(golden_row(c, d));
    }
    // When the variable is set, to whatever value, the run rewrites the table and ends as skipped,
    // so it never compares the rows with what it has just written. Binary mode keeps the line
    // endings the same on each platform.
    if (std::getenv("OSTREL_WRITE_DROPPER_GOLDEN")) {
        std::ofstream(DESIGN_GOLDEN, std::ios::binary) << dump_indented(rows, 1) << "\n";
        GTEST_SKIP() << "wrote " << DESIGN_GOLDEN;
    }
    const Json golden = parse_json(ostrel::testing::read_file(DESIGN_GOLDEN));
    // Must be fatal: the loop below indexes both arrays with the same i.
    ASSERT_EQ(golden.size(), rows.size());
    // Values are compared as text, which is stricter than comparing JSON numbers: 6 and 6.0 are
    // equal as numbers but differ here.
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (const auto& [key, value] : golden[i].items())
            EXPECT_EQ(dump_compact(rows[i][key]), dump_compact(value)) << golden[i]["call"] << ": " << key;

    // The same call twice gives the same spec.
    EXPECT_EQ(run(calls[0]).spec.spec, run(calls[0]).spec.spec);
}

TEST(DropperDesign, SeedsAndFailures) {
    const Params p = params_for(0.3, 700);
    std::vector<std::int64_t> seeds;
    design(7, "candy", p, "", std::nullopt, false, [&](std::int64_t s) { seeds.push_back(s); });
    ASSERT_EQ(seeds.size(), 1u);
    // The default first seed is 7919 * n + 17, here 55450; a single entry shows that the first
    // attempt succeeded.
    EXPECT_EQ(seeds[0], 7919 * 7 + 17);

    // Openings no route can pass with a margin of 5.0: every attempt fails.
    Params impossible = p;
    impossible.hole_margin = 5.0;
    try {
        // One attempt with a given seed reports its own dead end. design() catches that error,
        // tries further seeds and finally throws a different message, checked below.
        _design(7, "candy", impossible, "", 1, false);
        FAIL() << "no error";
    } catch (const DesignError& e) {
        EXPECT_STREQ(e.what(), "level 7: no reachable opening found");
    }
    seeds.clear();
    try {
        design(7, "candy", impossible, "", std::nullopt, false, [&](std::int64_t s) { seeds.push_back(s); });
        FAIL() << "no error";
    } catch (const DesignError& e) {
        EXPECT_STREQ(e.what(), "level 7: no possible layout found");
    }
    // Twelve attempts, each seed 104729 above the one before: from 55450 up to 1207469.
    ASSERT_EQ(seeds.size(), 12u);
    for (std::size_t i = 0; i < seeds.size(); ++i)
        EXPECT_EQ(seeds[i], 7919 * 7 + 17 + 104729 * std::int64_t(i));
    seeds.clear();
    EXPECT_THROW(design(7, "candy", impossible, "", 500, false, [&](std::int64_t s) { seeds.push_back(s); }),
                 DesignError);
    // An explicit seed replaces only the starting point; the step and the number of attempts stay
    // the same.
    EXPECT_EQ(seeds.front(), 500);
    EXPECT_EQ(seeds.back(), 500 + 11 * 104729);

    // Classic level 26 dead-ends with its first seed: design gives what the second seed gives.
    const LevelEntry e = plan_entry("dropper", 26);
    const Params p26 = params_for(e.d, e.drop, e.extra);
    // The first seed is 205911 and the second 310640. Equal specs show that nothing from the
    // failed attempt leaks into the next one.
    EXPECT_THROW(_design(26, e.pal, p26, e.name, 7919 * 26 + 17, false), DesignError);
    EXPECT_EQ(design(26, e.pal, p26, e.name).spec,
              _design(26, e.pal, p26, e.name, 7919 * 26 + 17 + 104729, false).spec);

    // Not a dead end: no retry.
    seeds.clear();
    // Only a DesignError leads to another seed. The unknown palette's std::out_of_range leaves
    // design() at once, after the callback has already reported the first seed.
    EXPECT_THROW(
        design(7, "no_such_palette", p, "", std::nullopt, false, [&](std::int64_t s) { seeds.push_back(s); }),
        std::out_of_range);
    EXPECT_EQ(seeds.size(), 1u);
}

TEST(DropperDesign, Names) {
    const Params p = params_for(0.3, 700);
    // An empty name falls back to "Level " and the number; a given name is used unchanged.
    EXPECT_EQ(design(7, "candy", p).spec["name"], "Level 7");
    EXPECT_EQ(design(7, "candy", p, "Bubblegum").spec["name"], "Bubblegum");
}

}  // namespace
}  // namespace ostrel::dropper
