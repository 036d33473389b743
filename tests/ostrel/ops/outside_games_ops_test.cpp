// The horror and Playrooms ops through the real bridge: the tests that every controller offers run
// now, the rest answer with the mode's "not available yet" text until their controller exists.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/ops/horror.hpp"
#include "ostrel/ops/playrooms.hpp"
#include "ostrel/playrooms/game.hpp"
#include "ostrel/util/leak_check.hpp"
#include "server_fixture.hpp"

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

TEST_F(BridgeTest, ControllerOpsOfOutsideGamesRefuseInAnotherMode) {
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    // Survival runs: the outside games' controls fail at once with the reason, never "done".
    Future<std::string> run = b.call(ops::horror::new_run());
    ASSERT_TRUE(run.wait_ready(10.0));
    EXPECT_EQ(error_text(run.error()), "Error: The running mode has no Murkfall game");
    Future<std::string> launch = b.call(ops::playrooms::launch_game());
    ASSERT_TRUE(launch.wait_ready(10.0));
    EXPECT_EQ(error_text(launch.error()), "Error: The running mode is not Playrooms");
}

// The five mod jobs through the real bridge, each on the worker pool, on a game folder of the
// test's own (the plugin's source copy in its ROOT, no saves).
TEST_F(BridgeTest, PlayroomsModJobsWorkOnTheGameFolder) {
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    ScopedEnv profile("USERPROFILE", (root() / "no-profile").string());
    const std::filesystem::path game = root() / "Playrooms";
    write_file(root() / "games/playrooms_mod/VelmoraPlayrooms.dll", "plugin");

    // No loader and no download source in this build: the install's refusal comes back as its text.
    Future<std::string> refused = b.call(ops::playrooms::install_mod(game, root() / "backups"));
    ASSERT_TRUE(refused.wait_ready(30.0));
    EXPECT_THAT(error_text(refused.error()),
                ::testing::EndsWith(": BepInEx 6 (IL2CPP) is not installed in the Playrooms folder."));

    write_file(game / "winhttp.dll", "w");
    write_file(game / "BepInEx/core/BepInEx.Unity.IL2CPP.dll", "b");
    Future<long long> running = b.call(ops::playrooms::game_running());
    ASSERT_TRUE(running.wait_ready(30.0));
    EXPECT_FALSE(running.error());
    EXPECT_EQ(b.call(ops::playrooms::install_mod(game, root() / "backups")).wait_for(30.0),
              "No saves to back up yet\nVelmora mod installed: " +
                  (game / "BepInEx/plugins/VelmoraPlayrooms/VelmoraPlayrooms.dll").string());
    Future<void> off = b.call(ops::playrooms::set_mod_enabled(game, false));
    ASSERT_TRUE(off.wait_ready(30.0));
    const Json status = b.call(ops::playrooms::mod_status(game)).wait_for(30.0);
    EXPECT_EQ(status["loader"], true);
    EXPECT_EQ(status["plugin_current"], true);
    EXPECT_EQ(status["enabled"], false);
    EXPECT_EQ(b.call(ops::playrooms::uninstall_mod(game)).wait_for(30.0),
              "Removed: " + (game / "BepInEx/plugins/VelmoraPlayrooms").string() + ", " +
                  (game / "BepInEx/config/com.velmora.playrooms.cfg").string());
}

// The Playrooms game object that counts the reads of its mod's status: its poll makes one right
// after it stored the folder it found.
class CountingGame : public playrooms::PlayroomsGame {
public:
    using PlayroomsGame::PlayroomsGame;
    std::atomic<int> status_reads{0};

protected:
    Json read_mod_status(const std::optional<std::filesystem::path>& dir) override {
        status_reads.fetch_add(1);
        return PlayroomsGame::read_mod_status(dir);
    }
};

// The game object's caches are looked up anew after "playrooms.refresh_game", which needs no
// controller: here the start-up may end any way it likes. A controller that started polls the
// game once at once and then every 3 s of the bridge's clock, which stands here: the folder is
// written after that first poll stored its look-up, so only the refresh can find it.
TEST_F(BridgeTest, PlayroomsRefreshGameForgetsTheCachedFolder) {
    ScopedEnv home("HOME", (root() / "home").string());
    const std::filesystem::path game = root() / "Playrooms";
    cfg["playrooms"] = Json{{"game_dir", game.string()}, {"bridge_port", free_port()}};
    registry->set_server(
        "playrooms", [](const Json& c) { return std::make_unique<CountingGame>(c); }, false);
    auto* clock = kept_for_life(new ManualClock());  // never destroyed, as the bridge
    Backend& b = start({.start_server = false, .mode = "playrooms", .clock = clock});
    auto& counting = dynamic_cast<CountingGame&>(b.server());
    if (!b.error()) {
        ASSERT_TRUE(eventually([&] { return counting.status_reads.load() > 0; }));
    }
    auto where = [&b] {
        return b.call([&b] { return dynamic_cast<playrooms::PlayroomsGame&>(b.server()).location().dir; })
            .get();
    };
    EXPECT_EQ(where(), std::nullopt);
    write_file(game / "Playrooms.exe", "MZ");
    EXPECT_EQ(where(), std::nullopt);  // cached
    Future<void> refreshed = b.call(ops::playrooms::refresh_game());
    ASSERT_TRUE(refreshed.wait_ready(10.0));
    EXPECT_FALSE(refreshed.error());
    EXPECT_EQ(where(), game);
}

}  // namespace
}  // namespace ostrel::testing
