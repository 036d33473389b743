/*
 * Checks the functions that turn a round's numbers and JSON into the sentences shown to the
 * streamer. Each test runs a table of inputs against the exact text expected, with no window and
 * nothing shared between tests. The pieces build on one another: the remaining time in the state
 * line follows the time format checked first, and a failed round's long reply is shortened at a
 * word in the way the last test checks. A change to the wording, the rounding or the precedence of
 * states shows up here as a differing string.
 */
#include "ostrel/qtui/blocks/round_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::qtui::blocks {
namespace {

TEST(RoundText, FmtTime) {
    // Times round up to whole seconds, with a small tolerance: 10.000002 becomes 11 but 10.0000005
    // stays 10. Rounding comes before the split into minutes, so 59.2 is 60 and reads "1:00".
    // Hours are not split off, and negative times read "0".
    for (auto [s, want] : std::vector<std::pair<double, std::string>>{{0, "0"},
                                                                      {0.5, "1"},
                                                                      {10, "10"},
                                                                      {10.000002, "11"},
                                                                      {10.0000005, "10"},
                                                                      {59, "59"},
                                                                      {59.2, "1:00"},
                                                                      {60, "1:00"},
                                                                      {61, "1:01"},
                                                                      {125, "2:05"},
                                                                      {3600, "60:00"},
                                                                      {-3, "0"}})
        EXPECT_EQ(fmt_time(s), want) << s;
}

TEST(RoundText, StateLine) {
    // The states have a precedence: a deletion hides a pause, and a pause hides the countdown. A
    // missing "removed" counts as 0, and "deleting" set to null is the same as no deletion. Null
    // and {} both read as starting.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"null", "Starting\u2026"},
        {"{}", "Starting\u2026"},
        {R"({"deleting": {"name": "Stone", "found": 312}, "paused": false, "round": 1, "remaining": 3})",
         "Deleting Stone: 0 of 312 blocks\u2026"},
        {R"({"deleting": {"name": "Stone", "found": 312, "removed": 40}, "paused": true, "round": 1, "remaining": 3})",
         "Deleting Stone: 40 of 312 blocks\u2026"},
        {R"({"paused": true, "reasons": ["TikTok not connected", "no player online"], "round": 1, "remaining": 3})",
         "Countdown paused: TikTok not connected, no player online."},
        // The streamer's own pause is named as theirs; no reason at all leaves the one sentence.
        {R"({"paused": true, "reasons": ["paused"], "round": 1, "remaining": 3})",
         "Countdown paused: by you."},
        {R"({"paused": true, "reasons": ["paused", "Minecraft menu open"], "round": 1, "remaining": 3})",
         "Countdown paused: by you, Minecraft menu open."},
        {R"({"paused": true, "reasons": [], "round": 1, "remaining": 3})", "Countdown paused."},
        {R"({"paused": true, "round": 1, "remaining": 3})", "Countdown paused."},
        {R"({"paused": false, "round": 1, "remaining": 60.0, "deleting": null})",
         "Round 1: 1:00 s left to vote."},
        {R"({"paused": false, "round": 1, "remaining": 59.0})", "Round 1: 59 s left to vote."},
    };
    for (const auto& [b, want] : cases) EXPECT_EQ(state_line(Json::parse(b)), want) << b;
}

// A failed round reads as failed whatever the reply; the reason the streamer can act on comes
// first; a long reply is cut at a word, and the tooltip's text has it whole.
TEST(RoundText, FailedRound) {
    // Longer than the visible line has room for and of no use to the streamer, so it may appear
    // only in the tooltip when a reason is given.
    const std::string usage =
        "ERR usage: ttblocks <enable|chunk|materials|delete|job|announce|replace|rmaterials|bhstatus|bhloc>";
    const std::string reason =
        "Block Destruction needs the Felnor plugin 1.11 on this server: Felnor.jar is "
        "missing beside Velmora; put it in /opt/velmora/plugin";
    // The visible text keeps the first 59 characters, up to "deletion"; with the next word it
    // would be 62.
    const std::string long_reply =
        "ERR the area around Alex is not loaded yet, so the deletion of this round could not begin";
    struct Case {
        const char* name;
        Json last;
        std::string text;
        std::string tip;
    };
    // What marks a failure is an "error" that is not null: an empty string counts, null or no key
    // gives two empty texts. A reply of one space is handled as empty, so the tooltip adds no
    // "(server: ...)" part. A reason is shown whole, however long.
    const Case cases[] = {
        {"a short reply",
         {{"name", "Stone"}, {"error", "ERR busy"}},
         "Stone won but could not be deleted: ERR busy",
         "Stone won but could not be deleted: ERR busy"},
        {"a long reply, cut at a word",
         {{"name", "Stone"}, {"error", long_reply}},
         "Stone won but could not be deleted: ERR the area around Alex is not loaded yet, so the "
         "deletion\u2026",
         "Stone won but could not be deleted: " + long_reply},
        {"the plugin's reason alone, the reply in the tooltip",
         {{"name", "Stone"}, {"error", usage}, {"reason", reason}},
         "Stone won but could not be deleted: " + reason,
         "Stone won but could not be deleted: " + reason + " (server: " + usage + ")"},
        {"an empty reply",
         {{"name", "Stone"}, {"error", ""}, {"found", 0}},
         "Stone won but could not be deleted: the server gave no answer",
         "Stone won but could not be deleted: the server gave no answer"},
        {"an empty reply with a reason",
         {{"name", "Stone"}, {"error", " "}, {"reason", reason}},
         "Stone won but could not be deleted: " + reason,
         "Stone won but could not be deleted: " + reason},
        {"a round that deleted", {{"name", "Stone"}, {"found", 312}}, "", ""},
        {"an error of null", {{"name", "Stone"}, {"error", nullptr}}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failed_round(c.last), c.text);
        EXPECT_EQ(failed_round_tip(c.last), c.tip);
    }
    // The second argument replaces the default verb "deleted".
    EXPECT_EQ(failed_round(Json{{"name", "Water"}, {"error", "ERR busy"}}, "placed"),
              "Water won but could not be placed: ERR busy");
}

TEST(RoundText, CutAtWord) {
    // With a limit of 10, a text of exactly 10 stays whole. "one two three four" is cut to "one
    // two th" and then back to the last space; a single long word is cut hard at 10. The ellipsis
    // comes on top of the limit. Characters are counted, not bytes: by bytes, the accented case
    // would be cut inside a letter.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"short", "short"},
        {"ten chars!", "ten chars!"},
        {"one two three four", "one two\u2026"},
        {"abcdefghijklmnop", "abcdefghij\u2026"},
        {"\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9",
         "\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9\u2026"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(cut_at_word(in, 10), want) << in;
}

}  // namespace
}  // namespace ostrel::qtui::blocks
