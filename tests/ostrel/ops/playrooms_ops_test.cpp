// The Playrooms mode through the real bridge (no window toolkit): the game object's set-up, the
// controller made by the registry, and the window's Playrooms ops reaching it, with the mod played
// by FakeMod on real loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "fake_mod.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/snapshot.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/ops/playrooms.hpp"
#include "ostrel/playrooms/app.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

// Drives the window's Playrooms ops through a real Backend and checks both ends: the op's answer,
// empty on success and otherwise the reason, and the effect in FakeMod's recorded commands, the
// log or the controller. Tests start the Backend first, then call linked(), which connects the mod
// and moves it between "menu" and "playing", since the phase decides what an op may do. Controller
// state is read and changed in jobs on the loop.
const std::string START_TEXT = "Playrooms: start the game from the Dashboard (Launch game)";

class PlayroomsBridgeTest : public BridgeTest {
public:
    // The base set-up comes first because root() and cfg are used here. HOME and LOCALAPPDATA
    // point into the test's folder, so that a game installed on the machine does not change the
    // "not found" answers. The 500 balls and the follow action with quantity 1 are what the
    // delivery test counts on.
    void SetUp() override {
        BridgeTest::SetUp();
        home.emplace("HOME", (root() / "home").string());
        local.emplace("LOCALAPPDATA", (root() / "local").string());
        cfg = playrooms::default_config(cfg);
        cfg["playrooms"]["bridge_port"] = free_port();
        cfg["actions"]["pr_add_balls"]["n"] = 500;
        cfg["follow"] = Json{{"action", "pr_add_balls"}, {"qty", 1}};
    }
    // The bridge's teardown runs while the mod still exists; only then is the mod released. The
    // two environment overrides last longer still, until the fixture itself is destroyed.
    void TearDown() override {
        BridgeTest::TearDown();
        mod.reset();
    }
    Backend& start_playrooms(bool start_server = false) {
        return start({.simulate = true, .start_server = start_server, .mode = "playrooms"});
    }
    // Needs a controller, so tests first assert that the start-up had no error. A controller of
    // another type makes the reference cast throw std::bad_cast.
    playrooms::PlayroomsApp& pr(Backend& b) { return dynamic_cast<playrooms::PlayroomsApp&>(*b.app()); }
    // The mod linked and reporting `phase`.
    FakeMod& linked(Backend& b, const std::string& phase) {
        // Port and token belong to the controller's bridge, so they are fetched in a job on the
        // loop.
        const auto [port, token] =
            b.call([&] { return std::make_pair(pr(b).bridge().port(), pr(b).bridge().token()); }).get();
        // Made once per test: a later call with another phase reuses the same object, so
        // references returned earlier stay valid and the recorded commands keep adding up.
        if (!mod) mod = std::make_unique<FakeMod>(port, token);
        mod->state({{"phase", phase}});
        // The state travels over a socket. Without waiting for the bridge to show the new phase,
        // the next op could still be judged by the old one.
        EXPECT_TRUE(eventually([&] {
            return b.call([&] { return pr(b).bridge().state().value("phase", "") == phase; }).get();
        }));
        return *mod;
    }

    std::optional<ScopedEnv> home, local;
    std::unique_ptr<FakeMod> mod;
};

TEST_F(PlayroomsBridgeTest, TheGameObjectsStartIsToldAtInfoOnlyWhenServersMayStart) {
    for (bool start_server : {true, false}) {
        SCOPED_TRACE(start_server);
        // Drops the records of the round before; otherwise the start text of the first round would
        // be counted in the second, which expects none.
        cap.clear();
        Backend& b = start_playrooms(start_server);
        ASSERT_FALSE(b.error()) << *b.error();
        EXPECT_EQ(b.app_mode(), "playrooms");
        std::size_t info = 0, warning = 0;
        for (const auto& r : cap.records()) {
            if (r.message() != START_TEXT) continue;
            info += r.level == log::Level::INFO;
            warning += r.level == log::Level::WARNING;
        }
        EXPECT_EQ(info, start_server ? 1u : 0u);
        EXPECT_EQ(warning, 0u);
        EXPECT_EQ(b.server().status(), "not running");
        // The preview answers at once without a mod.
        EXPECT_EQ(b.call(ops::playrooms::notify_preview("+500 BALLS", true)).wait_for(10.0),
                  "Playrooms is not running.");
        // The Backend of this round is ended before the next round starts its own.
        ASSERT_TRUE(b.call(ops::engine::shutdown(false)).wait_ready(30.0));
        bridge = nullptr;
    }
}

TEST_F(PlayroomsBridgeTest, NotificationOpsReachTheController) {
    Backend& b = start_playrooms();
    ASSERT_FALSE(b.error()) << *b.error();
    FakeMod& m = linked(b, "menu");
    // The text begins with the Unicode minus sign U+2212, not the ASCII hyphen; the direction is
    // passed separately as the flag and arrives as "add": false.
    EXPECT_EQ(b.call(ops::playrooms::notify_preview("\u2212500 BALLS", false)).wait_for(10.0), "");
    ASSERT_TRUE(eventually([&] { return m.count("notify_preview") == 1; }));
    EXPECT_EQ(m.commands("notify_preview")[0]["add"], false);
    b.call(ops::playrooms::push_notify_style());
    // One look at the connect, one on request.
    EXPECT_TRUE(eventually([&] { return m.count("notify_style") == 2; }));

    // The window's snapshot: the gateway's "mc" and the summary with the SAVE gift's name.
    const Json snap = b.call([&b] { return snapshot(b); }).get();
    EXPECT_EQ(snap["mc"]["online"], true);
    EXPECT_EQ(snap["mc"]["player"], nullptr);  // in the menu
    const Json& pr_section = snap["playrooms"];
    // Pins the number of keys in the section: adding or removing one in the summary means changing
    // this number too.
    EXPECT_EQ(pr_section.size(), 30u);
    EXPECT_EQ(pr_section["connected"], true);
    EXPECT_EQ(pr_section["phase"], "menu");
    EXPECT_EQ(pr_section["save_gift_name"], "");
}

TEST_F(PlayroomsBridgeTest, RunOpsReachTheController) {
    Backend& b = start_playrooms();
    ASSERT_FALSE(b.error()) << *b.error();
    // No game anywhere: the game object's refusal comes back as the answer.
    EXPECT_EQ(
        b.call(ops::playrooms::launch_game()).wait_for(10.0),
        "Playrooms was not found in your Steam libraries. Install it through Steam (or set its folder on "
        "the Gameplay page).");
    EXPECT_EQ(b.call(ops::playrooms::start_run(true)).wait_for(10.0),
              "Playrooms is not running (or the mod is not connected yet). Click Launch game first.");
    FakeMod& m = linked(b, "menu");
    EXPECT_EQ(b.call(ops::playrooms::start_run(true)).wait_for(10.0), "");
    // Read once without polling, so the command must have reached the mod by the time the op has
    // answered.
    EXPECT_EQ(m.commands("start_run").at(0)["fresh"], true);
    linked(b, "playing");
    // Sets the pending reset directly on the controller instead of bringing one about through a
    // gift; cancel_reset() must then empty the optional.
    b.call([&] { pr(b).reset = playrooms::Reset{"bob", "Heart", false, 60.0, 30.0}; }).get();
    b.call(ops::playrooms::cancel_reset());
    EXPECT_TRUE(eventually([&] { return b.call([&] { return !pr(b).reset; }).get(); }));
}

// Walks through the three answers in order: no mod connected, a mod in the menu, and a run being
// played, where the answer is empty and the test is delivered.
TEST_F(PlayroomsBridgeTest, TestOpsAnswerWithThePlayroomsReasons) {
    Backend& b = start_playrooms();
    ASSERT_FALSE(b.error()) << *b.error();
    EXPECT_EQ(
        b.call(ops::playrooms::test_check()).wait_for(10.0),
        "Playrooms is not running (or the mod is not connected). Click Launch game on the Dashboard first.");
    FakeMod& m = linked(b, "menu");
    const std::string not_played =
        "No Playrooms Velmora run is being played. Click Start New Run (or Continue run) on the Dashboard.";
    const Json add = {{"type", "playrooms"}, {"op", "add"}, {"n", 500}};
    EXPECT_EQ(b.call(ops::playrooms::test_gift("ADD BALLS 500", "pr_add_balls", add)).wait_for(10.0),
              not_played);
    EXPECT_EQ(b.call(ops::playrooms::follow_test()).wait_for(10.0), not_played);
    // The refused tests above left nothing in the queue that could be delivered once the phase
    // turns to "playing".
    EXPECT_EQ(b.call_app([](App& app) { return app.gifts().give_jobs.size(); }).get(), 0u);

    linked(b, "playing");
    EXPECT_EQ(b.call(ops::playrooms::test_check()).wait_for(10.0), "");
    EXPECT_EQ(b.call(ops::playrooms::test_gift("ADD BALLS 500", "pr_add_balls", add)).wait_for(10.0), "");
    ASSERT_TRUE(eventually([&] { return m.count("add_balls") == 1; }));
    EXPECT_EQ(m.commands("add_balls")[0]["n"], 500);
    // The command arriving at the mod and the job leaving the queue are separate events; the log
    // and the statistics are looked at after both.
    ASSERT_TRUE(
        eventually([&] { return b.call_app([](App& app) { return app.gifts().give_jobs.empty(); }).get(); }));
    EXPECT_EQ(count(log::Level::INFO, "playrooms", "%sDELIVERED %s (%s from %s)"), 1u);
    // The delivery was logged, yet a test does not count as a job done.
    EXPECT_EQ(b.call_app([](App& app) { return app.gifts().stats.get("jobs_done"); }).get(), 0);
    // A test is never saved.
    const std::filesystem::path saved = b.gift_state_dir() / "pending_jobs.json";
    // Either file may be missing, which is fine. If the queue file exists its "give" list must be
    // empty, and if the journal exists it must not name the action.
    if (std::filesystem::exists(saved)) {
        EXPECT_TRUE(parse_json(read_file(saved))["give"].empty());
    }
    EXPECT_FALSE(std::filesystem::exists(b.gift_state_dir() / "pending_jobs.journal") &&
                 read_file(b.gift_state_dir() / "pending_jobs.journal").find("pr_add_balls") !=
                     std::string::npos);

    // The follow action once, for "TEST".
    EXPECT_EQ(b.call(ops::playrooms::follow_test()).wait_for(10.0), "");
    // The count includes the gift test's command: 1 from before plus 1 from the follow action with
    // quantity 1.
    ASSERT_TRUE(eventually([&] { return m.count("add_balls") == 2; }));
    ASSERT_TRUE(
        eventually([&] { return count(log::Level::INFO, "playrooms", "%sDELIVERED %s (%s from %s)") == 2; }));
    // Keeps the latest match, which is the follow delivery since two lines were awaited. The first
    // %s of the format holds the "TEST " prefix.
    std::string last;
    for (const auto& r : cap.records())
        if (r.name == "playrooms" && r.fmt == "%sDELIVERED %s (%s from %s)") last = r.message();
    EXPECT_THAT(last, ::testing::StartsWith("TEST DELIVERED pr_add_balls ("));
    EXPECT_THAT(last, ::testing::EndsWith(" from TEST)"));
}

}  // namespace
}  // namespace ostrel::testing
