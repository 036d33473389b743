#include "ostrel/qtui/blocks/round_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::qtui::blocks {
namespace {

TEST(RoundText, FmtTime) {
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

}  // namespace
}  // namespace ostrel::qtui::blocks
