// The level plan and the difficulty parameters. Also compiled into test_locale, where a
// decimal-comma locale is in force: none of these numbers may follow it.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ostrel/dropper/levels.hpp"
#include "ostrel/dropper/params.hpp"
#include "ostrel/dropper/records.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::dropper {
namespace {

using Dict = py::Value::Dict;

// Gathers the fields that follow from the difficulty, so that two parameter sets can be compared
// while drop, R or tight_end differ.
auto derived(const Params& p) {
    return std::make_tuple(p.hole, p.portal, p.gaps, p.effort, p.hole_margin, p.obstacle_margin, p.obstacles,
                           p.decor);
}

TEST(DropperParams, RowsOfTheDifficultyLine) {
    struct Case {
        double d;
        IntPair hole;
        int portal;
        IntPair gaps;
        double effort, hole_margin, obstacle_margin;
        IntPair obstacles;
        double decor;
    };
    // The doubles are compared exactly, tails such as 0.8150000000000001 included, so even a
    // reordering of the arithmetic shows. The values fit straight lines in d: effort 0.8 + 0.1 * d
    // gives 0.812 at 0.12, and the lower gap 52 - 6 * d gives 51.28, rounded to 51.
    const Case cases[] = {
        {0.12, {4, 5}, 3, {51, 73}, 0.812, 1.004, 1.4740000000000002, {1, 2}, 0.548},
        {0.15, {4, 5}, 3, {51, 73}, 0.8150000000000001, 0.9800000000000001, 1.4425000000000001, {1, 2}, 0.56},
        {0.45, {4, 4}, 3, {49, 75}, 0.8450000000000001, 0.74, 1.1275, {2, 3}, 0.68},
        {0.0, {4, 5}, 4, {52, 72}, 0.8, 1.1, 1.6, {1, 2}, 0.5},
        {1.0, {3, 3}, 3, {46, 78}, 0.9, 0.30000000000000004, 0.55, {3, 4}, 0.9},
    };
    for (const auto& c : cases) {
        const Params p = params_for(c.d, 700);
        EXPECT_EQ(derived(p), std::make_tuple(c.hole, c.portal, c.gaps, c.effort, c.hole_margin,
                                              c.obstacle_margin, c.obstacles, c.decor))
            << c.d;
        // The other fields do not depend on d: each row gets the same defaults, with the drop
        // passed through unchanged.
        EXPECT_EQ(std::make_tuple(p.d, p.drop, p.R, p.decoys, p.ring_floors, p.tight_end),
                  std::make_tuple(c.d, 700, 7, IntPair{0, 0}, 0.0, false));
    }
    // Clamped: beyond the ends give the ends' rows, held as doubles.
    EXPECT_EQ(derived(params_for(-1, 700)), derived(params_for(0.0, 700)));
    EXPECT_EQ(derived(params_for(2, 700)), derived(params_for(1.0, 700)));
    // The stored d is the clamped one, not the argument.
    EXPECT_EQ(params_for(-1, 700).d, 0.0);
    EXPECT_EQ(params_for(2, 700).d, 1.0);

    // Halves go to the even integer.
    EXPECT_EQ(params_for(0.1, 700).portal, 4);
    // Both ends are halves here: 1.5 goes up to 2 and 2.5 goes down to 2, so the range shrinks to
    // one value. Rounding halves up would give 2 and 3.
    EXPECT_EQ(params_for(0.25, 700).obstacles, (IntPair{2, 2}));
    // 50.5 goes to 50 and 73.5 to 74.
    EXPECT_EQ(params_for(0.25, 700).gaps, (IntPair{50, 74}));
    EXPECT_EQ(params_for(0.5, 700).hole, (IntPair{4, 4}));
    // 2.5 goes to 2 and 3.5 to 4.
    EXPECT_EQ(params_for(0.75, 700).obstacles, (IntPair{2, 4}));

    for (double d : {0.0, 0.45, 1.0}) EXPECT_EQ(max_straight(d), 1) << d;
}

TEST(DropperParams, ExtraSettingsReplaceFieldsByName) {
    const Params base = params_for(0.45, 1850);
    // The Classic finale's own settings are used, so this also covers the three kinds of value in
    // them: an integer, a pair and a float.
    const Params finale = params_for(0.45, 1850, level_list().back().extra);
    EXPECT_EQ(std::make_tuple(finale.R, finale.obstacles, finale.decor),
              std::make_tuple(9, IntPair{3, 4}, 1.0));
    // Fields that the settings do not name keep the values derived from the difficulty.
    EXPECT_EQ(std::make_tuple(finale.hole, finale.portal, finale.gaps, finale.effort, finale.hole_margin),
              std::make_tuple(base.hole, base.portal, base.gaps, base.effort, base.hole_margin));

    const Params tight = params_for(0.45, 700, py::Value(Dict{{"tight_end", true}}));
    EXPECT_TRUE(tight.tight_end);
    EXPECT_EQ(derived(tight), derived(params_for(0.45, 700)));
    EXPECT_EQ(tight.R, 7);

    // Later settings win; a name that is not a field changes nothing.
    const Params later = params_for(0.45, 700, py::Value(Dict{{"R", 8}, {"windmills", 1}, {"R", 11}}));
    // A Dict keeps both "R" entries, and they are applied in order, so 11 replaces 8. Ignoring
    // unknown names matters because the short finale's settings hold "windmills", which is no
    // field of Params.
    EXPECT_EQ(later.R, 11);
    EXPECT_EQ(derived(later), derived(params_for(0.45, 700)));
    // An integer is accepted for a floating-point field and widened. The cases below show that the
    // other direction is refused.
    EXPECT_EQ(params_for(0.45, 700, py::Value(Dict{{"decor", 1}})).decor, 1.0);

    // Wrong kinds of value: a fraction for an integer, a pair with one element, a float inside an
    // integer pair, an integer for a bool and text for a number.
    for (const auto& bad :
         {Dict{{"R", 9.5}}, Dict{{"obstacles", py::Value::tuple({3})}},
          Dict{{"obstacles", py::Value::tuple({3, 4.0})}}, Dict{{"tight_end", 1}}, Dict{{"decor", "high"}}}) {
        try {
            params_for(0.45, 700, py::Value(bad));
            ADD_FAILURE() << "accepted " << py::repr(py::Value(bad));
        } catch (const std::invalid_argument& e) {
            // The message has to name the offending setting, which is the first key of each case.
            EXPECT_NE(std::string(e.what()).find(bad.front().first.as_str()), std::string::npos) << e.what();
        }
    }
}

TEST(DropperPlan, TellingRowsOfBothVariants) {
    const auto classic = level_list();
    const auto shorter = level_list("dropper_short");
    ASSERT_EQ(classic.size(), 100u);
    ASSERT_EQ(shorter.size(), 100u);
    struct Row {
        int level;
        const char* pal;
        double d;
        int classic_drop, short_drop;
    };
    // The short finale's planned drop is 0. The finished level reports the sum of its two shafts'
    // drops instead.
    const Row rows[] = {
        {1, "lavender_peach", 0.12, 680, 220}, {2, "turquoise_coral", 0.45, 900, 300},
        {3, "sunset_pink", 0.45, 720, 240},    {4, "emerald_gold", 0.15, 700, 230},
        {5, "candy", 0.155, 703, 232},         {6, "midnight_violet", 0.161, 705, 232},
        {10, "sky_snow", 0.183, 716, 238},     {11, "lemon_grape", 0.188, 718, 299},
        {26, "emerald_gold", 0.27, 758, 319},  {59, "mint_rose", 0.449, 845, 362},
        {60, "royal_gold", 0.45, 847, 364},    {99, "lemon_grape", 0.45, 950, 415},
        {100, "finale", 0.45, 1850, 0},
    };
    for (const auto& r : rows) {
        const auto& c = classic[static_cast<std::size_t>(r.level - 1)];
        const auto& s = shorter[static_cast<std::size_t>(r.level - 1)];
        EXPECT_EQ(std::make_tuple(c.pal, c.d, c.drop), std::make_tuple(r.pal, r.d, r.classic_drop))
            << r.level;
        EXPECT_EQ(std::make_tuple(s.pal, s.d, s.drop), std::make_tuple(r.pal, r.d, r.short_drop)) << r.level;
    }
    // The text form the design key is made of: difficulties print as floats, drops as integers.
    EXPECT_EQ(py::float_repr(classic[4].d), "0.155");
    EXPECT_EQ(py::float_repr(classic[3].d), "0.15");
    // Stops before the last entry: the finale has its own name and settings, checked separately
    // below.
    for (std::size_t i = 0; i + 1 < 100; ++i) {
        EXPECT_EQ(classic[i].name, PALETTES().at(classic[i].pal).name) << i + 1;
        EXPECT_EQ(shorter[i].name, classic[i].name) << i + 1;
        EXPECT_EQ(py::repr(classic[i].extra), "{}") << i + 1;
        EXPECT_EQ(py::repr(shorter[i].extra), "{'tight_end': True}") << i + 1;
    }
    // From level 60 on the difficulty stays at 0.45; level 59 is still just below it at 0.449.
    for (std::size_t i = 59; i < 100; ++i) EXPECT_EQ(classic[i].d, 0.45) << i + 1;

    EXPECT_EQ(classic[99].name, "Grand Finale: Royal Gold");
    // The Python text form shows types as well as values: the pair prints as a tuple and decor as
    // 1.0, not 1.
    EXPECT_EQ(py::repr(classic[99].extra), "{'R': 9, 'obstacles': (3, 4), 'decor': 1.0}");
    EXPECT_EQ(shorter[99].name, "Grand Finale: Windmills");
    EXPECT_EQ(
        py::repr(shorter[99].extra),
        "{'windmills': ((6, [{'speed': 4, 'dir': 1, 'arms': 6}]), (4, [{'speed': 5, 'dir': 1, 'arms': 6}, "
        "{'speed': 4, 'dir': -1, 'phase': 45, 'gap': 64, 'floor_before': True, 'arms': 6}, "
        "{'speed': 3, 'dir': 1, 'phase': 35, 'gap': 64, 'floor_before': True, 'arms': 6}]))}");
    // The plan must carry the same windmills that SHORT_FINALE() gives, as the first entry of the
    // settings.
    EXPECT_TRUE(shorter[99].extra.as_dict().front().second == SHORT_FINALE());

    // Any other variant text is the Classic plan; every call builds a new list.
    for (const char* variant : {"dropper", "dropper_x", ""}) {
        const auto other = level_list(variant);
        ASSERT_EQ(other.size(), 100u) << variant;
        for (std::size_t i = 0; i < 100; ++i) {
            EXPECT_EQ(std::make_tuple(other[i].pal, other[i].d, other[i].drop, other[i].name),
                      std::make_tuple(classic[i].pal, classic[i].d, classic[i].drop, classic[i].name));
            EXPECT_TRUE(other[i].extra == classic[i].extra);
            // Both lists are alive here, so different addresses mean that their settings are
            // separate objects, equal in value but not shared.
            EXPECT_NE(&other[i].extra.as_dict(), &classic[i].extra.as_dict());
        }
    }
}

}  // namespace
}  // namespace ostrel::dropper
