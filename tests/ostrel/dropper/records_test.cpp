/*
 * Pins down the palette table, the default values of the records and the ordering rules of a
 * level's block store. The palette tests read the shared table returned by PALETTES() and compare
 * whole palettes as tuples. The store test fills a Level through put and clear, then reads it back
 * in the store's own order, so a change of order fails just as a wrong block does.
 */
#include "ostrel/dropper/records.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace ostrel::dropper {
namespace {

// The order here is the order of the expected tuples below, so a field moved or added here has to
// be moved or added in both of them.
auto fields(const Palette& p) {
    return std::make_tuple(p.name, p.a, p.b, p.accent, p.floor, p.floor2, p.planks, p.log, p.light, p.portal,
                           p.pattern, p.cell, p.band, p.struct_, p.struct2, p.glow);
}

TEST(DropperPalettes, TableOrderAndInvariants) {
    // Expected iteration order, which is not alphabetical: a table that sorted its keys would
    // fail.
    const std::vector<std::string> keys{
        "lavender_peach",  "turquoise_coral", "sunset_pink",    "emerald_gold", "midnight_violet",
        "burgundy_rose",   "sky_snow",        "lime_teal",      "candy",        "lemon_grape",
        "ocean_sand",      "cherry_cream",    "tangerine_navy", "mint_rose",    "royal_gold",
        "violet_lavender", "aqua_coral",      "forest_cream",   "flamingo_sky", "sunflower_sky",
        "coral_peach",     "lavender_blush",  "finale"};
    std::vector<std::string> got;
    for (const auto& [key, pal] : PALETTES()) {
        got.push_back(key);
        EXPECT_EQ(pal.accent, pal.log) << key;
        // Holds in both directions: a "checker" palette has an empty band, and any other pattern
        // must name one.
        EXPECT_EQ(pal.band.empty(), pal.pattern == "checker") << key;
        // Compares addresses, so lookup and iteration must reach the same stored object, and
        // repeated calls of PALETTES() must return the same table.
        EXPECT_EQ(&PALETTES().at(key), &pal);
    }
    EXPECT_EQ(got, keys);

    EXPECT_EQ(fields(PALETTES().at("lavender_peach")),
              std::make_tuple(std::string("Lavender & Peach"), "purple_wool", "white_terracotta",
                              "quartz_bricks", "smooth_quartz", "pink_concrete", "oak_planks",
                              "quartz_bricks", "sea_lantern", "#C49BFF", "checker", 2, "", "quartz_block",
                              "magenta_concrete", "pearlescent_froglight"));
    EXPECT_EQ(fields(PALETTES().at("finale")),
              std::make_tuple(std::string("Grand Finale: Royal Gold"), "purple_concrete", "yellow_concrete",
                              "gold_block", "white_concrete", "magenta_concrete", "dark_oak_planks",
                              "gold_block", "ochre_froglight", "#FFD700", "band", 2, "gold_block",
                              "gold_block", "light_blue_concrete", "ochre_froglight"));

    try {
        PALETTES().at("nope");
        // FAIL returns from the test, so the contains check below is not reached if nothing is
        // thrown.
        FAIL() << "no error for a missing key";
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("nope"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(PALETTES().contains("nope"));
}

TEST(DropperPalettes, MakersDefaults) {
    // _p's own cell default is 2; the record's is 3.
    const Palette made = _p("T", "a", "b", "frame", "fl", "fl2", "pl", "li", "#000000", "s", "s2", "g");
    // The single argument "frame" must end up in both accent and log, which is how the maker keeps
    // the accent == log rule of the table.
    EXPECT_EQ(std::make_tuple(made.accent, made.log, made.pattern, made.cell, made.band, made.struct_),
              std::make_tuple("frame", "frame", "checker", 2, "", "s"));
    // Designated initializers must follow the declaration order of the fields; those left out
    // after log take the defaults checked next.
    const Palette direct{.name = "T",
                         .a = "a",
                         .b = "b",
                         .accent = "x",
                         .floor = "f",
                         .floor2 = "f2",
                         .planks = "p",
                         .log = "x"};
    EXPECT_EQ(std::make_tuple(direct.light, direct.portal, direct.pattern, direct.cell, direct.band,
                              direct.struct_, direct.struct2, direct.glow),
              std::make_tuple("sea_lantern", "#B98CFF", "checker", 3, "", "quartz_block", "quartz_bricks",
                              "pearlescent_froglight"));
    EXPECT_TRUE(is_white("calcite"));
    EXPECT_FALSE(is_white("pink_concrete"));
}

TEST(DropperRecords, ParamsAndStateDefaults) {
    const Params p{.d = 0.3, .drop = 700};
    EXPECT_EQ(std::make_tuple(p.R, p.hole, p.portal, p.gaps, p.effort, p.hole_margin, p.obstacle_margin,
                              p.obstacles, p.decoys, p.decor, p.ring_floors, p.tight_end),
              std::make_tuple(7, IntPair{4, 5}, 3, IntPair{24, 34}, 0.5, 1.0, 1.5, IntPair{0, 1},
                              IntPair{0, 0}, 0.5, 0.0, false));
    const State s{1.0, 2.0, 3.0};
    EXPECT_EQ(std::make_tuple(s.vx, s.vy, s.vz), std::make_tuple(0.0, 0.0, 0.0));
}

// A layer's cells as (x, z, block) in the store's order.
using Cells = std::vector<std::tuple<int, int, std::string>>;
// A null layer and an emptied one both give an empty result; use layer_ys to tell them apart.
Cells cells_of(const Solids& s, int y) {
    Cells out;
    if (const auto* layer = s.layer(y))
        for (const auto& c : layer->cells) out.emplace_back(c.x, c.z, c.block);
    return out;
}
// Lists layers in store order, including those whose cells have all been cleared.
std::vector<int> layer_ys(const Solids& s) {
    std::vector<int> ys;
    for (const auto& l : s.layers()) ys.push_back(l.y);
    return ys;
}

TEST(DropperRecords, BlockStoreKeepsFirstInsertionOrders) {
    Level lv(1, "L", PALETTES().at("candy"), Params{.d = 0.2, .drop = 700}, py::Random(1));
    lv.put(0, 10, 0, "a");
    lv.put(1, 10, 0, "b");
    lv.put(-1, 10, 2, "c");

    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*act)(Level&);
        std::vector<int> layers;
        Cells layer10;
    };
    const Case cases[] = {
        {"put into a filled cell keeps its place",
         [](Level& l) { l.put(1, 10, 0, "B"); },
         {10},
         {{0, 0, "a"}, {1, 0, "B"}, {-1, 2, "c"}}},
        {"a new layer goes last whatever its y",
         [](Level& l) {
             // Layer 20 comes before layer 5 in the result because it was put first; neither
             // height nor depth sorts them.
             l.put(0, 20, 0, "x");
             l.put(0, 5, 0, "y");
         },
         {10, 20, 5},
         {{0, 0, "a"}, {1, 0, "b"}, {-1, 2, "c"}}},
        {"clear on a missing layer or cell changes nothing",
         [](Level& l) {
             // One miss per kind: layer 11 has no entry and must not gain one, while layer 10
             // exists but has no cell at (7, 7).
             l.clear(0, 11, 0);
             l.clear(7, 10, 7);
         },
         {10},
         {{0, 0, "a"}, {1, 0, "b"}, {-1, 2, "c"}}},
        {"clear then put puts the cell last",
         [](Level& l) {
             // Clearing gives up the cell's place, so (0, 0) moves from first to last, unlike the
             // overwrite in the first case.
             l.clear(0, 10, 0);
             l.put(0, 10, 0, "again");
         },
         {10},
         {{1, 0, "b"}, {-1, 2, "c"}, {0, 0, "again"}}},
    };
    for (const auto& c : cases) {
        // Each case works on a fresh level refilled in the same order, so no case sees another's
        // changes and lv keeps its three cells for the checks after the loop.
        Level copy(1, "L", lv.pal, lv.p, py::Random(1));
        for (const auto& [x, z, block] : cells_of(lv.solids, 10)) copy.put(x, 10, z, block);
        c.act(copy);
        EXPECT_EQ(layer_ys(copy.solids), c.layers) << c.what;
        EXPECT_EQ(cells_of(copy.solids, 10), c.layer10) << c.what;
    }

    // Clearing the only cell leaves an empty layer entry; clearing it again is a no-op.
    lv.put(3, 30, 3, "only");
    lv.clear(3, 30, 3);
    lv.clear(3, 30, 3);
    EXPECT_EQ(layer_ys(lv.solids), (std::vector<int>{10, 30}));
    EXPECT_TRUE(cells_of(lv.solids, 30).empty());
    EXPECT_FALSE(lv.solids.solid(3, 30, 3));

    // The index follows the cells that moved up after a clear.
    lv.clear(1, 10, 0);
    // Removing the middle cell moves (-1, 2) from position 2 to 1. The assertion stops the test
    // before a null result is dereferenced.
    ASSERT_NE(lv.solids.find(-1, 10, 2), nullptr);
    EXPECT_EQ(*lv.solids.find(-1, 10, 2), "c");
    // Must overwrite the moved cell in place; a stale position would change the wrong entry or add
    // a second one.
    lv.put(-1, 10, 2, "C");
    EXPECT_EQ(cells_of(lv.solids, 10), (Cells{{0, 0, "a"}, {-1, 2, "C"}}));
    // Two cells remain in layer 10, and the emptied layer 30 adds nothing.
    EXPECT_EQ(lv.solids.cell_count(), 2u);
}

}  // namespace
}  // namespace ostrel::dropper
