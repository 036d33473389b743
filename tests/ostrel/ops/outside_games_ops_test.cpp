// The horror and Playrooms ops through the real bridge: the tests that every controller offers run
// now, the rest answer with the mode's "not available yet" text until their controller exists.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/ops/horror.hpp"
#include "ostrel/ops/playrooms.hpp"

namespace ostrel::testing {
namespace {

TEST_F(BridgeTest, PlayroomsTestOpsAnswerTheControllersTestCheck) {
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    EXPECT_EQ(b.app_mode(), "");
    // Paused, a test is refused for one reason or another (the server may not be reachable yet).
    b.call_app([](App& app) { app.set_paused(true); }).get();
    const std::string reason = b.call_app([](App& app) { return *app.test_block_reason(); }).get();
    ASSERT_FALSE(reason.empty());

    EXPECT_EQ(b.call(ops::playrooms::test_check()).wait_for(10.0), reason);
    const Json settings = {{"type", "playrooms"}, {"op", "add"}, {"n", 500}};
    EXPECT_EQ(b.call(ops::playrooms::test_gift("ADD BALLS 500", "pr_add_balls", settings)).wait_for(10.0),
              reason);
    EXPECT_EQ(b.call(ops::playrooms::follow_test()).wait_for(10.0), reason);
    // Nothing was queued.
    EXPECT_EQ(b.call_app([](App& app) { return app.gifts().give_jobs.size(); }).get(), 0u);
}

TEST_F(BridgeTest, ControllerOpsOfOutsideGamesAreNotAvailableYet) {
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    Future<std::string> run = b.call(ops::horror::new_run());
    EXPECT_TRUE(run.ready()) << "fails at once";
    EXPECT_EQ(error_text(run.error()),
              "ModeNotAvailableError: The Murkfall — Horror Parkour mode is not available "
              "yet in this version.");
    Future<std::string> launch = b.call(ops::playrooms::launch_game());
    EXPECT_EQ(error_text(launch.error()),
              "ModeNotAvailableError: The Playrooms Velmora mode is not available yet in this version.");
    // The mod jobs run on the worker pool.
    Future<long long> running = b.call(ops::playrooms::game_running());
    ASSERT_TRUE(running.wait_ready(10.0));
    EXPECT_EQ(error_text(running.error()),
              "ModeNotAvailableError: The Playrooms Velmora mode is not available yet in this version.");
}

}  // namespace
}  // namespace ostrel::testing
