// A gift assignment saved by the gift page and handed to the running controller takes effect at
// the next gift, without a restart.

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "ostrel/gifts/settings.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

TEST_F(AppTest, SavedAssignmentAppliedOnTheLoopDeliversTheNewActionAtOnce) {
    App& a = connected_app();
    a.on_gift(gift("Rose", 5655, "anna"));  // shipped: the totem
    run(a.run_give_jobs());
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED totem to Streamer (gift Rose from anna)"));

    auto rows = gift_settings::load_rows(cfg);
    for (auto& row : rows) {
        if (row.gift == "Rose") {
            row.actions = {"golden_apples"};
            row.qty = 10;
        }
        if (row.gift == "GG") row.enabled = false;
    }
    auto [actions, gifts] = gift_settings::save_to_config(cfg, rows);
    gift_settings::apply_to_running(cfg, &a.gifts(), actions, gifts);

    server.clear_commands();
    a.on_gift(gift("Rose", 5655, "bert"));
    a.on_gift(gift("GG", 6064, "carl"));  // switched off: nothing queued
    ASSERT_EQ(a.gifts().give_jobs.size(), 1u);
    run(a.run_give_jobs());
    EXPECT_EQ(count_prefix("give Streamer minecraft:enchanted_golden_apple 10"), 1u);
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED golden_apples_x10 to Streamer (gift Rose from bert)"));
    EXPECT_EQ(load_config(root() / "config.json")["gifts"]["Rose"], "golden_apples_x10");
}

}  // namespace
}  // namespace ostrel::testing
