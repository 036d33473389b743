// Chunk Replacement's state line and grouped counts over summary literals.

#include "ostrel/qtui/replace/replace_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::qtui::replace {
namespace {

// The cases are tried in a fixed order: no data, then a running or consumed Black Hole, then a
// pause with its reasons, then the round. The third row is paused and has a reason and a round
// too, yet only the Black Hole text appears.
TEST(ReplaceText, StateLineTakesTheFirstCaseThatHolds) {
    struct Case {
        const char* b;
        const char* want;
    };
    // The time left is rounded up, so 3.4 shows as 4 s, and from a minute on it is split, so 75
    // shows as 1:15. Black Hole counts are grouped and default to 0, while the replacement counts
    // stay plain, as in 12800 of 25600. The reason "paused" is worded as "by you".
    const std::vector<Case> cases{
        {"null", "Starting\u2026"},
        {"{}", "Starting\u2026"},
        {R"({"paused": true, "reasons": ["Black Hole"], "round": 3, "remaining": 2.0,
            "black_hole": {"state": "running", "removed": 1200000, "total": 2000000}})",
         "BLACK HOLE: the world is being consumed (1,200,000 of 2,000,000 blocks gone). Voting and "
         "replacements "
         "are stopped."},
        {R"({"paused": true, "black_hole": {"state": "running"}})",
         "BLACK HOLE: the world is being consumed (0 of 0 blocks gone). Voting and replacements are "
         "stopped."},
        {R"({"paused": true, "reasons": ["world consumed - switch world"], "black_hole": {"state": "consumed"}})",
         "WORLD CONSUMED. Press Next World on the Dashboard to keep playing."},
        // An empty Black Hole entry counts as none.
        {R"({"paused": true, "black_hole": {}})", "Countdown paused."},
        {R"({"paused": true, "reasons": []})", "Countdown paused."},
        {R"({"paused": true, "reasons": ["paused"]})", "Countdown paused: by you."},
        {R"({"paused": true, "reasons": ["TikTok not connected", "Minecraft menu open"]})",
         "Countdown paused: TikTok not connected, Minecraft menu open."},
        {R"({"paused": false, "round": 7, "remaining": 3.4})", "Round 7: 4 s left to vote."},
        {R"({"paused": false, "round": 7, "remaining": 75})", "Round 7: 1:15 s left to vote."},
        {R"({"paused": false, "round": 7, "remaining": 0})", "Round 7: 0 s left to vote."},
        {R"({"paused": false, "round": 7, "remaining": 3.4, "replacing": {"name": "Water", "set": 12800,
            "found": 25600}})",
         "Round 7: 4 s left to vote. Replacing with Water: 12800 of 25600 blocks\u2026"},
        {R"({"paused": false, "round": 7, "remaining": 3.4, "replacing": null})",
         "Round 7: 4 s left to vote."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b);
        EXPECT_EQ(state_line(Json::parse(c.b)), c.want);
    }
}

// Missing keys and a wrong type fail in different ways. Leaving out "round", "remaining" or the
// replacement's "name" gives out_of_range, while a "remaining" that is text gives
// invalid_argument.
TEST(ReplaceText, StateLineFailsWithoutTheKeysTheControllerAlwaysSends) {
    EXPECT_THROW(state_line(Json::parse(R"({"paused": false, "remaining": 2})")), std::out_of_range);
    EXPECT_THROW(state_line(Json::parse(R"({"paused": false, "round": 2})")), std::out_of_range);
    EXPECT_THROW(state_line(Json::parse(R"({"paused": false, "round": 2, "remaining": "soon"})")),
                 std::invalid_argument);
    EXPECT_THROW(state_line(Json::parse(R"({"round": 2, "remaining": 1, "replacing": {"set": 1}})")),
                 std::out_of_range);
}

// Digits are grouped in threes from the right of the whole part: -1234567 becomes -1,234,567, and
// 1024.5 keeps its fraction as 1,024.5. A null counts as 0, and a text comes back unchanged and
// without quotes.
TEST(ReplaceText, GroupedCountsAsPythonWritesThem) {
    const std::vector<std::pair<Json, std::string>> cases{
        {Json(0), "0"},
        {Json(999), "999"},
        {Json(1000), "1,000"},
        {Json(12800), "12,800"},
        {Json(-1234567), "-1,234,567"},
        {Json(1024.5), "1,024.5"},
        {Json(), "0"},
        {Json("many"), "many"},
    };
    // The dumped value names the failing row, since the loop sets no trace of its own.
    for (const auto& [v, want] : cases) EXPECT_EQ(grouped(v), want) << v.dump();
}

}  // namespace
}  // namespace ostrel::qtui::replace
