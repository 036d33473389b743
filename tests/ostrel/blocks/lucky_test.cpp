// The Lucky Block table: the built-in outcomes, the stored table and shares, the real chances and
// the checks that decide whether an edited table may be saved.

#include "ostrel/blocks/lucky.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::blocks::lucky {
namespace {

using Texts = std::vector<std::string>;

// Item pairs as the table stores them: a list of two-element lists.
Json pairs_of(std::initializer_list<std::pair<std::string, Json>> pairs) {
    // Json::array is spelled out because nlohmann/json turns a braced list of pairs that start
    // with a text into an object. It also makes an empty call give [] and not null.
    Json out = Json::array();
    for (const auto& [id, n] : pairs) out.push_back(Json::array({id, n}));
    return out;
}

Json cfg_with(Json section) { return Json{{"mode", "blocks"}, {"blocks", std::move(section)}}; }

// A small hand-made outcome: an item outcome unless the patch says otherwise.
Json row(Json patch) {
    Json e = {{"id", "x"},
              {"name", "X"},
              {"type", "item"},
              {"helpful", true},
              {"weight", 1.0},
              {"enabled", true},
              {"items", Json::array({Json::array({"stone", 1})})}};
    // Whole values are replaced, and a key can be added but not taken away, so tests that need a
    // missing "id" or "name" erase it afterwards. Changing "type" leaves the old "items" in the
    // row.
    for (const auto& [k, v] : patch.items()) e[k] = v;
    return e;
}

// The built-in table with every outcome of one group switched off.
Json defaults_without(bool helpful) {
    // Works on a copy. The outcomes stay in the table, so odds() still lists them, at 0.
    Json t = defaults();
    for (Json& e : t) {
        if (e["helpful"] == helpful) e["enabled"] = false;
    }
    return t;
}

TEST(LuckyTableTest, TheBuiltInTable) {
    const Json& t = DEFAULTS();
    ASSERT_EQ(t.size(), 89u);
    std::set<std::string> ids;
    double help = 0, harm = 0;
    int helpful = 0;
    for (const Json& e : t) {
        ids.insert(e["id"].get<std::string>());
        EXPECT_EQ(e["enabled"], true) << e["id"];
        (e["helpful"].get<bool>() ? help : harm) += e["weight"].get<double>();
        helpful += e["helpful"].get<bool>();
        // The keys in the builders' order.
        std::vector<std::string> keys;
        for (const auto& [k, v] : e.items()) keys.push_back(k);
        // Past the six shared keys an outcome needs at least one of its own, such as "items",
        // "mob" or "preset". This is an ASSERT because begin() + 6 below would run past the end of
        // a shorter list.
        ASSERT_GE(keys.size(), 7u);
        EXPECT_EQ(Texts(keys.begin(), keys.begin() + 6),
                  (Texts{"id", "name", "type", "helpful", "weight", "enabled"}));
    }
    // The ids went into a set, so a repeated one would make it smaller than the table.
    EXPECT_EQ(ids.size(), 89u);
    EXPECT_EQ(helpful, 49);
    // The weights of each group add up to its default share, so with shares 70 and 30 a weight is
    // also the chance in percent. The tolerance allows for rounding in sums of fractions such as
    // 2.2 and 0.3.
    EXPECT_NEAR(help, 70.0, 1e-9);
    EXPECT_NEAR(harm, 30.0, 1e-9);
    EXPECT_EQ(t.front(), (Json{{"id", "full_gold_armor"},
                               {"name", "Full Gold Armor"},
                               {"type", "item"},
                               {"helpful", true},
                               {"weight", 4.0},
                               {"enabled", true},
                               {"items", pairs_of({{"golden_helmet", 1},
                                                   {"golden_chestplate", 1},
                                                   {"golden_leggings", 1},
                                                   {"golden_boots", 1}})},
                               {"equip", true}}));
    EXPECT_EQ(t.back(), (Json{{"id", "lightning"},
                              {"name", "Lightning Strike"},
                              {"type", "preset"},
                              {"helpful", false},
                              {"weight", 0.3},
                              {"enabled", true},
                              {"preset", "lightning"}}));
    // Picked by position, so this also fails when outcomes are only moved around.
    EXPECT_EQ(t[52], (Json{{"id", "zombies"},
                           {"name", "Zombies"},
                           {"type", "mob"},
                           {"helpful", false},
                           {"weight", 2.2},
                           {"enabled", true},
                           {"mob", "zombie"},
                           {"count", 3}}));
    const Problems p = problems(t, {70, 30});
    EXPECT_EQ(p.errors, Texts{});
    EXPECT_EQ(p.warnings, Texts{});
}

TEST(LuckyTableTest, StoredTableAndShares) {
    // An unreadable weight and an unknown key: table() returns a stored list unchanged and leaves
    // judging it to problems().
    const Json one = Json::array({row({{"weight", "junk"}, {"surprise", 1}})});
    struct Case {
        const char* what;
        Json cfg;
        Json table;  // null: the defaults
        Shares shares;
    } cases[] = {
        {"no section", Json{{"mode", "blocks"}}, nullptr, {70.0, 30.0}},
        {"no table", cfg_with({{"round_s", 60}}), nullptr, {70.0, 30.0}},
        {"empty list", cfg_with({{"lucky_table", Json::array()}}), nullptr, {70.0, 30.0}},
        {"object", cfg_with({{"lucky_table", {{"a", 1}}}}), nullptr, {70.0, 30.0}},
        {"text", cfg_with({{"lucky_table", "tnt"}}), nullptr, {70.0, 30.0}},
        {"one entry, not valid", cfg_with({{"lucky_table", one}}), one, {70.0, 30.0}},
        {"text share", cfg_with({{"lucky_help", "55"}, {"lucky_harm", 45}}), nullptr, {55.0, 45.0}},
        {"spaced text share", cfg_with({{"lucky_help", " 3.5 "}, {"lucky_harm", 1}}), nullptr, {3.5, 1.0}},
        {"no number", cfg_with({{"lucky_help", "lots"}}), nullptr, {70.0, 30.0}},
        {"null share", cfg_with({{"lucky_harm", nullptr}}), nullptr, {70.0, 30.0}},
        {"list share", cfg_with({{"lucky_harm", Json::array({1})}}), nullptr, {70.0, 30.0}},
        {"negative raised to 0", cfg_with({{"lucky_help", -10}, {"lucky_harm", 30}}), nullptr, {0.0, 30.0}},
        {"sum below 0", cfg_with({{"lucky_help", -50}, {"lucky_harm", 30}}), nullptr, {70.0, 30.0}},
        {"both 0", cfg_with({{"lucky_help", 0}, {"lucky_harm", 0}}), nullptr, {70.0, 30.0}},
        {"only harm given", cfg_with({{"lucky_harm", 10}}), nullptr, {70.0, 10.0}},
    };
    for (const auto& c : cases) {
        const Json before = c.cfg;
        EXPECT_EQ(table(c.cfg), c.table.is_null() ? DEFAULTS() : c.table) << c.what;
        // The sum is tested before negatives are raised to 0. Help -10 and harm 30 sum to 20, so
        // help becomes 0 and harm stays 30; help -50 and harm 30 sum to -20, so both go back to 70
        // and 30, as they do for a sum of 0. A missing or unreadable share takes only its own
        // default: harm 10 alone gives 70 and 10.
        EXPECT_EQ(shares(c.cfg), c.shares) << c.what;
        EXPECT_EQ(c.cfg, before) << c.what;
    }

    // Every result is the caller's own.
    Json cfg = cfg_with({{"lucky_table", one}});
    Json mine = table(cfg);
    mine[0]["name"] = "changed";
    mine.push_back(row({}));
    EXPECT_EQ(table(cfg), one);
    EXPECT_EQ(cfg["blocks"]["lucky_table"], one);
    Json built_in = defaults();
    // Emptying a nested list shows that the copy is deep: a shared inner array would leave the
    // built-in armour outcome without its 4 pieces.
    built_in[0]["items"].clear();
    EXPECT_EQ(defaults()[0]["items"].size(), 4u);
    EXPECT_EQ(DEFAULTS()[0]["items"].size(), 4u);
}

TEST(LuckyTableTest, Odds) {
    auto sum = [](const Json& o) {
        double s = 0;
        for (const auto& [k, v] : o.items()) s += v.get<double>();
        return s;
    };
    const Json d = defaults();
    struct Case {
        const char* what;
        Json tbl;
        Shares sh;
        std::function<void(const Json&)> check;
    };
    const Case cases[] = {
        {"defaults",
         d,
         {70, 30},
         [&](const Json& o) {
             ASSERT_EQ(o.size(), 89u);
             for (const Json& e : d)
                 EXPECT_NEAR(o[e["id"].get<std::string>()], e["weight"].get<double>() / 100, 1e-12);
             // A chance is the weight over its group's total, times the group's share over the sum
             // of the shares: 3.5 / 70 * 70 / 100 = 0.035.
             EXPECT_NEAR(o["iron_pickaxe"], 0.035, 1e-12);
             EXPECT_NEAR(o["ravager"], 0.0015, 1e-12);
             EXPECT_NEAR(sum(o), 1.0, 1e-9);
         }},
        {"harmful off",
         defaults_without(false),
         {70, 30},
         [&](const Json& o) {
             // With no harmful outcome on, the helpful group takes the whole chance: 3.5 / 70 =
             // 0.05.
             EXPECT_NEAR(o["iron_pickaxe"], 0.05, 1e-12);
             EXPECT_EQ(o["creeper"], 0.0);
             EXPECT_NEAR(sum(o), 1.0, 1e-9);
         }},
        {"even shares",
         d,
         {50, 50},
         [&](const Json& o) {
             // Shares move chances between the groups and keep the proportions inside each: 3.5 /
             // 70 * 0.5 = 0.025, and for the creeper 1.8 / 30 * 0.5 = 0.03.
             EXPECT_NEAR(o["iron_pickaxe"], 0.025, 1e-12);
             EXPECT_NEAR(o["creeper"], 0.03, 1e-12);
         }},
        {"no helpful share",
         d,
         {0, 30},
         [&](const Json& o) {
             EXPECT_EQ(o["iron_pickaxe"], 0.0);
             EXPECT_NEAR(o["creeper"], 1.8 / 30, 1e-12);
             EXPECT_NEAR(sum(o), 1.0, 1e-9);
         }},
        {"no shares",
         d,
         {0, 0},
         [&](const Json& o) {
             ASSERT_EQ(o.size(), 89u);
             // A NaN from dividing by a share sum of 0 would fail this, as it equals nothing.
             EXPECT_EQ(sum(o), 0.0);
         }},
        {"everything off",
         Json::array({row({{"enabled", false}}), row({{"id", "y"}, {"helpful", false}, {"enabled", false}})}),
         {70, 30},
         [&](const Json& o) {
             EXPECT_EQ(o, (Json{{"x", 0.0}, {"y", 0.0}}));
         }},
        {"a weight of 0 alone in its group hands the share over",
         Json::array({row({{"weight", 0}}), row({{"id", "y"}, {"helpful", false}, {"weight", 2}})}),
         {70, 30},
         [&](const Json& o) {
             // x is on, but a group whose weights total 0 counts as empty, so y gets 1.0 and not
             // 0.3.
             EXPECT_EQ(o, (Json{{"x", 0.0}, {"y", 1.0}}));
         }},
        {"unreadable weight, missing id, repeated id",
         Json::array({row({{"weight", "abc"}}), row({{"id", "y"}, {"weight", 1}}),
                      row({{"id", "y"}, {"weight", 3}}),
                      [] {
                          Json e = row({{"weight", 4}});
                          e.erase("id");
                          return e;
                      }()}),
         {70, 30},
         [&](const Json& o) {
             // The unreadable weight counts as 0, so the group's total is 0 + 1 + 3 + 4 = 8. The
             // two outcomes called y are weighed separately but share one key, and the later one
             // stays: 3 / 8 = 0.375. The outcome without an id is listed as "None" with 4 / 8 =
             // 0.5, so the listed chances sum to 0.875.
             EXPECT_EQ(o, (Json{{"x", 0.0}, {"y", 0.375}, {"None", 0.5}}));
         }},
    };
    for (const auto& c : cases) {
        // A failed ASSERT inside a check returns from that lambda only, so the later cases still
        // run; the trace names the case that failed.
        SCOPED_TRACE(c.what);
        c.check(odds(c.tbl, c.sh));
    }
}

TEST(LuckyTableTest, Problems) {
    // One character over the longest item id accepted; the id of 64 in the same case must pass.
    const std::string sixty_five(65, 'a');
    // Broken in three ways at once: no name, a list as the weight, and an item that is a bare text
    // instead of a pair. problems() has to report such a record, not throw on it.
    Json no_name = row({{"weight", Json::array({1})}, {"items", Json::array({"stone"})}});
    no_name.erase("name");
    struct Case {
        const char* what;
        Json tbl;
        Shares sh;
        Texts errors;
        Texts warnings;
    };
    // A valid harmful outcome, added to tables that test something else so that the warning about
    // a missing harmful group stays out of their expected texts.
    const Json harm_only =
        row({{"id", "h"}, {"name", "H"}, {"type", "preset"}, {"helpful", false}, {"preset", "tnt"}});
    // In "quantities" 1 and 576 pass and the other five fail: 0 and 577 are out of range, 2.5 and
    // 2.0 are not stored as whole numbers, and true is no number. Three outcomes with one id give
    // two errors, since the first use is fine. An unknown type is checked like a preset, so "boss"
    // without one is reported as 'None'.
    const Case cases[] = {
        {"three with one id",
         Json::array({row({{"name", "Iron Pickaxe"}}), row({{"name", "Iron Pickaxe"}}),
                      row({{"name", "Iron Pickaxe"}})}),
         {70, 30},
         {"'Iron Pickaxe' appears twice", "'Iron Pickaxe' appears twice"},
         {"No harmful outcome is enabled: every Lucky Block will be helpful"}},
        {"empty items",
         Json::array({row({{"items", Json::array()}}), harm_only}),
         {70, 30},
         {"'X' gives nothing"},
         {}},
        {"item ids",
         Json::array({row({{"items", pairs_of({{"Iron_Pickaxe", 1},
                                               {"minecraft:stone", 1},
                                               {sixty_five, 1},
                                               {std::string(64, 'a'), 1}})}}),
                      harm_only}),
         {70, 30},
         {"'X': 'Iron_Pickaxe' is not a Minecraft item id",
          "'X': 'minecraft:stone' is not a Minecraft item id",
          "'X': '" + sixty_five + "' is not a Minecraft item id"},
         {}},
        {"quantities",
         Json::array(
             {row({{"items",
                    pairs_of(
                        {{"a", 0}, {"b", 577}, {"c", 2.5}, {"d", 2.0}, {"e", 1}, {"f", 576}, {"g", true}})}}),
              harm_only}),
         {70, 30},
         Texts(5, "'X': quantity must be 1 to 576"),
         {}},
        {"two bad pairs in order",
         Json::array({row({{"items", pairs_of({{"Bad", 0}, {"Worse", 600}})}}), harm_only}),
         {70, 30},
         {"'X': 'Bad' is not a Minecraft item id", "'X': quantity must be 1 to 576",
          "'X': 'Worse' is not a Minecraft item id", "'X': quantity must be 1 to 576"},
         {}},
        {"mobs",
         Json::array({row({{"type", "mob"}, {"helpful", false}, {"mob", "ghast"}, {"count", 20}}),
                      row({{"id", "y"}, {"type", "mob"}, {"helpful", false}, {"mob", "husk"}, {"count", 0}}),
                      row({{"id", "z"}, {"type", "mob"}, {"mob", "husk"}, {"count", 21}})}),
         {70, 30},
         {"'X': unsupported mob 'ghast'", "'X': 1 to 20 mobs", "'X': 1 to 20 mobs"},
         {}},
        {"unknown type without preset",
         Json::array({row({{"type", "boss"}}), harm_only}),
         {70, 30},
         {"'X': unknown built-in outcome 'None'"},
         {}},
        {"weights",
         Json::array({row({{"weight", -1}}), row({{"id", "y"}, {"weight", "abc"}}),
                      row({{"id", "z"}, {"weight", 0}}), harm_only}),
         {70, 30},
         {"'X': the weight can't be negative", "'X': the weight must be a number"},
         {"No helpful outcome is enabled: every Lucky Block will be harmful"}},
        {"everything off",
         Json::array({row({{"enabled", false}}), row({{"id", "y"}, {"helpful", false}, {"enabled", false}})}),
         {70, 30},
         {"Every outcome is disabled: at least one must stay on"},
         {}},
        {"only harmful on",
         Json::array({harm_only}),
         {70, 30},
         {},
         {"No helpful outcome is enabled: every Lucky Block will be harmful"}},
        {"only harmful on, no helpful share", Json::array({harm_only}), {0, 30}, {}, {}},
        {"both shares 0", DEFAULTS(), {0, 0}, {"The helpful and harmful shares can't both be 0"}, {}},
        {"hand-edited record",
         Json::array({no_name, harm_only}),
         {70, 30},
         {"'None': 'stone' is not a Minecraft item id", "'None': the weight must be a number"},
         {"No helpful outcome is enabled: every Lucky Block will be harmful"}},
    };
    for (const auto& c : cases) {
        // A group counts as enabled only through an outcome that is on with a weight above 0: in
        // "weights" the values -1, "abc" and 0 leave the helpful side empty, so the warning joins
        // the errors. A group whose share is 0 gives no warning, and with everything off one error
        // stands in for both warnings.
        const Problems p = problems(c.tbl, c.sh);
        // Whole lists are compared, so order counts: messages follow the table and then the pairs,
        // a pair's id comes before its quantity, and a bad item before a bad weight.
        EXPECT_EQ(p.errors, c.errors) << c.what;
        EXPECT_EQ(p.warnings, c.warnings) << c.what;
    }
}

}  // namespace
}  // namespace ostrel::blocks::lucky
