/*
 * Pins down the rules between the gift entries of the configuration and the rows a user edits.
 * Loading folds a variant such as golden_apples_x10 into its base action and a quantity, and
 * row_actions turns a row back into the actions to queue. validate_row checks one row against the
 * configuration; validate_rows adds the checks across rows, using a map from gift names to ids
 * like the one seen_gifts reads from its file. Most tests are tables whose failing case is named
 * by SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/gifts/settings.hpp"
#include "settings_fixture.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"

namespace ostrel::gift_settings {
namespace {

using ostrel::testing::rules_config;
using Qty = std::optional<std::int64_t>;

// A quantity can be edited in two kinds of action: a give with a single item that is not worn, and
// a playrooms action with an amount. The first reads "count" and allows up to 1000, the second
// reads "n" and allows up to 100000; a missing number counts as 1 in both.
TEST(GiftSettingsRules, LabelsQuantitiesAndLimitsOfActions) {
    Json cfg = rules_config();
    // The sole item has no "count", which must give a default of 1 and not "no quantity".
    cfg["actions"]["one_loose"] = Json::parse(R"({"type": "give", "items": [{"item": "apple"}]})");
    cfg["actions"]["golden_apples_x10"] = Json::parse(
        R"({"type": "give", "items": [{"item": "enchanted_golden_apple", "count": 10}], "_base": "golden_apples"})");
    cfg["actions"]["pr_remove_balls"] = Json::parse(R"({"type": "playrooms", "op": "remove"})");

    struct Case {
        std::string action;
        std::string label;
        Qty dflt;
        std::int64_t max;
        bool amount;
    };
    // An empty dflt means that the action has no editable quantity. An action without a label of
    // its own shows its key, as my_own does, and unknown or empty names get harmless answers
    // instead of errors.
    const std::vector<Case> cases{
        {"golden_apples", "Enchanted Golden Apples", 3, 1000, false},
        {"vorn_punch", "PUNCH (crow)", std::nullopt, 1000, false},  // not in this section at all
        {"sound_only", "Sound Only (no gameplay action)", std::nullopt, 1000, false},
        {"golden_apples_x10", "golden_apples_x10", 10, 1000, false},
        {"my_own", "my_own", std::nullopt, 1000, false},
        {"one_loose", "one_loose", 1, 1000, false},                // one item without "count"
        {"totem", "Totem of Undying", std::nullopt, 1000, false},  // its item is worn
        {"god_kit", "God Kit", std::nullopt, 1000, false},         // many items
        {"pr_add_balls", "ADD BALLS", 250, 100000, true},
        {"pr_remove_balls", "REMOVE BALLS", 1, 100000, true},  // "n" missing
        {"pr_reset", "RESET", std::nullopt, 1000, false},
        {"", "", std::nullopt, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(label(c.action), c.label);
        EXPECT_EQ(default_qty(cfg, c.action), c.dflt);
        EXPECT_EQ(max_qty(cfg, c.action), c.max);
        EXPECT_EQ(amount_action(cfg, c.action), c.amount);
        // An amount action has a default but no item to carry it: pr_add_balls gives 250 and a
        // null qty_item. For the other actions the item and the default are present or absent
        // together.
        EXPECT_EQ(qty_item(cfg, c.action) != nullptr, c.dflt.has_value() && !c.amount);
    }
    // Compares addresses: the result points into cfg itself, so it is valid only as long as that
    // part of cfg stays in place.
    EXPECT_EQ(qty_item(cfg, "golden_apples"), &cfg["actions"]["golden_apples"]["items"][0]);
    EXPECT_EQ(LABELS.front().action, "god_kit");
    EXPECT_EQ(LABELS.back().action, "sound_only");
}

TEST(GiftSettingsRules, WithQtyPutsTheQuantityIntoACopy) {
    const Json give = Json::parse(R"({"type": "give", "items": [{"item": "a", "count": 3}, {"item": "b"}]})");
    const Json reset = Json::parse(R"({"type": "playrooms", "op": "reset"})");
    const Json give_before = give, reset_before = reset;

    // The quantity goes into the first item alone; the second one stays without a "count".
    const Json g = _with_qty(give, 10);
    EXPECT_EQ(g["items"][0]["count"], 10);
    // The comparison above would also accept 10.0, so the type is checked separately to keep the
    // stored value a whole number.
    EXPECT_TRUE(g["items"][0]["count"].is_number_integer());
    EXPECT_FALSE(g["items"][1].contains("count"));
    // _with_qty does not ask whether the action has an editable quantity, so a caller has to
    // decide that first.
    EXPECT_EQ(_with_qty(reset, 7)["n"], 7);  // whatever its op
    EXPECT_EQ(give, give_before);
    EXPECT_EQ(reset, reset_before);
}

// A variant is an action whose "_base" names another action. It stays out of the picker, and
// _split leads it back to its base and quantity.
TEST(GiftSettingsRules, PickerOrderAndVariantsSplitBack) {
    Json cfg = Json::object();
    cfg["actions"] = Json::parse(R"({
        "totem": {"type": "give", "items": [{"item": "totem_of_undying", "equip": "weapon.offhand"}]},
        "mine": {"type": "clear"},
        "god_kit": {"type": "give", "items": [{"item": "a"}, {"item": "b"}]},
        "golden_apples": {"type": "give", "items": [{"item": "enchanted_golden_apple", "count": 3}]},
        "golden_apples_x10": {"type": "give", "items": [{"item": "enchanted_golden_apple", "count": 10}],
                              "_base": "golden_apples"},
        "pr_add_balls": {"type": "playrooms", "op": "add", "n": 100},
        "pr_add_balls_x250": {"type": "playrooms", "op": "add", "n": 250, "_base": "pr_add_balls"},
        "orphan_x5": {"type": "give", "items": [{"item": "stone", "count": 5}], "_base": "deleted"},
        "kit_x2": {"type": "give", "items": [{"item": "a"}, {"item": "b"}], "_base": "god_kit"},
        "flagged": {"type": "clear", "_base": ""}
    })");
    // The labelled gives come first, in an order of their own although cfg starts with totem; then
    // the playrooms action, then the rest as cfg lists them. orphan_x5 stays hidden even though
    // its base is gone, while the empty "_base" of flagged does not make it a variant.
    EXPECT_EQ(action_choices(cfg), (std::vector<std::string>{"god_kit", "golden_apples", "totem",
                                                             "pr_add_balls", "mine", "flagged"}));

    struct Case {
        std::string action;
        std::string base;
        Qty qty;
    };
    const std::vector<Case> cases{
        {"golden_apples_x10", "golden_apples", 10},
        {"pr_add_balls_x250", "pr_add_balls", 250},
        {"orphan_x5", "orphan_x5", std::nullopt},  // its base was deleted
        {"kit_x2", "god_kit", std::nullopt},       // no editable item
        {"golden_apples", "golden_apples", std::nullopt},
        {"unknown", "unknown", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // A missing base leaves the action as its own base, so orphan_x5 is not turned into a name
        // that no longer exists. kit_x2 shows that the name's suffix is not enough for a quantity:
        // its two items leave nothing to edit, so the result is empty, not 2.
        auto [base, qty] = _split(cfg, c.action);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(qty, c.qty);
    }
}

TEST(GiftSettingsRules, SoundOnlyNeedsEverySoundAndAtLeastOne) {
    const Json sound = Json::parse(R"({"type": "sound"})");
    const Json give = Json::parse(R"({"type": "give", "items": []})");
    // Checking just that no action is of another type would accept an empty list, so this case
    // needs a rule of its own.
    EXPECT_FALSE(is_sound_only({}));
    EXPECT_TRUE(is_sound_only({{"a", sound}, {"b", sound}}));
    EXPECT_FALSE(is_sound_only({{"a", sound}, {"b", give}}));
    // An action without a "type" does not count as a sound.
    EXPECT_FALSE(is_sound_only({{"a", Json::object()}}));
}

// A gift of ASCII digits is an id, and its title puts the display name before it. Outer spaces are
// ignored for that decision but kept in the title, hence "Rose (ID  123 )". A gift given by name
// ignores the display name.
TEST(GiftSettingsRules, TitleAndIds) {
    struct Case {
        std::string gift;
        std::string name;
        bool is_id;
        std::string title;
    };
    const std::vector<Case> cases{
        {"123", "Rose", true, "Rose (ID 123)"},
        {" 123 ", "Rose", true, "Rose (ID  123 )"},
        {"123", "", true, "123"},
        {"Rose", "Other", false, "Rose"},
        {"", "Rose", false, ""},
        {"\xD9\xA1\xD9\xA2", "Arabic digits", false, "\xD9\xA1\xD9\xA2"},  // not ASCII digits
        {"12a", "x", false, "12a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gift);
        // The fields are the gift, its actions, the quantity, the display name and whether the
        // gift is switched on.
        GiftRow row{c.gift, {}, std::nullopt, c.name, true};
        EXPECT_EQ(row.is_id(), c.is_id);
        EXPECT_EQ(row.title(), c.title);
    }
}

// A name needs 1 to 64 characters, counted as UTF-8 characters and not as bytes. Text that is not
// valid UTF-8 is refused whatever its length.
TEST(GiftSettingsRules, NamePatternCountsCharactersAndRefusesQuotesBackslashesAndControls) {
    const std::string e_acute = "\xC3\xA9";
    std::string sixty_four_accented;
    // Each accented letter takes two bytes, so a limit counted in bytes would refuse this allowed
    // name.
    for (int i = 0; i < 64; ++i) sixty_four_accented += e_acute;
    struct Case {
        std::string text;
        bool ok;
    };
    const std::vector<Case> cases{
        {std::string(64, 'a'), true},
        {sixty_four_accented, true},  // 64 characters, 128 bytes
        {std::string(65, 'a'), false},
        {"", false},
        {"Rose \"x\"", false},
        {"a\\b", false},
        {"a\tb", false},
        {"Rose\n", false},  // at the very end too
        {"\nRose", false},
        {std::string("a\0b", 3), false},
        {"\x7F", true},       // DEL is no control character of the pattern
        {"Rose\xFF", false},  // not UTF-8
        {"\xF0\x9F\x8C\xB9 Rose", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The pattern must cover the whole text. A search, or an end anchor that tolerates a final
        // newline, would let "Rose\n" through.
        EXPECT_EQ(NAME_RE.matches(c.text), c.ok);
    }
}

TEST(GiftSettingsRows, LoadFoldsVariantsAndReadsNamesAndSwitches) {
    Json cfg = rules_config();
    cfg["actions"]["golden_apples_x10"] = Json::parse(
        R"({"type": "give", "items": [{"item": "enchanted_golden_apple", "count": 10}], "_base": "golden_apples"})");
    cfg["gifts"] = Json::parse(R"({"_names": {"5655": "Rose", "42": 7}, "_disabled": []})");
    // Keys that begin with "_" hold settings and not gifts, so this section gives no rows at all.
    EXPECT_TRUE(load_rows(cfg).empty());

    // " _x" begins with a space and is therefore a gift, unlike "_comment". The switches "rose"
    // and 42 must reach " Rose " and "42", so they are compared trimmed, without case and also as
    // numbers.
    cfg["gifts"] = Json::parse(R"({
        "_comment": "ignored",
        " _x": "totem",
        "GG": "golden_apples_x10",
        "Lion": ["golden_apples_x10", "nuke"],
        " Rose ": "totem",
        "5655": "golden_apples",
        "42": [],
        "Ghost": "no_such",
        "_names": {"5655": "Rose", "42": 7, " Rose ": "named"},
        "_disabled": ["rose", 42]
    })");
    // GG folds to golden_apples with quantity 10. Lion folds as well but has two actions, so its
    // quantity is dropped. A plain base action leaves the quantity empty instead of filling in its
    // default 3, the numeric name 7 becomes text, and the unknown no_such is kept for the checks
    // to report.
    const std::vector<GiftRow> expected{
        {" _x", {"totem"}, std::nullopt, "", true},
        {"GG", {"golden_apples"}, 10, "", true},
        {"Lion", {"golden_apples", "nuke"}, std::nullopt, "", true},
        {" Rose ", {"totem"}, std::nullopt, "named", false},
        {"5655", {"golden_apples"}, std::nullopt, "Rose", true},
        {"42", {}, std::nullopt, "7", false},
        {"Ghost", {"no_such"}, std::nullopt, "", true},
    };
    EXPECT_EQ(load_rows(cfg), expected);
}

// A row has to queue the same actions as the gift will once it is saved, so variant names are
// built here although cfg does not hold them.
TEST(GiftSettingsRows, RowActionsQueueWhatTheSavedGiftWill) {
    const Json cfg = rules_config();
    const auto names = [](const std::vector<ActionPair>& pairs) {
        std::vector<std::string> out;
        for (const auto& p : pairs) out.push_back(p.first);
        return out;
    };
    // 10 differs from the default 3, so the action is copied under the name golden_apples_x10 with
    // the new count. The copy carries no "_base".
    auto ten = row_actions({"GG", {"golden_apples"}, 10, "", true}, cfg);
    ASSERT_EQ(ten.size(), 1u);
    EXPECT_EQ(ten[0].first, "golden_apples_x10");
    EXPECT_EQ(ten[0].second["items"][0]["count"], 10);
    EXPECT_FALSE(ten[0].second.contains("_base"));
    EXPECT_EQ(cfg["actions"]["golden_apples"]["items"][0]["count"], 3);  // cfg untouched

    // A quantity equal to the default needs no variant, so the base name is used.
    EXPECT_EQ(names(row_actions({"GG", {"golden_apples"}, 3, "", true}, cfg)),
              (std::vector<std::string>{"golden_apples"}));
    // With two actions the quantity belongs to neither, so both are queued just as cfg defines
    // them.
    auto two = row_actions({"GG", {"golden_apples", "nuke"}, 10, "", true}, cfg);
    EXPECT_EQ(names(two), (std::vector<std::string>{"golden_apples", "nuke"}));
    EXPECT_EQ(two[0].second, cfg["actions"]["golden_apples"]);
    EXPECT_EQ(names(row_actions({"B", {"pr_add_balls"}, 500, "", true}, cfg)),
              (std::vector<std::string>{"pr_add_balls_x500"}));

    try {
        // The valid nuke comes first, but one unknown action makes the whole call throw, so no
        // shortened list comes back.
        row_actions({"GG", {"nuke", "missing"}, std::nullopt, "", true}, cfg);
        FAIL() << "no error";
    } catch (const UnknownActionError& e) {
        EXPECT_STREQ(e.what(), "Unknown action 'missing'.");
    }
}

TEST(GiftSettingsChecks, OneRowInCheckOrder) {
    const Json cfg = rules_config();
    struct Case {
        GiftRow row;
        std::vector<std::string> problems;
    };
    // Problems are collected and not cut off at the first: gift name, display name, actions, then
    // quantity. A quantity on a row that cannot have one gives that message alone, so 5000 with
    // two actions draws no range error. A name that is too long gets the same text as one with
    // forbidden characters.
    const std::vector<Case> cases{
        {{"", {}, 5, "", true},
         {"Enter a TikTok gift name or a numeric gift ID.", "Choose an action for ''.",
          "'?' has no editable quantity."}},
        {{" _x ", {"totem"}, std::nullopt, "", true}, {"A gift name can't start with '_'."}},
        {{std::string(65, 'r'), {"totem"}, std::nullopt, "", true},
         {"The gift name contains characters that aren't allowed (quotes, backslashes)."}},
        {{"  Rose\t", {"totem"}, std::nullopt, "", true}, {}},  // trimmed before the pattern
        {{"Rose", {"totem"}, std::nullopt, "Bad\"name", true},
         {"The gift's display name contains characters that aren't allowed."}},
        {{"Rose", {"nope", "totem", "gone"}, std::nullopt, "", true},
         {"Unknown action 'nope'.", "Unknown action 'gone'."}},
        {{"GG", {"golden_apples"}, 0, "", true}, {"Quantity must be between 1 and 1,000."}},
        {{"GG", {"golden_apples"}, 1001, "", true}, {"Quantity must be between 1 and 1,000."}},
        {{"GG", {"golden_apples"}, 1000, "", true}, {}},
        {{"B", {"pr_add_balls"}, 100001, "", true}, {"Quantity must be between 1 and 100,000."}},
        {{"B", {"pr_add_balls"}, 100000, "", true}, {}},
        {{"GG", {"golden_apples", "nuke"}, 5000, "", true},
         {"'Enchanted Golden Apples' has no editable quantity."}},
        {{"R", {"totem"}, 2, "", true}, {"'Totem of Undying' has no editable quantity."}},
        {{"R", {"pr_reset"}, 2, "", true}, {"'RESET' has no editable quantity."}},
        {{"R", {"nope"}, 2, "", true}, {"Unknown action 'nope'.", "'nope' has no editable quantity."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.gift);
        // The vectors are compared as a whole, so the order of the problems and the absence of
        // further ones are checked too.
        EXPECT_EQ(validate_row(c.row, cfg), c.problems);
    }
}

// First the same gift twice under different spellings, then a name together with its own numeric
// id. The second check needs the map of known gifts.
TEST(GiftSettingsChecks, TwiceAssignedAndNameWithItsId) {
    const Json cfg = rules_config();
    const GiftRow rose{"Rose", {"totem"}, std::nullopt, "", true};
    // This row is switched off and still counts as a second assignment.
    const GiftRow lower{"rose", {"nuke"}, std::nullopt, "", false};
    const GiftRow padded{" ROSE ", {"nuke"}, std::nullopt, "", true};
    EXPECT_EQ(validate_rows({rose, lower}, cfg),
              (std::vector<std::string>{"'rose' is assigned twice. Each gift can only appear once."}));
    // The first row stands and each later one is reported in its own spelling, so three rows give
    // two problems.
    EXPECT_EQ(validate_rows({rose, lower, padded}, cfg),
              (std::vector<std::string>{"'rose' is assigned twice. Each gift can only appear once.",
                                        "' ROSE ' is assigned twice. Each gift can only appear once."}));

    const GiftRow by_id{"5655", {"nuke"}, std::nullopt, "Rose", true};
    // The keys are lower-case names, so the row "Rose" is looked up as "rose".
    const KnownGifts known{{"rose", {"5655"}}};
    const std::string both =
        "'Rose' and its gift ID 5655 (Rose (ID 5655)) are both assigned; keep only one of them.";
    EXPECT_EQ(validate_rows({rose, by_id}, cfg, &known), (std::vector<std::string>{both}));
    // Without the map nothing links the name to 5655, so the same two rows pass.
    EXPECT_TRUE(validate_rows({rose, by_id}, cfg).empty());
    EXPECT_TRUE(validate_rows({by_id}, cfg, &known).empty());  // the name is not assigned
    const KnownGifts own_id{{"123", {"123"}}};  // a gift whose name is its id is one row
    EXPECT_TRUE(validate_rows({{"123", {"nuke"}, std::nullopt, "", true}}, cfg, &own_id).empty());

    // Row problems come first, row by row; the ids of one name in ascending numeric order.
    const KnownGifts several{{"rose", {"10000", "5655", ""}}};
    // This row has no display name, so its title is the bare id and the message reads "10000
    // (10000)".
    const GiftRow big{"10000", {"totem"}, std::nullopt, "", true};
    const GiftRow bad{"", {"totem"}, std::nullopt, "", true};
    // The faulty row is last, yet its problem is first. As text "10000" would sort before "5655";
    // the expected order shows that the ids are compared as numbers. The empty id in the map
    // matches no row.
    EXPECT_EQ(validate_rows({rose, big, by_id, bad}, cfg, &several),
              (std::vector<std::string>{
                  "Enter a TikTok gift name or a numeric gift ID.", both,
                  "'Rose' and its gift ID 10000 (10000) are both assigned; keep only one of them."}));
}

TEST(GiftSettingsChecks, KnownMapFromItsLooseShape) {
    const Json loose = Json::parse(R"({"rose": "5655", "lion": ["1", 2], "none": null})");
    // One id may stand alone as text, a list may mix text and numbers, and null gives a name
    // without ids. A null map as a whole is the same as an empty one.
    EXPECT_EQ(_known(loose), (KnownGifts{{"rose", {"5655"}}, {"lion", {"1", "2"}}, {"none", {}}}));
    EXPECT_TRUE(_known(Json()).empty());
}

TEST(GiftSettingsSeen, ReadsNamesAndIdsOfEveryLineKind) {
    ostrel::testing::TempDir dir;
    // A missing file simply means that no gifts have been seen yet.
    EXPECT_TRUE(seen_gifts(dir.path()).empty());

    // Mixes line endings and damage. Lines without a separator, a name or an id are skipped, and
    // neither the U+2028 before the second "rose" nor the invalid byte at the end stops the
    // reading. The padded last Rose is trimmed and repeats 5655.
    ostrel::testing::write_file(dir.path() / "seen_gifts.txt",
                                "Rose\tid=5655\n"
                                "\xE2\x80\xA8"
                                "rose\tid=7934\r\n"
                                "no separator here\n"
                                "\tid=1\n"
                                "X\tid=\n"
                                " Rose \tid= 5655 \r"
                                "broken \xFF\x0B");
    // Both spellings meet under the lower-case name, which collects its two ids, each listed once.
    EXPECT_EQ(seen_gifts(dir.path()), (KnownGifts{{"rose", {"5655", "7934"}}}));
}

// A seen_gifts.txt that is no regular file or over 16 MB is refused at once, with one text naming the
// file, which the windows show as it is.
TEST(GiftSettingsSeen, WhatIsNoFileOrTooLargeIsRefusedAtOnceNamingTheFile) {
    namespace fs = std::filesystem;
    ostrel::testing::TempDir dir;
    const fs::path file = dir.path() / "seen_gifts.txt";
    // The obstacles share one path, so each is built by its make function when its turn comes and
    // not along with the table.
    const struct {
        const char* what;
        std::function<void()> make;
        std::string error;
    } rows[] = {
        {"a folder", [&] { fs::create_directories(file); }, file.string() + " is a folder, not a file."},
        {"a FIFO", [&] { ostrel::testing::make_fifo(file); }, file.string() + " is a pipe, not a file."},
        {"over 16 MB", [&] { ostrel::testing::make_sparse(file, 16 * 1048576 + 1, "Rose\tid=5655\n"); },
         file.string() + " is larger than 16 MB."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears whatever the row before left at the path; remove_all also copes with a folder and
        // with a path that does not exist yet.
        fs::remove_all(file);
        row.make();
        // Opening a FIFO for reading can wait for a writer without end, so the kind of file has to
        // be settled before any such wait. The helper therefore checks the time as well as the
        // text.
        EXPECT_EQ(ostrel::testing::refusal_in_time([&] { seen_gifts(dir.path()); }, file), row.error);
    }
}

}  // namespace
}  // namespace ostrel::gift_settings
