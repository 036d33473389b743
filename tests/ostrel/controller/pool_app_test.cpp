// The Survival controller with its world pool: the pool's loop among the controller's tasks, the
// dimension sync of the connection loop, gifts held back during a Next World switch and the
// generator stopped at the shut-down. A second simulated server stands for the generator.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app_fixture.hpp"
#include "ostrel/sim/mock_pool.hpp"
#include "ostrel/sim/mock_survival.hpp"
#include "pool_servers.hpp"

namespace ostrel::testing {
namespace {

// Both halves of the set-up write into the same `cfg`, so the app is built by each test afterwards
// and not in `SetUp`.
class PoolAppTest : public AppTest {
public:
    void SetUp() override {
        AppTest::SetUp();
        mock_survival::install_survival_handlers(server);
        pool.install(server, root(), "server", cfg);
    }

    // The pool's shut-down needs `app` and `started`, so it runs before the base class's own. It
    // does nothing once a test has cleared `started`.
    void TearDown() override {
        PoolServers::shut_down(*this);
        AppTest::TearDown();
    }

    // Call it after `SetUp`: the generator's port and the `world_pool` settings are in `cfg` only
    // from then on.
    App& pool_app() {
        return install_app(
            std::make_unique<App>(ctx.get_executor(), cfg, *mc, root() / "state", false, true, clock));
    }

    PoolServers pool;
    // Bound to a member of `pool`, so it must stay declared after it.
    MockPaperServer& generator = pool.generator;
};

TEST_F(PoolAppTest, PoolRunsWithTheControllerAndStopsTheGenerator) {
    App& a = pool_app();
    ASSERT_NE(a.pool(), nullptr);
    start_app();
    ASSERT_EQ(a.tasks().size(), 8u);
    EXPECT_TRUE(advance_until(
        [&] { return count_prefix("ttworld keys") >= 1 && a.pool()->status == "0 world(s) ready"; }));
    EXPECT_TRUE(a.dims_synced());
    EXPECT_TRUE(
        logged(log::Level::INFO,
               "Active world dimensions: minecraft:world, minecraft:world_nether, minecraft:world_the_end"));
    // The loop runs on past its first pass; a count still at 1 shows that the keys are not sent
    // again on later passes.
    advance(20);
    EXPECT_EQ(count_prefix("ttworld keys"), 1u);  // once per target player

    a.pool()->gen.stop_checks = 1;
    run_sync_jumping(ctx, clock, a.shutdown(false), 30.0);
    // Tells `TearDown` that the shut-down has already run, so it is not run a second time.
    started = false;
    EXPECT_EQ(generator.count("stop"), 1u);
    EXPECT_TRUE(a.pool()->_stop.is_set());
}

TEST_F(PoolAppTest, GiftsWaitDuringASwitch) {
    App& a = pool_app();
    start_app();
    EXPECT_TRUE(advance_until([&] { return a.pool()->status == "0 world(s) ready"; }));
    // `ready_target` is 0 in this set-up, so the test marks a world ready by hand to give the
    // switch one to load.
    a.pool()->_set("ttw_a", "ready");
    // Zero health keeps the player dead, which holds the switch at its respawn wait until the
    // replies are cleared.
    server.set_reply("data get entity Streamer Health", "Streamer has the following entity data: 0.0f");
    std::optional<std::pair<bool, std::string>> result;
    // Spawned instead of run to its end, because the test has to act halfway through the switch.
    // An exception leaves `result` empty, so the later wait for it fails.
    boost::asio::co_spawn(ctx, a.pool()->next_world(),
                          [&](std::exception_ptr e, std::pair<bool, std::string> r) {
                              if (!e) result = r;
                          });
    EXPECT_TRUE(advance_until([&] { return a.pool()->switch_status == "waiting for you to respawn"; }));
    EXPECT_TRUE(a.switching());
    EXPECT_EQ(a.spawn_block_reason(), "switching worlds");
    a.gifts().make_jobs(a.gifts().action_pairs({"golden_apples"}), "bert", "GG");
    a.wake_jobs();
    advance(3);
    // The two checks belong together: the job is still queued, and no give command has reached the
    // server.
    EXPECT_FALSE(a.gifts().give_jobs.empty());
    EXPECT_EQ(count_prefix("give "), 0u);

    // Without the fixed health reply the player no longer reads as dead, and the switch can
    // finish.
    server.clear_replies();
    EXPECT_TRUE(advance_until([&] { return result.has_value(); }));
    ASSERT_TRUE(result->first) << result->second;
    EXPECT_FALSE(a.switching());
    EXPECT_TRUE(advance_until([&] { return a.gifts().give_jobs.empty(); }));
    EXPECT_GE(count_prefix("give "), 1u);
}

TEST_F(PoolAppTest, ASwitchWaitsForTheDeliveryInProgress) {
    App& a = pool_app();
    start_app();
    EXPECT_TRUE(advance_until([&] { return a.pool()->status == "0 world(s) ready"; }));
    a.pool()->_set("ttw_a", "ready");
    // A delivery pass (a falling nuke, say) holds the world lock.
    auto held = a.world_lock().try_lock();
    // Without the lock in hand the switch would have nothing to wait for, and the checks below
    // would prove nothing.
    ASSERT_TRUE(held);
    std::optional<std::pair<bool, std::string>> result;
    boost::asio::co_spawn(ctx, a.pool()->next_world(),
                          [&](std::exception_ptr e, std::pair<bool, std::string> r) {
                              if (!e) result = r;
                          });
    EXPECT_TRUE(advance_until([&] { return a.pool()->switch_status == "suspending gameplay"; }));
    // Time passes with the lock still held: an unchanged status, no load command and no result
    // show a switch that is blocked, not merely slow.
    advance(5);
    EXPECT_EQ(a.pool()->switch_status, "suspending gameplay");
    EXPECT_EQ(count_prefix("ttworld load"), 0u);
    EXPECT_FALSE(result);
    // Giving up the lock is the only thing changed here, so the switch finishing afterwards is due
    // to it.
    held.reset();
    EXPECT_TRUE(advance_until([&] { return result.has_value(); }));
    EXPECT_TRUE(result->first) << result->second;
    EXPECT_EQ(count_prefix("ttworld load ttw_a"), 1u);
}

}  // namespace
}  // namespace ostrel::testing
