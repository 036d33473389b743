/*
 * Saves gift rows into a temporary copy of the shipped config.json and compares the text that
 * results, so that a change to the bytes around the two rewritten sections shows up. The fixture
 * keeps three views of the same configuration: the file on disk, its original text and the parsed
 * form in memory. A save takes the parsed form and the rows, yet works from the text on disk at
 * that moment, which is why several tests change the file and keep the old parsed form. Backup and
 * temporary file are checked beside the result, and the section formatters are also tested
 * directly without a file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gifts_fixture.hpp"
#include "ostrel/config/limits.hpp"
#include "ostrel/gifts/settings.hpp"
#include "ostrel/sound/device.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/files.hpp"
#include "settings_fixture.hpp"
#include "temp_root.hpp"

namespace ostrel::gift_settings {
namespace {

namespace fs = std::filesystem;
using ostrel::testing::read_file;
using ostrel::testing::write_file;

// The text of a file split around its top-level "actions" and "gifts" objects: what must stay.
struct Outside {
    std::string before_actions, between, after_gifts;
    bool operator==(const Outside&) const = default;
};

// When a section is missing the result is three empty strings. Two such results would compare
// equal, so the expectation on the spans is what fails the test then.
Outside outside(const std::string& text) {
    auto actions = find_value_span(text, {"actions"});
    auto gifts = find_value_span(text, {"gifts"});
    EXPECT_TRUE(actions && gifts);
    if (!actions || !gifts) return {};
    // The middle piece below has the length gifts begin minus actions end, which only makes sense
    // in this order.
    EXPECT_LT(actions->end, gifts->begin);  // the shipped order
    return {text.substr(0, actions->begin), text.substr(actions->end, gifts->begin - actions->end),
            text.substr(gifts->end)};
}

// The text returned includes the object's own braces. A missing key gives an empty string, which
// can't equal any object's text.
std::string object_text(const std::string& text, const std::string& key) {
    auto span = find_value_span(text, {key});
    return span ? text.substr(span->begin, span->end - span->begin) : std::string();
}

class GiftSaveTest : public ostrel::testing::RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        file = root() / "config.json";
        original = read_file(ostrel::testing::shipped_config_path());
        // Tests edit and save this copy; the shipped file itself is only read.
        write_file(file, original);
        cfg = load_config(file);
    }

    // Returns a reference into the vector, so a test can change a row in place before saving. An
    // unknown gift fails the test and falls back to the first row, so the vector must not be
    // empty.
    GiftRow& row(std::vector<GiftRow>& rows, const std::string& gift) {
        for (auto& r : rows) {
            if (r.gift == gift) return r;
        }
        ADD_FAILURE() << "no row " << gift;
        return rows.front();
    }

    fs::path file;
    std::string original;
    Json cfg;
};

TEST_F(GiftSaveTest, VariantWrittenInPlaceWithBackupAndSameRowsGiveTheSameFile) {
    auto rows = load_rows(cfg);
    // The action's own quantity is 3, so 10 can't be expressed by its plain name and needs a
    // variant, golden_apples_x10.
    row(rows, "GG").qty = 10;
    auto [actions, gifts] = save_to_config(cfg, rows);

    const std::string text = read_file(file);
    // The closing brace in the expected text pins the variant as the last action. It carries over
    // the base's other members, here _apple_rev, and adds _base, by which loading finds the way
    // back.
    EXPECT_NE(text.find("\n    \"golden_apples_x10\": {\"type\": \"give\", \"items\": [{\"item\": "
                        "\"enchanted_golden_apple\", \"count\": 10}], \"_apple_rev\": 1, \"_base\": "
                        "\"golden_apples\"}\n  }"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n    \"GG\": \"golden_apples_x10\",\n"), std::string::npos);
    EXPECT_EQ(gifts["GG"], "golden_apples_x10");
    EXPECT_EQ(actions["golden_apples_x10"]["_base"], "golden_apples");
    EXPECT_EQ(outside(text), outside(original));
    EXPECT_EQ(read_file(bak_path_for(file)), original);
    EXPECT_FALSE(fs::exists(root() / "config.tmp"));
    EXPECT_EQ(load_config(file)["gifts"], gifts);  // what was returned is what the file holds

    // The variant folds back on loading; the action's own quantity leaves no variant behind.
    Json reloaded = load_config(file);
    auto again = load_rows(reloaded);
    EXPECT_EQ(row(again, "GG").actions, std::vector<std::string>{"golden_apples"});
    EXPECT_EQ(row(again, "GG").qty, 10);
    row(again, "GG").qty = 3;
    save_to_config(reloaded, again);
    const std::string plain = read_file(file);
    // With quantity 3 the row points at the plain action again, and the variant that no row uses
    // any more is dropped from the actions.
    EXPECT_EQ(plain.find("_x"), std::string::npos);
    EXPECT_NE(plain.find("\n    \"GG\": \"golden_apples\",\n"), std::string::npos);

    // The backup takes the text from before the save. That text already is the plain form, so
    // after this second save file and backup are the same.
    save_to_config(reloaded, again);
    EXPECT_EQ(read_file(file), plain);
    EXPECT_EQ(read_file(bak_path_for(file)), plain);
}

TEST_F(GiftSaveTest, SectionLayout) {
    Json small = Json::object();
    // No row below uses old_x5, and its _base marks it as a variant, so it must be missing from
    // the built actions. The other actions stay even when no gift names them.
    small["actions"] = Json::parse(R"({
        "kit": {"type": "give", "items": [{"item": "a", "count": 2}, {"item": "b"}], "_rev": 1},
        "one": {"type": "give", "items": [{"item": "stone", "count": 1}]},
        "caf\u00e9": {"type": "clear"},
        "old_x5": {"type": "give", "items": [{"item": "stone", "count": 5}], "_base": "one"}
    })");
    // Only _comment survives from here: Old has no row, and _names and _disabled are built anew
    // from the rows.
    small["gifts"] =
        Json::parse(R"({"_comment": "kept", "Old": "kit", "_names": {"1": "x"}, "_disabled": ["old"]})");

    // The rows cover one rule each: a name is kept only for a numeric ID, " 123 " loses its
    // spaces, two rows with the same action and quantity share one_x4, and an empty name adds
    // nothing to _names.
    const std::vector<GiftRow> rows{
        {"Caf\u00e9", {"one"}, 4, "ignored: a name", true},
        {" 123 ", {"kit", "caf\u00e9"}, std::nullopt, "Ros\u00e9", false},
        {"Lion", {"one"}, 4, "", true},
        {"77", {"one"}, std::nullopt, "", false},
    };
    ASSERT_TRUE(validate_rows(rows, small).empty());
    auto [actions, gifts] = build_sections(rows, small);

    // An action with several items gets one line per item and has items moved to the end, behind
    // _rev. With a single item it stays on one line and keeps its order.
    EXPECT_EQ(_fmt_actions(actions),
              "{\n"
              "    \"kit\": {\"type\": \"give\", \"_rev\": 1, \"items\": [\n"
              "      {\"item\": \"a\", \"count\": 2},\n"
              "      {\"item\": \"b\"}\n"
              "    ]},\n"
              "    \"one\": {\"type\": \"give\", \"items\": [{\"item\": \"stone\", \"count\": 1}]},\n"
              "    \"caf\\u00e9\": {\"type\": \"clear\"},\n"
              "    \"one_x4\": {\"type\": \"give\", \"items\": [{\"item\": \"stone\", \"count\": 4}], "
              "\"_base\": \"one\"}\n"
              "  }");
    // Keys are written with non-ASCII letters escaped, while values such as the list entry and the
    // name keep them as UTF-8.
    EXPECT_EQ(_fmt_gifts(gifts),
              "{\n"
              "    \"_comment\": \"kept\",\n"
              "    \"Caf\\u00e9\": \"one_x4\",\n"
              "    \"123\": [\"kit\", \"caf\u00e9\"],\n"
              "    \"Lion\": \"one_x4\",\n"
              "    \"77\": \"one\",\n"
              "    \"_names\": {\"123\": \"Ros\u00e9\"},\n"
              "    \"_disabled\": [\"123\", \"77\"]\n"
              "  }");

    // The old sections hold both members, but a lone enabled row without a name gives neither a
    // reason to be written.
    auto [_, none_off] = build_sections({{"A", {"one"}, std::nullopt, "", true}}, small);
    EXPECT_FALSE(none_off.contains("_disabled"));
    EXPECT_FALSE(none_off.contains("_names"));
    EXPECT_EQ(_fmt_gifts(Json::object()), "{\n\n  }");
}

TEST_F(GiftSaveTest, NestedGiftsObjectOfTheSoundsSectionIsNeverTaken) {
    // The shipped sounds section holds "gifts": {} at the start of a line, before the top level.
    const std::string sounds_before = object_text(original, "sounds");
    // Guards the test itself: without this nested object in the shipped file the checks below
    // would prove nothing.
    ASSERT_NE(sounds_before.find("\n    \"gifts\": {}"), std::string::npos);

    save_to_config(cfg, {});  // built gifts {} equal the nested object: still not that one
    std::string text = read_file(file);
    EXPECT_EQ(object_text(text, "sounds"), sounds_before);
    EXPECT_EQ(object_text(text, "gifts"), "{\n\n  }");

    save_to_config(load_config(file), {{"Rose", {"totem"}, std::nullopt, "", true}});
    text = read_file(file);
    EXPECT_EQ(object_text(text, "sounds"), sounds_before);
    EXPECT_EQ(object_text(text, "gifts"), "{\n    \"Rose\": \"totem\"\n  }");

    // The nested object comes first in the text, and the brace inside the string has no partner.
    // Taking the first match or counting that brace would give a wrong span.
    const std::string small = "{\n  \"a\": {\"gifts\": {}},\n  \"gifts\": {\"x\": \"{\"}\n}";
    const TextSpan span = _section_span(small, "gifts");
    EXPECT_EQ(small.substr(span.begin, span.end - span.begin), "{\"x\": \"{\"}");
}

// Alters the formatted gifts text after it is built, so that parsing it no longer gives the
// sections that were meant. The 7 is the length of totem with its two quotes.
void swap_action(std::string& gifts_text, std::string&) {
    auto at = gifts_text.find("\"totem\"");
    if (at != std::string::npos) gifts_text.replace(at, 7, "\"nuke\"");
}

TEST_F(GiftSaveTest, RefusalsLeaveFileAndBackupUntouched) {
    const auto rows = load_rows(cfg);
    std::string compact = dump_line(parse_json(original));
    // The cut falls inside the gifts object, so its opening brace never finds its partner.
    std::string cut = original.substr(0, original.find("\"Heart Me\""));
    struct Case {
        std::string name;
        std::string file_text;
        std::vector<GiftRow> rows;
        FormatHook hook;
        std::string message;
    };
    // An empty gift and a single space count as the same gift, hence the duplicate. The problems
    // are reported together, one per line. The compact text does hold gifts, but not on a line of
    // its own, so it is refused as missing.
    const std::vector<Case> cases{
        {"row problems",
         original,
         {{"", {"totem"}, std::nullopt, "", true}, {" ", {"nope"}, std::nullopt, "", true}},
         nullptr,
         "Enter a TikTok gift name or a numeric gift ID.\nUnknown action 'nope'.\n"
         "' ' is assigned twice. Each gift can only appear once."},
        {"compact", compact, rows, nullptr, "config.json has no 'gifts' section"},
        {"cut off", cut, rows, nullptr, "config.json: 'gifts' section is not closed"},
        {"round trip", original, rows, &swap_action, "internal error: config.json round-trip mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, c.file_text);
        set_format_hook_for_tests(c.hook);
        try {
            save_to_config(cfg, c.rows);
            ADD_FAILURE() << "saved";
        } catch (const ConfigError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // The hook stays set across calls, so it is cleared before the next case runs.
        set_format_hook_for_tests(nullptr);
        EXPECT_EQ(read_file(file), c.file_text);
        // A refusal has to come before the backup is made, even for the mismatch that is found
        // only after formatting.
        EXPECT_FALSE(fs::exists(bak_path_for(file)));
        EXPECT_FALSE(fs::exists(root() / "config.tmp"));
    }

    // The save takes the file's location from _path. Its absence is a lookup error, not one of the
    // ConfigError refusals above.
    Json no_path = cfg;
    no_path.erase("_path");
    EXPECT_THROW(save_to_config(no_path, rows), limits::KeyLookupError);
}

TEST_F(GiftSaveTest, StringsWithBracesQuotesAndBackslashesNeverEndASpan) {
    std::string text = original;
    // In the file the note ends in two backslashes and a quote. The pair is one escaped backslash,
    // so the quote does close the string; a scan that looks only at the character before it would
    // run on.
    const std::string tricky =
        "\n    \"_note\": \"} \\\" { \\\\\",\n    \"_deep\": {\"a\": \"}}\", \"b\": [\"{\"]},";
    // Two spaces of indent select the top-level gifts and pass over the nested one, which has
    // four. The text goes right behind the opening brace, so it ends in a comma.
    text.insert(text.find('{', text.find("\n  \"gifts\"")) + 1, tricky);
    write_file(file, text);
    cfg = load_config(file);

    save_to_config(cfg, load_rows(cfg));
    const Json saved = load_config(file);
    EXPECT_EQ(saved["gifts"]["_note"], "} \" { \\");
    EXPECT_EQ(saved["gifts"]["_deep"]["a"], "}}");
    EXPECT_EQ(saved["gifts"]["Rose"], "totem");
    EXPECT_EQ(outside(read_file(file)), outside(text));
}

TEST_F(GiftSaveTest, ByteOrderMarkAndCarriageReturnsAreNotWrittenBack) {
    std::string crlf;
    for (char c : original) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    write_file(file, "\xEF\xBB\xBF" + crlf);
    const auto rows = load_rows(cfg);
    save_to_config(cfg, rows);

    const std::string text = read_file(file);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the mark.
    EXPECT_NE(text.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(outside(text), outside(original));
    // The backup holds the text as it was read, already without the mark and the carriage returns,
    // not the raw bytes.
    EXPECT_EQ(read_file(bak_path_for(file)), original);

    save_to_config(cfg, rows);
    EXPECT_EQ(read_file(file), text);
    EXPECT_EQ(read_file(bak_path_for(file)), text);
}

TEST_F(GiftSaveTest, FileActionsAreTheOnesSavedAndChecked) {
    // The file gained an action the configuration in memory lacks: the rows are checked against
    // the file, and the action survives the save.
    Json on_disk = parse_json(original);
    on_disk["actions"]["fresh"] = Json::parse(R"({"type": "clear"})");
    // Indented output keeps the sections on lines of their own, which the save needs to find them.
    write_file(file, dump_indented(on_disk, 2));
    save_to_config(cfg, {{"Rose", {"fresh"}, std::nullopt, "", true}});
    EXPECT_EQ(load_config(file)["gifts"]["Rose"], "fresh");

    // A row naming a variant itself is folded back to its base and quantity, its own quantity
    // first.
    save_to_config(cfg, {{"GG", {"golden_apples"}, 10, "", true}});
    // The variant exists in the file from the save before. Without a quantity in the row, the 10
    // folded out of the variant is used, and the same name comes out again.
    save_to_config(cfg, {{"GG", {"golden_apples_x10"}, std::nullopt, "", true}});
    Json saved = load_config(file);
    EXPECT_EQ(saved["gifts"]["GG"], "golden_apples_x10");
    EXPECT_EQ(saved["actions"]["golden_apples_x10"]["items"][0]["count"], 10);
    // The row's 5 wins over the variant's 10, so golden_apples_x5 is built from the base and
    // golden_apples_x10, now unused, goes.
    save_to_config(cfg, {{"GG", {"golden_apples_x10"}, 5, "", true}});
    saved = load_config(file);
    EXPECT_EQ(saved["gifts"]["GG"], "golden_apples_x5");
    EXPECT_FALSE(saved["actions"].contains("golden_apples_x10"));
}

}  // namespace
}  // namespace ostrel::gift_settings
