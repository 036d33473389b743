// The "blocks" summary of the controller and the block-list handle.

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "block_app_fixture.hpp"
#include "ostrel/blocks/block_list.hpp"

namespace ostrel::blocks {
namespace {

using testing::BlockAppTest;

// Held as a list because the order is checked too: the summary keeps the order in which its fields
// are inserted.
const std::vector<std::string> KEYS{"t",         "remaining",   "duration",  "phase",          "round",
                                    "paused",    "reasons",     "manual",    "menu_open",      "menu_reason",
                                    "ranking",   "round_votes", "last",      "deleting",       "where",
                                    "plugin_ok", "lucky",       "stats",     "ignored_paused", "warn_s",
                                    "danger_s",  "auto_menu",   "test_mode", "types"};

std::vector<std::string> keys(const Json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
}

TEST_F(BlockAppTest, SummaryOfANewController) {
    BlockApp& b = make_block_app();
    const Json s = b.summary();
    EXPECT_EQ(keys(s), KEYS);
    EXPECT_EQ(s["t"], 1000.0);
    EXPECT_EQ(s["round"], 1);
    EXPECT_EQ(s["phase"], "voting");
    EXPECT_EQ(s["remaining"], s["duration"]);
    EXPECT_EQ(s["duration"], 60.0);
    EXPECT_EQ(s["paused"], false);
    EXPECT_EQ(s["reasons"], Json::array());
    EXPECT_EQ(s["ranking"], Json::array());
    EXPECT_EQ(s["lucky"], Json::array());
    EXPECT_EQ(s["round_votes"], 0);
    EXPECT_TRUE(s["last"].is_null());
    EXPECT_TRUE(s["deleting"].is_null());
    EXPECT_EQ(s["where"], Json::object());
    // Null means that the plugin has not been asked yet; after an answer the value is true or
    // false.
    EXPECT_TRUE(s["plugin_ok"].is_null());
    EXPECT_EQ(s["stats"], (Json{{"rounds", 0}, {"empty", 0}, {"removed", 0}, {"votes", 0}}));
    EXPECT_EQ(keys(s["stats"]), (std::vector<std::string>{"rounds", "empty", "removed", "votes"}));
    EXPECT_EQ(s["ignored_paused"], 0);
    EXPECT_EQ(s["warn_s"], 10.0);
    EXPECT_EQ(s["danger_s"], 5.0);
    EXPECT_EQ(s["auto_menu"], true);
    EXPECT_EQ(s["test_mode"], false);
    EXPECT_EQ(s["manual"], false);
    EXPECT_EQ(s["menu_open"], false);
    EXPECT_EQ(s["menu_reason"], "");
    EXPECT_EQ(s["types"], b.block_matcher().name_count());
    // Even before a list was fetched from the server, the built-in name dictionary makes more than
    // 33 types votable.
    EXPECT_GT(s["types"].get<int>(), 33);
}

TEST_F(BlockAppTest, SummaryRankingTimerAndCopies) {
    BlockApp& b = make_block_app(false);
    const char* names[] = {"stone", "dirt", "sand", "gravel", "lava",
                           "water", "ice",  "snow", "moss",   "glass"};
    // Ten types: "dirt" and "stone" with three votes each, stone voted first; the rest fewer.
    for (int i = 0; i < 10; ++i) b.on_comment("v", "v", names[i]);
    for (const char* k : {"dirt", "stone", "dirt", "stone"}) b.on_comment("v", "v", k);
    const Json s = b.summary();
    ASSERT_EQ(s["ranking"].size(), 8u);
    // Dirt gets its third vote before stone does, yet stone leads: a tie goes to the type that was
    // voted for first in the round.
    EXPECT_EQ(s["ranking"][0], (Json::array({"stone", "Stone", 3})));
    EXPECT_EQ(s["ranking"][1], (Json::array({"dirt", "Dirt and Grass", 3})));
    EXPECT_EQ(s["round_votes"], 14);

    // A missing value falls back to its default of 10, and a number is taken as it is. Text
    // instead of a number gives the default of 5 again, not the 3 that was in force before.
    section()["timer"].erase("warn_s");
    section()["timer"]["danger_s"] = 3;
    b.apply_settings();
    EXPECT_EQ(b.summary()["warn_s"], 10.0);
    EXPECT_EQ(b.summary()["danger_s"], 3.0);
    section()["timer"]["danger_s"] = "soon";
    b.apply_settings();
    EXPECT_EQ(b.summary()["danger_s"], 5.0);

    // The summary is a copy, so changes by its reader must not reach the controller's counts,
    // ranking or position.
    Json copy = b.summary();
    copy["stats"]["votes"] = 999;
    copy["ranking"].clear();
    copy["where"]["world"] = "x";
    const Json again = b.summary();
    EXPECT_EQ(again["stats"]["votes"], 14);
    EXPECT_EQ(again["ranking"].size(), 8u);
    EXPECT_EQ(again["where"], Json::object());
}

TEST(BlockListTest, ReadersAlwaysSeeACompleteList) {
    BlockList list;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // Runs until told to stop. A list that mixed two versions would hold an id that differs from
    // the list's own size, and each such id is counted.
    auto reader = [&] {
        while (!stop.load()) {
            auto ids = list.get();
            // Every list set below holds n copies of the text of n.
            if (!ids->empty()) {
                const std::string want = std::to_string(ids->size());
                for (const auto& id : *ids)
                    if (id != want) ++bad;
            }
        }
    };
    std::thread a(reader), c(reader);
    for (int i = 0; i < 10000; ++i) {
        const int n = 1 + i % 7;
        list.set(std::vector<std::string>(n, std::to_string(n)));
    }
    // Must come before the joins, because the readers loop until they see it.
    stop = true;
    a.join();
    c.join();
    EXPECT_EQ(bad.load(), 0);
    // The last pass has i = 9999, and 9999 % 7 is 3, so the final list has 4 entries.
    EXPECT_EQ(list.get()->size(), static_cast<std::size_t>(1 + 9999 % 7));
}

}  // namespace
}  // namespace ostrel::blocks
