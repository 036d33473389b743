// The Horror mode through the real bridge: its controller and game object from the mode registry,
// the four horror ops, the snapshot's "horror" section and the gift tester's precheck.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "fake_game.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/modes/horror.hpp"
#include "ostrel/horror/app.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/ops/gift_test.hpp"
#include "ostrel/ops/horror.hpp"
#include "ostrel/util/leak_check.hpp"
#include "place_program.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Runs the Horror mode with a fake game program, so launching, level changes and the game's
// messages pass through a real process. Jobs sent with call_app receive the controller as an App,
// and horror_app casts it; the reference cast throws std::bad_cast for another controller type. In
// the first test the configuration, registry and game files must be in place before start, and the
// game must be ready before it is given a level. The other tests cover a bridge without this
// controller and a start-up with start_server set.
horror::HorrorApp& horror_app(App& app) { return dynamic_cast<horror::HorrorApp&>(app); }

TEST_F(BridgeTest, HorrorModeRunsItsControllerAndOps) {
    ScopedEnv local("LOCALAPPDATA", (root() / "appdata").string());
    // This assignment replaces cfg, so the changes to single values have to follow it.
    cfg = horror::default_config(cfg);
    cfg["horror"]["bridge_port"] = 0;
    cfg["gifts"]["Galaxy"] = "vorn_save";
    registry = kept_for_life(new ModeRegistry());  // the real classes of every mode
    const fs::path exe = root() / "games/Murkfall/Murkfall.exe";
    place_program(fs::path(OSTREL_BINARY_DIR) / "tests/fake_game/fake_game", exe);
    // The fake game's script lies beside the program before launch: it reports phase "playing" at
    // level 3, the level the snapshot shows later.
    write_file(exe.parent_path() / FakeGame::CONTROL_FILE,
               R"({"send": [{"after": 0, "message": {"t": "state", "phase": "playing", "level": 3}}]})");

    Backend& b = start({.start_server = false, .mode = "horror"});
    ASSERT_FALSE(b.error()) << *b.error();
    EXPECT_EQ(b.app_mode(), "horror");
    for (const auto& r : cap.records())
        EXPECT_EQ(r.message().find("Controller failed to start"), std::string::npos);
    EXPECT_EQ(b.call(ops::gift_test::check(false)).wait_for(10.0),
              "Murkfall is not running. Click Launch game on the Dashboard first.");
    b.call(ops::gift_test::actionbar("TEST Rose: UP 1 in 5")).wait_for(10.0);  // nothing to send it to

    EXPECT_EQ(b.call(ops::horror::launch_game()).wait_for(10.0), "");
    // The pid is dereferenced unchecked, so this must follow the launch. The test ends by killing
    // the process group with this id.
    const int pid =
        b.call_app([](App& app) { return static_cast<int>(*horror_app(app).game().pid()); }).get();
    // The launch op can answer before the game is ready, so the test polls before sending a level.
    ASSERT_TRUE(
        eventually([&] { return b.call_app([](App& app) { return horror_app(app).game_ready(); }).get(); }));
    EXPECT_EQ(b.call(ops::horror::set_level(7)).wait_for(10.0), "");
    const auto records = exe.parent_path() / FakeGame::RECORD_FILE;
    // Level 7 must appear as a goto with n 7. The file is read without polling, so the record has
    // to be written by the time the op answers.
    EXPECT_NE(read_file(records).find(R"("op": "goto", "n": 7)"), std::string::npos);

    b.call_app([](App& app) {
         // Puts a pending reset straight into the controller, on its loop, so that cancel_reset
         // has something to cancel without a gift being played.
         horror_app(app).reset() = horror::Reset{"bob", "Rose", false, 60.0, 50.0, 0.0};
     }).get();
    b.call(ops::horror::cancel_reset()).wait_for(10.0);
    // Counted by the unfilled format text, hence %s and not bob.
    EXPECT_EQ(count(log::Level::WARNING, "horror", "The pending reset (by %s) was cancelled by the streamer"),
              1u);

    const Json snap = *b.call(ops::engine::snapshot()).wait_for(10.0);
    ASSERT_TRUE(snap.contains("horror"));
    EXPECT_EQ(snap["horror"]["save_gift_name"], "galaxy");  // no catalogue here: the gift's key
    // Still 3 after set_level(7): the level comes from the game's scripted state message, not from
    // the request.
    EXPECT_EQ(snap["horror"]["level"], 3);
    EXPECT_EQ(snap["horror"]["connected"], true);

    ::kill(-pid, SIGKILL);
}

TEST_F(BridgeTest, HorrorOpsNeedTheHorrorController) {
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    Future<std::string> run = b.call(ops::horror::new_run());
    ASSERT_TRUE(run.wait_ready(10.0));
    // The refusal arrives as an error in the future, not as the op's text answer.
    EXPECT_EQ(error_text(run.error()), "Error: The running mode has no Murkfall game");
    Future<std::string> launch = b.call(ops::horror::launch_game());
    ASSERT_TRUE(launch.wait_ready(10.0));
    EXPECT_EQ(error_text(launch.error()), "Error: The running mode has no Murkfall game");
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

TEST_F(BridgeTest, HorrorGameStartOnlyTellsTheStreamer) {
    ScopedEnv local("LOCALAPPDATA", (root() / "appdata").string());
    cfg = horror::default_config(cfg);
    cfg["horror"]["bridge_port"] = 0;
    registry = kept_for_life(new ModeRegistry());
    Backend& b = start({.start_server = true, .mode = "horror"});
    ASSERT_FALSE(b.error()) << *b.error();
    EXPECT_EQ(count(log::Level::INFO, "gui", "Murkfall: start the game from the Dashboard (Launch game)"),
              1u);
    for (const auto& r : cap.records())
        EXPECT_FALSE(r.level == log::Level::WARNING && r.message().starts_with("Murkfall"));
    // Even with start_server true, this mode leaves the server process unstarted.
    EXPECT_EQ(b.server().status(), "not running");
    EXPECT_FALSE(b.server().running());
}

}  // namespace
}  // namespace ostrel::testing
