/*
 * Checks the table of limits and the way from what a user enters to an edited config.json. The
 * table gives each limit its key, kind, range and path, and reading, checking and saving all work
 * by those keys. Checking turns entered values into clean numbers, errors and warnings; errors
 * stop a save, warnings do not. Saving finds each number in the file's own text and replaces only
 * its characters, so the spacing and order of a hand-written file survive. The save tests compare
 * the file, its backup and the temporary file after success, refusal and failure.
 */
#include "ostrel/config/limits.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/config/config.hpp"
#include "ostrel/util/json.hpp"
#include "temp_root.hpp"

namespace fs = std::filesystem;
using ostrel::Json;
using ostrel::testing::read_file;
using ostrel::testing::write_file;
namespace limits = ostrel::limits;

namespace {

using Strings = std::vector<std::string>;

// --- the table, read and check -------------------------------------------------------------------

TEST(LimitsTable, EightLimitsInPageOrder) {
    Strings keys;
    for (const auto& l : limits::LIMITS()) keys.push_back(l.key);
    EXPECT_EQ(keys, (Strings{"max_active", "lifetime_s", "window_s", "max_total", "wither", "warden",
                             "ender_dragon", "min_interval_s"}));
    // by_key returns a pointer into the table, or null for an unknown key, so the result has to be
    // tested before use.
    const limits::Limit* w = limits::by_key("window_s");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->integer);
    EXPECT_EQ(w->lo, 0.5);
    // The path leads from the root of the configuration to the number. It can be deeper than two
    // steps, as for the limits by boss type.
    EXPECT_EQ(w->path, (Strings{"voting", "window_s"}));
    EXPECT_EQ(limits::by_key("wither")->path, (Strings{"bosses", "max_per_type", "wither"}));
    EXPECT_EQ(limits::by_key("speed"), nullptr);
}

TEST(LimitsRead, ValuesAsStoredOrNull) {
    // read does not judge what it finds: the text "many" comes back as it is, and a limit that is
    // not in the configuration comes back as null.
    Json cfg = ostrel::parse_json(
        R"({"mobs": {"max_active": "many", "lifetime_s": 120}, "voting": {"window_s": 1.5}})");
    Json got = limits::read(cfg);
    EXPECT_EQ(
        ostrel::dump_line(got),
        R"({"max_active": "many", "lifetime_s": 120, "window_s": 1.5, "max_total": null, "wither": null, )"
        R"("warden": null, "ender_dragon": null, "min_interval_s": null})");

    // When max_per_type is not an object the limits below it read as null, and its neighbour
    // max_total is still found.
    for (const char* per_type : {"5", "[1, 2]", "\"x\"", "null"}) {
        Json c = ostrel::parse_json(std::string(R"({"bosses": {"max_total": 9, "max_per_type": )") +
                                    per_type + "}}");
        Json r = limits::read(c);
        EXPECT_EQ(r["max_total"], 9) << per_type;
        EXPECT_TRUE(r["wither"].is_null() && r["warden"].is_null() && r["ender_dragon"].is_null())
            << per_type;
    }

    // get_path throws where read gives null, and tells two cases apart: a key that is missing, and
    // a step into a value that is no object, here the string "many".
    EXPECT_THROW(limits::get_path(cfg, {"bosses", "max_total"}), limits::KeyLookupError);
    EXPECT_THROW(limits::get_path(cfg, {"mobs", "max_active", "x"}), limits::TypeLookupError);
}

struct CheckCase {
    const char* values;  // JSON object of what the user entered
    // Holds the accepted values only; a key with an error is left out.
    const char* clean;
    // In the order of the entered values, not of the table.
    Strings errors;
    Strings warnings;
};

TEST(LimitsCheck, ErrorAndWarningTexts) {
    // The range is checked before rounding: 10.004 is refused although it would round to 10.0, and
    // 0.499 although it would round to 0.5. Text is read as a number first, so "2e1" is 20 and
    // already above the warning mark of 18, while 120 on a mark of 120 gives no warning. A boss
    // limit is compared with the total only when both were entered and nothing was in error: 8
    // against 5 warns, but not beside a bad lifetime_s.
    const CheckCase cases[] = {
        {"{}", "{}", {}, {}},
        {R"({"max_active": "121"})",
         R"({"max_active": 121})",
         {},
         {"Maximum chat mobs above 120 can make the game lag on this PC."}},
        {R"({"max_active": 120})", R"({"max_active": 120})", {}, {}},
        {R"({"max_active": " 50 ", "lifetime_s": "20.0", "max_total": "2e1"})",
         R"({"max_active": 50, "lifetime_s": 20, "max_total": 20})",
         {},
         {"Maximum bosses at once above 18 can make the game lag on this PC."}},
        {R"({"lifetime_s": ""})", R"({})", {"Chat mob lifetime: enter a number"}, {}},
        {R"({"lifetime_s": "4"})", R"({})", {"Chat mob lifetime: 5 to 600"}, {}},
        {R"({"window_s": "1.237", "min_interval_s": 0})",
         R"({"window_s": 1.24, "min_interval_s": 0.0})",
         {},
         {}},
        {R"({"window_s": "0.25"})", R"({})", {"Spawn interval: 0.5 to 10"}, {}},
        {R"({"window_s": 0.499})", R"({})", {"Spawn interval: 0.5 to 10"}, {}},
        {R"({"window_s": "10.004"})", R"({})", {"Spawn interval: 0.5 to 10"}, {}},
        {R"({"window_s": "inf"})", R"({})", {"Spawn interval: 0.5 to 10"}, {}},
        {R"({"min_interval_s": "nan"})", R"({})", {"Pause between boss spawns: 0 to 30"}, {}},
        {R"({"max_active": "-inf"})", R"({})", {"Maximum chat mobs: 1 to 200"}, {}},
        {R"({"wither": 2.5})", R"({})", {"Withers at once: whole numbers only"}, {}},
        {R"({"max_active": "2.5"})", R"({})", {"Maximum chat mobs: whole numbers only"}, {}},
        {R"({"speed": 3})", R"({})", {"unknown setting speed"}, {}},
        {R"({"max_active": "ten", "warden": null, "ender_dragon": [1], "wither": true, "lifetime_s": "1,000"})",
         R"({})",
         {"Maximum chat mobs: enter a number", "Wardens at once: enter a number",
          "Ender Dragons at once: enter a number", "Withers at once: enter a number",
          "Chat mob lifetime: enter a number"},
         {}},
        {R"({"max_total": 5, "wither": 8})",
         R"({"max_total": 5, "wither": 8})",
         {},
         {"Withers at once is higher than the total (5); the total limit applies."}},
        {R"({"max_total": 5, "wither": 8, "lifetime_s": 1})",
         R"({"max_total": 5, "wither": 8})",
         {"Chat mob lifetime: 5 to 600"},
         {}},
        {R"({"wither": 8})", R"({"wither": 8})", {}, {}},
        {R"({"max_total": 5, "ender_dragon": 8})",
         R"({"max_total": 5, "ender_dragon": 8})",
         {},
         {"Ender Dragons at once above 6 can make the game lag on this PC.",
          "Ender Dragons at once is higher than the total (5); the total limit applies."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        const Json values = ostrel::parse_json(c.values);
        const Json copy = values;
        // Old content must not survive the call, so check has to clear both lists itself.
        Strings errors{"stale"}, warnings{"stale"};
        Json clean = limits::check(values, errors, warnings);
        // Compared as text, because as JSON values 20 and 20.0 are equal; this also fixes the
        // order of the keys.
        EXPECT_EQ(ostrel::dump_line(clean), ostrel::dump_line(ostrel::parse_json(c.clean)));
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(values, copy);
    }
}

TEST(LimitsCheck, CleanValuesAreWholeOrRoundedNumbers) {
    Strings errors, warnings;
    // The kind follows the limit and not the input: "1" for window_s becomes the float 1.0, and
    // "80.0" for max_active the integer 80. The double nearest to 2.675 lies slightly below it,
    // hence 2.67.
    Json clean = limits::check(
        ostrel::parse_json(R"({"window_s": "1", "max_active": "80.0", "min_interval_s": 2.675})"), errors,
        warnings);
    EXPECT_TRUE(clean["window_s"].is_number_float());
    EXPECT_TRUE(clean["max_active"].is_number_integer());
    EXPECT_EQ(clean["min_interval_s"], 2.67);  // round half to even on the binary value, as Python
}

// --- the in-place save --------------------------------------------------------------------------------

// A hand-written file: odd spacing, a comment-like string, non-ASCII text, braces and escaped
// quotes inside strings, and the same key names nested earlier (an action called "mobs" with its
// own "max_active", a "bosses" object inside "gifts").
const char* CONFIG_TEXT = R"({
  "tiktok": {"username": "stré\"am{er"},
  "actions": {
    "mobs": {"type": "sound", "max_active": 7, "note": "} { \" }"},
    "bosses": {"max_total": 3, "max_per_type": {"wither": 9}}
  },
  "gifts": {"bosses": {"window_s": 4}},
  "voting":   { "window_s" :1 , "extra": [1, {"a": "}"}] },
  "mobs": {
      "max_active": 60,
      "lifetime_s": 120
  },
  "bosses": {
    "max_total": 10,
    "max_per_type": {"wither": 3, "warden": 2, "ender_dragon": 1},
    "min_interval_s": 2.0
  },
  "after": "ünchanged"
})";

class LimitsSave : public ostrel::testing::RootTest {
protected:
    fs::path path() const { return root() / "config.json"; }
    fs::path bak() const { return root() / "config.json.bak"; }
    fs::path tmp() const { return root() / "config.tmp"; }
    // Only the file's name comes from memory; the text to edit is read from disk.
    Json cfg() const { return Json{{"_path", path().string()}}; }
    Json save(const char* values) { return limits::save(cfg(), ostrel::parse_json(values)); }

    // Changes the first match only, so the searched text must include enough to pick the right
    // copy: "max_active": 60 passes over the earlier one that holds 7. With no match the replace
    // call throws std::out_of_range and ends the test.
    static std::string replaced(std::string text, const std::string& from, const std::string& to) {
        auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    }
};

TEST_F(LimitsSave, OnlyTheChangedNumbersTextDiffers) {
    write_file(path(), CONFIG_TEXT);
    Json clean = save(R"({"max_active": "80", "window_s": "1", "wither": 5, "min_interval_s": "0.75"})");
    EXPECT_EQ(ostrel::dump_line(clean),
              R"({"max_active": 80, "window_s": 1.0, "wither": 5, "min_interval_s": 0.75})");

    std::string expected = CONFIG_TEXT;
    expected = replaced(expected, R"("max_active": 60,)", R"("max_active": 80,)");
    // The number was 1 and is still 1, but a limit that is not whole is written as a float, so the
    // text changes to 1.0.
    expected = replaced(expected, R"("window_s" :1 ,)", R"("window_s" :1.0 ,)");
    expected = replaced(expected, R"({"wither": 3,)", R"({"wither": 5,)");
    expected = replaced(expected, R"("min_interval_s": 2.0)", R"("min_interval_s": 0.75)");
    EXPECT_EQ(read_file(path()), expected);
    // The backup holds the text from before the save.
    EXPECT_EQ(read_file(bak()), CONFIG_TEXT);
    EXPECT_FALSE(fs::exists(tmp()));

    // Saving the same values again changes nothing, so nothing is written.
    fs::remove(bak());
    save(R"({"max_active": 80, "window_s": 1.0, "wither": "5"})");
    EXPECT_EQ(read_file(path()), expected);
    // The backup was deleted just before, so its absence shows that the second save stopped before
    // making one.
    EXPECT_FALSE(fs::exists(bak()));
    EXPECT_FALSE(fs::exists(tmp()));
}

TEST_F(LimitsSave, ByteOrderMarkAndLineEndsAreNormalised) {
    std::string crlf;
    for (char c : std::string(CONFIG_TEXT)) {
        // Puts a CR before each LF, so the file differs from CONFIG_TEXT only in its line ends and
        // the mark at its start.
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    write_file(path(), "\xEF\xBB\xBF" + crlf);
    save(R"({"lifetime_s": 300})");
    EXPECT_EQ(read_file(path()), replaced(CONFIG_TEXT, R"("lifetime_s": 120)", R"("lifetime_s": 300)"));
    // The backup gets the normalised text too; it is not a byte copy of the old file.
    EXPECT_EQ(read_file(bak()), CONFIG_TEXT);
}

TEST_F(LimitsSave, RefusalsLeaveTheFileAsItWas) {
    // A save is all or nothing. In the cut-off text mobs is complete and 61 would be a good value,
    // yet the unclosed bosses section refuses both changes. Renaming the top-level bosses must
    // give an error as well, although actions and gifts each hold an object of that name. The
    // stored value has to be a number already, so "60" in quotes and null count as missing.
    // Several bad values are reported together, one to a line.
    struct Case {
        std::string text;
        const char* values;
        const char* message;
    } cases[] = {
        {replaced(CONFIG_TEXT, R"("max_active": 60)", R"("max_active": "60")"), R"({"max_active": 80})",
         "config.json has no mobs.max_active"},
        {replaced(CONFIG_TEXT, R"("max_active": 60)", R"("max_active": null)"), R"({"max_active": 80})",
         "config.json has no mobs.max_active"},
        {replaced(CONFIG_TEXT, R"("ender_dragon": 1)", R"("dragon": 1)"), R"({"ender_dragon": 2})",
         "config.json has no bosses.max_per_type.ender_dragon"},
        {replaced(CONFIG_TEXT, R"("bosses": {
    "max_total")",
                  R"("boss": {
    "max_total")"),
         R"({"max_total": 4})", "config.json has no 'bosses' section"},
        {replaced(CONFIG_TEXT, R"("max_per_type": {"wither": 3,)", R"("max_per_type": [{"wither": 3},)"),
         R"({"wither": 4})", "config.json has no 'max_per_type' section"},
        {std::string(CONFIG_TEXT).substr(0, std::string(CONFIG_TEXT).find("\"min_interval_s\": 2.0")),
         R"({"max_active": 61, "max_total": 4})", "config.json: 'bosses' section is not closed"},
        {replaced(CONFIG_TEXT, R"("max_active": 60)", R"("max_active": 1e2)"), R"({"max_active": 80})",
         "internal error writing max_active"},
        {CONFIG_TEXT, R"({"max_active": 0, "window_s": "x", "speed": 1})",
         "Maximum chat mobs: 1 to 200\nSpawn interval: enter a number\nunknown setting speed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        write_file(path(), c.text);
        try {
            save(c.values);
            ADD_FAILURE() << "saved";
        } catch (const ostrel::ConfigError& e) {
            // The whole text is compared. An exception of another type is not caught here and
            // fails the test.
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(read_file(path()), c.text);
        // Every refusal comes before the first write, so there is neither a backup nor a temporary
        // file.
        EXPECT_FALSE(fs::exists(bak()));
        EXPECT_FALSE(fs::exists(tmp()));
    }
}

TEST_F(LimitsSave, SpansFollowTheSectionNotASameNamedKeyElsewhere) {
    // The span begins at the section's opening brace. Two other objects called bosses stand
    // earlier in the text, inside actions and gifts, and must be passed over.
    EXPECT_EQ(limits::object_span(CONFIG_TEXT, {"bosses"}).begin,
              std::string_view(CONFIG_TEXT).find("{\n    \"max_total\": 10"));
    // set_number works on text alone and returns the edited copy; no file is involved.
    const std::string out = limits::set_number(CONFIG_TEXT, {"bosses", "max_per_type", "wither"}, Json(7));
    EXPECT_NE(out.find(R"({"wither": 7, "warden")"), std::string::npos);
    EXPECT_NE(out.find(R"("max_per_type": {"wither": 9}})"), std::string::npos);
    // The minus sign belongs to the number: -1.5 becomes 2.5, not -2.5.
    EXPECT_EQ(limits::set_number("{\"a\": {\"b\": -1.5}}", {"a", "b"}, Json(2.5)), "{\"a\": {\"b\": 2.5}}");
}

// A repeated key: the JSON reader keeps the last copy, and so does the save (as every
// text-preserving writer does).
TEST_F(LimitsSave, ARepeatedSectionIsEditedWhereTheReaderTakesIt) {
    // The key repeats at two levels: mobs stands twice, and the second mobs has max_active twice.
    const std::string text = R"({"mobs": {"max_active": 60, "lifetime_s": 120},
 "voting": {"window_s": 2}, "mobs": {"max_active": 70, "lifetime_s": 30, "max_active": 75}})";
    write_file(path(), text);
    save(R"({"max_active": 90, "lifetime_s": 45})");
    const std::string out = read_file(path());
    // Only the 75 becomes 90 and only the 30 becomes 45. The 60, the 120 and the 70 stay, since a
    // reader never sees them.
    EXPECT_EQ(out, R"({"mobs": {"max_active": 60, "lifetime_s": 120},
 "voting": {"window_s": 2}, "mobs": {"max_active": 70, "lifetime_s": 45, "max_active": 90}})");
    EXPECT_EQ(ostrel::parse_json(out)["mobs"]["max_active"], 90);

    // A last copy that is no object is no section, whatever an earlier copy holds.
    write_file(path(), R"({"mobs": {"max_active": 60}, "mobs": 5})");
    // Falling back to the first mobs would change a number that the reader ignores.
    EXPECT_THROW(save(R"({"max_active": 90})"), ostrel::ConfigError);
}

TEST_F(LimitsSave, FailuresOutsideTheText) {
    write_file(path(), CONFIG_TEXT);
    // A failed write leaves the configuration file as it was.
    fs::create_directory(tmp());
    // The directory takes the temporary file's name, so the new text cannot be written and the
    // replacement is never reached.
    EXPECT_THROW(save(R"({"max_active": 90})"), fs::filesystem_error);
    EXPECT_EQ(read_file(path()), CONFIG_TEXT);
    fs::remove(tmp());

    // Without "_path" the save has no file to work on, and the failed lookup is reported as such,
    // not as a ConfigError.
    EXPECT_THROW(limits::save(Json::object(), ostrel::parse_json(R"({"max_active": 90})")),
                 limits::KeyLookupError);
    fs::remove(path());
    EXPECT_THROW(save(R"({"max_active": 90})"), std::exception);
    // A failed save must not leave a new file where there was none.
    EXPECT_FALSE(fs::exists(path()));
}

}  // namespace
