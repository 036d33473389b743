// The parkour plugin's protocol: the exact command lines, the reply tests and the state report.

#include "ostrel/parkour/plugin.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::parkour {
namespace {

// Checks both directions of the text protocol without a server: builder functions make command
// lines, predicates classify replies, and parsers pull values out of them. Each test is a table of
// inputs and exact results, so a changed space or letter fails one row. The state report takes two
// steps: read_state turns the reply into a map of strings, and the conversion functions turn
// entries into numbers with their own fallbacks.
TEST(PluginCommands, ExactLines) {
    struct Case {
        std::string line;
        const char* want;
    };
    // The argument says that punches are off: true gives the red OFF bar, false the green ON bar.
    const auto bars = cmd::bossbar_set(true);
    // Note text goes out unchanged, double and trailing spaces included. JSON text is escaped to
    // plain ASCII: the raw strings hold a literal backslash-u sequence, while the ordinary string
    // passed in holds the real character.
    const Case cases[] = {
        {cmd::state("Steve"), "vlpk state Steve"},
        {cmd::go_to("Steve", 37), "vlpk goto Steve 37"},
        {cmd::victory(true, 100), "vlpk victory on 100"},
        {cmd::victory(false, 80), "vlpk victory off 80"},
        {cmd::celebrate_test("Steve"), "vlpk celebrate Steve test"},
        {cmd::punchbar("hide"), "vlpk punchbar hide"},
        {cmd::note("Steve", "green", "+2  LEVELS "), "vlpk note Steve green +2  LEVELS "},
        {cmd::punch("Steve", 1, 2, 12), "vlpk punch Steve 1 2 12"},
        {cmd::safety("lava", true), "vlpk safety lava on"},
        {cmd::safety("void", false), "vlpk safety void off"},
        {cmd::unstuck("Steve"), "vlpk unstuck Steve"},
        {cmd::newrun("Steve"), "vlpk newrun Steve"},
        {cmd::bossbar_remove(), "bossbar remove velmora:punches"},
        {cmd::bossbar_probe(), "bossbar get velmora:punches visible"},
        {cmd::bossbar_add(false),
         R"(bossbar add velmora:punches {"text": "PUNCHES: ON", "color": "green", "bold": true})"},
        {bars.at(0), R"(bossbar set velmora:punches name {"text": "PUNCHES: OFF", "color": "red", "bold": true})"},
        {bars.at(1), "bossbar set velmora:punches color red"},
        {bars.at(2), "bossbar set velmora:punches style progress"},
        {bars.at(3), "bossbar set velmora:punches max 1"},
        {bars.at(4), "bossbar set velmora:punches value 1"},
        {bars.at(5), "bossbar set velmora:punches players @a"},
        {bars.at(6), "bossbar set velmora:punches visible true"},
        {cmd::bossbar_set(false).at(1), "bossbar set velmora:punches color green"},
        {cmd::actionbar("Steve", "+2 LEVELS", "green"),
         R"(title Steve actionbar {"text": "+2 LEVELS", "color": "green", "bold": true})"},
        {note_component("Caf\u00e9 \"1\"", "gold"), R"({"text": "Caf\u00e9 \"1\"", "color": "gold", "bold": true})"},
    };
    // The rows read indexes 0 to 6; the size check also catches an eighth command.
    EXPECT_EQ(bars.size(), 7u);
    for (const Case& c : cases) EXPECT_EQ(c.line, c.want);
}

TEST(PluginReplies, TestsAreCaseSensitiveAndAnchoredWhereTheyStart) {
    struct Case {
        // A plain function pointer lets one table drive all the predicates.
        bool (*test)(std::string_view);
        const char* reply;
        bool want;
    };
    // "Unknown or incomplete command" satisfies both too_old and bossbar_missing, so a reply only
    // has meaning together with the command that was sent.
    const Case cases[] = {
        {reply::is_state, "STATE klevel=3", true},
        {reply::is_state, " STATE klevel=3", false},
        {reply::is_state, "state klevel=3", false},
        {reply::not_online, "ERR Steve is not online", true},
        {reply::goto_ok, "GOTO ok Steve level=37", true},
        {reply::goto_ok, " GOTO ok", false},
        {reply::goto_ok, "goto ok", false},
        {reply::victory_ok, "VICTORY on", true},
        {reply::celebrate_ok, "CELEBRATE ok", true},
        {reply::busy, "ERR busy", true},
        {reply::too_old, "ERR usage: vlpk ...", true},
        {reply::too_old, "Unknown or incomplete command, see below for error", true},
        {reply::too_old, "ERR cooldown", false},
        {reply::punchbar_ok, "PUNCHBAR on", true},
        {reply::note_ok, "NOTE ok", true},
        {reply::note_ok, "NOTE failed", false},
        {reply::punch_ok, "PUNCH ok", true},
        {reply::safety_ok, "SAFETY lava=on", true},
        {reply::unstuck_ok, "UNSTUCK ok level=4", true},
        {reply::cooldown, "ERR cooldown: wait", true},
        {reply::bossbar_missing, "No bossbar exists with the ID 'velmora:punches'", true},
        {reply::bossbar_missing, "Unknown or incomplete command", true},
        {reply::bossbar_missing, "That bar does not exist", true},
        {reply::bossbar_missing, "Custom bossbar [PUNCHES: ON] is currently shown", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.test(c.reply), c.want) << c.reply;

    // The description is what follows "PUNCH ok", trimmed; a bare confirmation gives an empty
    // string.
    EXPECT_EQ(reply::punch_description("PUNCH ok 1 arrow, Punch II "), "1 arrow, Punch II");
    EXPECT_EQ(reply::punch_description("PUNCH ok"), "");
    // The level stays text. Without a "level=" the whole trimmed reply is returned instead.
    EXPECT_EQ(reply::unstuck_level("UNSTUCK ok back to level=12 "), "12");
    EXPECT_EQ(reply::unstuck_level(" UNSTUCK ok done "), "UNSTUCK ok done");
}

TEST(StateReport, PairsByThePattern) {
    struct Case {
        const char* reply;
        // An empty State is a report without pairs; nullopt means the reply is no report at all.
        std::optional<State> want;
    };
    // A key is the run of word characters right before "=", so "a-b=c" gives b. A value runs to
    // the next whitespace, which includes tabs and no-break spaces, and may itself contain "=".
    // Pairs lacking a key or value are skipped, and a repeated key keeps its last value. The
    // pattern also covers the prefix, hence the key "STATEklevel".
    const Case cases[] = {
        {"STATE", State{}},
        {" STATE klevel=3", std::nullopt},
        {"ERR Steve is not online", std::nullopt},
        {"STATE klevel=3 x klevel=4", State{{"klevel", "4"}}},
        {"STATE resets=2:lava=x", State{{"resets", "2:lava=x"}}},
        {"STATE a-b=c =d e= f=g", State{{"b", "c"}, {"f", "g"}}},
        {"STATE klevel=3\tdead=0\u00a0hub=1", State{{"klevel", "3"}, {"dead", "0"}, {"hub", "1"}}},
        {"STATE name=Zo\u00eb \u00e9t\u00e9=\u2014x", State{{"name", "Zo\u00eb"}, {"\u00e9t\u00e9", "\u2014x"}}},
        {"STATEklevel=5", State{{"STATEklevel", "5"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_state(c.reply), c.want) << c.reply;
}

TEST(StateReport, Conversions) {
    const State full{{"klevel", "37"}, {"levels", "80"}, {"level", "36"}};
    EXPECT_EQ(klevel(full), 37);
    // A missing klevel counts as 0, but an unreadable one gives nullopt, so callers can tell the
    // two apart.
    EXPECT_EQ(klevel(State{}), 0);
    EXPECT_EQ(klevel(State{{"klevel", "3a"}}), std::nullopt);
    EXPECT_EQ(level_count(full, 100), 80);
    EXPECT_EQ(level_count(State{}, 80), 100);  // absent: LEVELS
    // The second argument is used only for a value that does not parse, overflow included; a
    // parsed 0 is raised to 1.
    EXPECT_EQ(level_count(State{{"levels", "0"}}, 80), 1);
    EXPECT_EQ(level_count(State{{"levels", "many"}}, 80), 80);
    EXPECT_EQ(level_count(State{{"levels", "99999999999999999999"}}, 80), 80);
    EXPECT_EQ(map_level(full), 36);
    EXPECT_EQ(map_level(State{{"level", ""}}), 0);
    EXPECT_EQ(map_level(State{}), 0);
    // Surrounding spaces and a sign are accepted, but at least one digit is needed and no decimal
    // point.
    EXPECT_EQ(whole_number(" -12 "), -12);
    EXPECT_EQ(whole_number("+"), std::nullopt);
    EXPECT_EQ(whole_number("1.0"), std::nullopt);

    // Only the first colon splits, so the reason may contain more of them.
    const Resets r = split_resets("2:lava=x:y");
    EXPECT_EQ(r.number, "2");
    EXPECT_EQ(r.reason, "lava=x:y");
    EXPECT_EQ(split_resets("0").number, "0");
    EXPECT_EQ(split_resets("0").reason, "");
}

}  // namespace
}  // namespace ostrel::parkour
