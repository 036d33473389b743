#include "ostrel/dropper/shapes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace ostrel::dropper {
namespace {

const Palette& lavender() { return PALETTES().at("lavender_peach"); }

// The first generator seed from 1 whose shape passes `wanted` (the draws it needs are then known
// from the cells alone).
std::vector<Cell> first_such(const std::function<std::vector<Cell>(py::Random&)>& make,
                             const std::function<bool(const std::vector<Cell>&)>& wanted) {
    for (std::int64_t seed = 1; seed < 20000; ++seed) {
        py::Random rng(seed);
        auto cells = make(rng);
        if (wanted(cells)) return cells;
    }
    ADD_FAILURE() << "no seed gives the wanted shape";
    return {};
}

// A shape from a fresh generator seeded 7936: its size, first and last cells, and the generator's
// next output, which shows that exactly the shape's draws were made.
struct ShapeCase {
    const char* kind;
    std::size_t count;
    Cell first, last;
    std::uint32_t next;
};

void check_shapes(std::initializer_list<ShapeCase> cases,
                  const std::function<std::vector<Cell>(const char*, py::Random&)>& make) {
    for (const auto& c : cases) {
        py::Random rng(7936);
        const auto cells = make(c.kind, rng);
        ASSERT_EQ(cells.size(), c.count) << c.kind;
        EXPECT_EQ(cells.front(), c.first) << c.kind;
        EXPECT_EQ(cells.back(), c.last) << c.kind;
        EXPECT_EQ(rng.next_u32(), c.next) << c.kind;
    }
}

TEST(DropperShapes, ObstaclesOfSeed7936) {
    check_shapes(
        {
            {"beam_x", 15, {-7, 500, 3, "quartz_bricks"}, {7, 500, 3, "quartz_bricks"}, 3467877938u},
            {"beam_z", 15, {-2, 500, -7, "quartz_bricks"}, {-2, 500, 7, "quartz_bricks"}, 1815322676u},
            {"cross", 30, {-7, 500, 3, "quartz_bricks"}, {-2, 500, 7, "quartz_bricks"}, 1815322676u},
            {"block", 28, {-1, 500, -1, "quartz_block"}, {0, 503, 2, "pearlescent_froglight"}, 2266430904u},
            {"ledge", 30, {-7, 500, -7, "magenta_concrete"}, {-6, 500, 7, "magenta_concrete"}, 1878163514u},
            {"hang", 13, {-4, 519, 1, "quartz_block"}, {-4, 516, 1, "pearlescent_froglight"}, 1815322676u},
        },
        [](const char* kind, py::Random& rng) { return obstacle(kind, 500, 7, rng, lavender(), 520); });
    py::Random ledge_rng(7936);
    for (const auto& cell : obstacle("ledge", 500, 7, ledge_rng, lavender(), 520))
        EXPECT_EQ(cell.block, "magenta_concrete");

    py::Random rng(7936);
    EXPECT_THROW(obstacle("spiral", 500, 7, rng, lavender(), 520), std::invalid_argument);
    EXPECT_EQ(rng.outputs(), 0u);
}

TEST(DropperShapes, StructuresOfSeed7936) {
    check_shapes(
        {
            {"L", 31, {-6, 701, 6, "quartz_block"}, {-6, 707, 6, "pearlescent_froglight"}, 1878163514u},
            {"steps", 20, {-7, 701, 7, "quartz_block"}, {-4, 701, 6, "magenta_concrete"}, 1815322676u},
            {"pillar",
             6,
             {-3, 701, 3, "magenta_concrete"},
             {-3, 706, 3, "pearlescent_froglight"},
             1984839103u},
            {"anything",
             6,
             {-3, 701, 3, "magenta_concrete"},
             {-3, 706, 3, "pearlescent_froglight"},
             1984839103u},
        },
        [](const char* kind, py::Random& rng) { return structure(kind, 701, 7, rng, lavender()); });
}

using Columns = std::vector<std::pair<int, int>>;
std::map<std::tuple<int, int, int>, int> positions(const std::vector<Cell>& cells) {
    std::map<std::tuple<int, int, int>, int> seen;
    for (const auto& c : cells) ++seen[{c.x, c.y, c.z}];
    return seen;
}

TEST(DropperShapes, RulesOfTheObstacles) {
    const int R = 7, y = 500, upper = 520;
    auto make = [&](const char* kind) {
        return [=](py::Random& rng) { return obstacle(kind, y, R, rng, lavender(), upper); };
    };

    // A cross of two-thick beams: 4 (2R + 1) cells, the four crossing positions twice.
    const auto cross = first_such(make("cross"), [](const auto& c) { return c.size() == 60; });
    int twice = 0;
    for (const auto& [pos, n] : positions(cross)) twice += n == 2;
    EXPECT_EQ(twice, 4);

    // Beams keep two rows open by each wall; with t = 2 the highest rows are R - 3 and R - 2.
    int highest = -100;
    for (std::int64_t seed = 1; seed < 400; ++seed) {
        py::Random rng(seed);
        const auto beam = obstacle("beam_x", y, R, rng, lavender(), upper);
        for (const auto& c : beam) {
            EXPECT_GE(c.z, -R + 2);
            EXPECT_LE(c.z, R - 2);
        }
        if (beam.size() == 30) highest = std::max(highest, beam.front().z);
    }
    EXPECT_EQ(highest, R - 3);

    // A block may reach the wall column; its top glows where x + z is even, negatives included.
    const auto wall = first_such(make("block"), [&](const auto& c) {
        return std::any_of(c.begin(), c.end(), [&](const Cell& cell) { return cell.x == R; });
    });
    EXPECT_FALSE(wall.empty());
    const auto lit = first_such(make("block"), [](const auto& c) {
        const auto has = [&](int x, int z) {
            return std::any_of(c.begin(), c.end(),
                               [&](const Cell& cell) { return cell.x == x && cell.z == z; });
        };
        return has(-3, 1) && has(-2, 1);
    });
    int top = y;
    for (const auto& c : lit) top = std::max(top, c.y);
    std::set<std::pair<int, int>> glow;
    for (const auto& c : lit)
        if (c.y == top) {
            EXPECT_EQ(c.block, "pearlescent_froglight");
            glow.insert({c.x, c.z});
        }
    EXPECT_TRUE(glow.count({-3, 1}));
    EXPECT_FALSE(glow.count({-2, 1}));

    // Ledges: w = 2 on "n" alone covers the two rows at the wall; "n" and "s" leave the middle
    // open; adjacent sides share their corner once.
    const auto north = first_such(make("ledge"), [&](const auto& c) {
        return c.size() == 30 &&
               std::all_of(c.begin(), c.end(), [&](const Cell& cell) { return cell.z < -R + 2; });
    });
    EXPECT_EQ(north.size(), 30u);
    const auto both = first_such(make("ledge"), [&](const auto& c) {
        return std::any_of(c.begin(), c.end(),
                           [&](const Cell& cell) { return cell.z == -R && cell.x == 0; }) &&
               std::any_of(c.begin(), c.end(), [&](const Cell& cell) { return cell.z == R && cell.x == 0; });
    });
    for (const auto& c : both) EXPECT_TRUE(c.z < -R + 4 || c.z > R - 4) << c.x << " " << c.z;
    const auto corner = first_such(make("ledge"), [&](const auto& c) {
        const auto has = [&](int x, int z) {
            return std::any_of(c.begin(), c.end(),
                               [&](const Cell& cell) { return cell.x == x && cell.z == z; });
        };
        return has(-R, 0) && has(0, -R);  // "w" and "n"
    });
    const auto counts = positions(corner);
    EXPECT_EQ(counts.size(), corner.size());
    const auto w = static_cast<std::size_t>(std::count_if(
        corner.begin(), corner.end(), [&](const Cell& cell) { return cell.x == 0 && cell.z < 0; }));
    EXPECT_EQ(corner.size(), 2 * w * (2 * R + 1) - w * w);

    // A hang of length 3: 4 cells under the floor above, 4 below them, then the glow.
    const auto hang = first_such(make("hang"), [](const auto& c) { return c.size() == 9; });
    std::map<int, int> per_layer;
    for (const auto& c : hang) ++per_layer[c.y];
    EXPECT_EQ(per_layer, (std::map<int, int>{{upper - 3, 1}, {upper - 2, 4}, {upper - 1, 4}}));
    EXPECT_EQ(hang.back().block, "pearlescent_froglight");
}

TEST(DropperShapes, RulesOfTheStructures) {
    const int R = 7, y = 701;
    // An L at corner (-R, -R), off 0: the bend first, then the x arm, then the z arm.
    const auto l = first_such([&](py::Random& rng) { return structure("L", y, R, rng, lavender()); },
                              [&](const auto& c) { return c.front().x == -R && c.front().z == -R; });
    Columns columns;
    for (const auto& c : l)
        if (c.y == y) columns.emplace_back(c.x, c.z);
    EXPECT_EQ(columns, (Columns{{-R, -R}, {-R + 1, -R}, {-R + 2, -R}, {-R, -R + 1}, {-R, -R + 2}}));

    // Every structure stays inside the interior.
    for (std::int64_t seed = 1; seed < 300; ++seed)
        for (const char* kind : {"L", "steps", "pillar"}) {
            py::Random rng(seed);
            for (const auto& c : structure(kind, y, R, rng, lavender())) {
                EXPECT_LE(std::abs(c.x), R) << kind << " " << seed;
                EXPECT_LE(std::abs(c.z), R) << kind << " " << seed;
            }
        }
}

}  // namespace
}  // namespace ostrel::dropper
