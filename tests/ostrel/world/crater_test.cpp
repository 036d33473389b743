// The crater's box lists, the interval helpers and the shape's depth rules.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/world/nuke.hpp"

namespace ostrel::nuke {
namespace {

// Corners are inclusive and the boxes run from low z to high z, with neighbouring slices of the
// same outline merged: {-2, 62, 1, 2, 68, 2} covers z 1 and 2. Within a slice the boxes overlap,
// going from narrow and tall to wide and low. Vector equality also pins this order, so a reordered
// list fails even if it carves the same blocks.
TEST(Crater, WorkedExampleRadiusFive) {
    const std::vector<Box> want{
        {0, 64, -5, 0, 64, -5},  {0, 63, -4, 0, 67, -4},  {-2, 63, -4, 2, 66, -4}, {-3, 64, -4, 3, 64, -4},
        {-2, 62, -3, 2, 67, -3}, {-3, 63, -3, 3, 66, -3}, {-4, 64, -3, 4, 64, -3}, {-2, 62, -2, 2, 68, -1},
        {-3, 62, -2, 3, 67, -1}, {-4, 63, -2, 4, 66, -1}, {-2, 62, 0, 2, 68, 0},   {-3, 62, 0, 3, 67, 0},
        {-4, 63, 0, 4, 67, 0},   {-5, 64, 0, 5, 64, 0},   {-2, 62, 1, 2, 68, 2},   {-3, 62, 1, 3, 67, 2},
        {-4, 63, 1, 4, 66, 2},   {-2, 62, 3, 2, 67, 3},   {-3, 63, 3, 3, 66, 3},   {-4, 64, 3, 4, 64, 3},
        {0, 63, 4, 0, 67, 4},    {-2, 63, 4, 2, 66, 4},   {-3, 64, 4, 3, 64, 4},   {0, 64, 5, 0, 64, 5},
    };
    EXPECT_EQ(crater_fills(0, 64, 0, 5, -58, 318), want);
    EXPECT_EQ(crater_fills(0, 64, 0, 5, -58, 318, 0), want);  // depth 0 is the default depth
}

TEST(Crater, SizesAndLimits) {
    const auto r4 = crater_fills(0, 64, 0, 4, -58, 318);
    // ASSERT stops the test here on a wrong size, because front() and back() on an empty vector
    // are undefined.
    ASSERT_EQ(r4.size(), 19u);
    EXPECT_EQ(r4.front(), (Box{0, 64, -4, 0, 64, -4}));
    EXPECT_EQ(r4.back(), (Box{0, 64, 4, 0, 64, 4}));
    const auto r32 = crater_fills(0, 64, 0, 32, -58, 318, 18);
    EXPECT_EQ(r32.size(), 1082u);
    const auto r64 = crater_fills(0, 64, 0, 64, -58, 318, 35);
    EXPECT_EQ(r64.size(), 4269u);
    // Pointers let one loop visit all three lists without copying them into the initializer list.
    for (const auto* list : {&r4, &r32, &r64})
        for (const Box& b : *list) {
            EXPECT_LE(b.blocks(), FILL_LIMIT);
            EXPECT_LE(b.x1, b.x2);
            EXPECT_LE(b.y1, b.y2);
            EXPECT_LE(b.z1, b.z2);
        }
    // Ground zero on the lowest layer: nothing below it is carved.
    for (const Box& b : crater_fills(0, -58, 0, 8, -58, 318)) EXPECT_GE(b.y1, -58);
}

// Radii 10 and 30 are the ties: a factor of 0.55 gives 5.5, which goes up to 6, and 16.5, which
// goes down to 16. Plain half-up rounding would give 17 for the second.
TEST(Crater, DefaultDepthRoundsHalfToEven) {
    for (const auto& [radius, depth] :
         std::vector<std::pair<int, int>>{{4, 2}, {10, 6}, {30, 16}, {32, 18}, {64, 35}})
        EXPECT_EQ(default_depth(radius), depth) << radius;
}

// _cut removes the inclusive keep range and returns what is left, so there can be two, one or no
// pieces. Sharing a single end value counts as overlap: -7..-5 loses -5 and becomes -7..-6. With
// no keep range the input comes back whole.
TEST(Crater, CutTable) {
    using V = std::vector<Interval>;
    const Interval keep{-5, 5};
    EXPECT_EQ(_cut(-7, 7, keep), (V{{-7, -6}, {6, 7}}));
    EXPECT_EQ(_cut(-3, 3, keep), V{});
    EXPECT_EQ(_cut(-5, 5, keep), V{});
    EXPECT_EQ(_cut(-7, -5, keep), (V{{-7, -6}}));
    EXPECT_EQ(_cut(-7, -6, keep), (V{{-7, -6}}));
    EXPECT_EQ(_cut(5, 9, keep), (V{{6, 9}}));
    EXPECT_EQ(_cut(-2, 2, std::nullopt), (V{{-2, 2}}));
}

// Unlike _cut, _split_z drops nothing: it only breaks the range at the edges of -5..5, and the
// pieces still cover the whole input in ascending order. A range wholly inside or outside stays in
// one piece.
TEST(Crater, SplitZTable) {
    using V = std::vector<Interval>;
    EXPECT_EQ(_split_z(-8, 8, END_PORTAL), (V{{-8, -6}, {-5, 5}, {6, 8}}));
    EXPECT_EQ(_split_z(-6, 6, END_PORTAL), (V{{-6, -6}, {-5, 5}, {6, 6}}));
    EXPECT_EQ(_split_z(-8, 0, END_PORTAL), (V{{-8, -6}, {-5, 0}}));
    EXPECT_EQ(_split_z(-3, 3, END_PORTAL), (V{{-3, 3}}));
    EXPECT_EQ(_split_z(-5, 5, END_PORTAL), (V{{-5, 5}}));
    EXPECT_EQ(_split_z(6, 9, END_PORTAL), (V{{6, 9}}));
}

// _shape needs a gateway only for dim_kind; nothing is sent.
class ShapeTest : public ::testing::Test {
protected:
    std::shared_ptr<RconClient> rcon = std::make_shared<RconClient>("127.0.0.1", 1, "x");
    // Members are built in declaration order, so rcon must stay above mc, and mc above nuke.
    Minecraft mc{rcon};
    Nuke nuke{mc, "unused"};
};

TEST_F(ShapeTest, DepthRules) {
    struct Case {
        const char* dim;
        int cy, radius, reach, depth;
        bool protect;
    };
    // Reach 0, -3 and 5 all leave radius 32 at its usual 18, while 70 deepens it only to 64. In
    // the End, 60 - 1 = 59 reaches down to the lowest layer, and from height 20 the depth is 32,
    // not 19.
    for (const Case& c : std::vector<Case>{{"minecraft:overworld", 64, 32, 0, 18, false},
                                           {"minecraft:overworld", 64, 32, -3, 18, false},
                                           {"minecraft:overworld", 64, 32, 5, 18, false},
                                           {"minecraft:overworld", 64, 32, 70, 64, false},
                                           {"minecraft:overworld", 64, 4, 1, 4, false},
                                           {"minecraft:the_end", 60, 32, 0, 59, true},
                                           {"minecraft:the_end", 20, 32, 9, 32, true},
                                           {"minecraft:ttw_a1_the_end", 60, 32, 0, 59, true}}) {
        // The std::string makes this compare text; two const char pointers would compare
        // addresses.
        const Shape s = nuke._shape(c.dim, c.cy, c.radius,
                                    c.dim == std::string("minecraft:overworld") ? -58 : 1, c.reach);
        EXPECT_EQ(s.depth, c.depth) << c.dim << " " << c.cy << " " << c.reach;
        EXPECT_EQ(s.protect.has_value(), c.protect) << c.dim;
        if (c.protect) {
            EXPECT_EQ(*s.protect, END_PORTAL);
        }
    }
    // GoogleTest builds a new fixture for each test, so this change does not carry over to the
    // next one.
    nuke.depth_factor = 1.0;
    EXPECT_EQ(nuke._shape("minecraft:overworld", 64, 32, -58, 0).depth, 32);
}

TEST_F(ShapeTest, EndKeepsThePortalColumns) {
    const Shape s = nuke._shape("minecraft:the_end", 60, 32, 1, 0);
    // The start value 1000 lies above the 254 ceiling, so an empty list fails the checks below.
    auto lowest = [](const std::vector<Box>& boxes) {
        int y = 1000;
        for (const Box& b : boxes) y = std::min(y, b.y1);
        return y;
    };
    // The centre column at x 30 lies outside the portal, so the bowl reaches its full depth, 60 -
    // 59 + 1 = 2. Centred on 0, the deepest columns are the protected ones, and the lowest box
    // left is at 3.
    const auto off_centre = crater_fills(30, 60, 0, 32, 1, 254, s.depth, s.protect);
    EXPECT_EQ(lowest(off_centre), 2);
    const auto centred = crater_fills(0, 60, 0, 32, 1, 254, s.depth, s.protect);
    EXPECT_EQ(lowest(centred), 3);
    for (const Box& b : centred) {
        // Inclusive ranges overlap only if they meet on both x and z. Height is left out because
        // the portal columns are kept at every y.
        const bool overlaps = b.x1 <= 5 && b.x2 >= -5 && b.z1 <= 5 && b.z2 >= -5;
        EXPECT_FALSE(overlaps) << b.x1 << " " << b.z1 << " " << b.x2 << " " << b.z2;
        EXPECT_LE(b.blocks(), FILL_LIMIT);
    }
    // Radius 4 spans only -4..4, wholly within the protected -5..5, so no box remains.
    EXPECT_TRUE(
        crater_fills(0, 60, 0, 4, 1, 254, nuke._shape("minecraft:the_end", 60, 4, 1, 0).depth, END_PORTAL)
            .empty());
}

}  // namespace
}  // namespace ostrel::nuke
