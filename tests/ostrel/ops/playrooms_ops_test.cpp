// The Playrooms mode through the real bridge (no window toolkit): the game object's set-up, the
// controller made by the registry, and the window's Playrooms ops reaching it, with the mod played
// by FakeMod on real loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "fake_mod.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/ops/playrooms.hpp"
#include "ostrel/playrooms/app.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

const std::string START_TEXT = "Playrooms: start the game from the Dashboard (Launch game)";

class PlayroomsBridgeTest : public BridgeTest {
public:
    void SetUp() override {
        BridgeTest::SetUp();
        home.emplace("HOME", (root() / "home").string());
        local.emplace("LOCALAPPDATA", (root() / "local").string());
        cfg = playrooms::default_config(cfg);
        cfg["playrooms"]["bridge_port"] = free_port();
        cfg["actions"]["pr_add_balls"]["n"] = 500;
        cfg["follow"] = Json{{"action", "pr_add_balls"}, {"qty", 1}};
    }
    void TearDown() override {
        BridgeTest::TearDown();
        mod.reset();
    }
    Backend& start_playrooms(bool start_server = false) {
        return start({.simulate = true, .start_server = start_server, .mode = "playrooms"});
    }
    playrooms::PlayroomsApp& pr(Backend& b) { return dynamic_cast<playrooms::PlayroomsApp&>(*b.app()); }
    // The mod linked and reporting `phase`.
    FakeMod& linked(Backend& b, const std::string& phase) {
        const auto [port, token] =
            b.call([&] { return std::make_pair(pr(b).bridge().port(), pr(b).bridge().token()); }).get();
        if (!mod) mod = std::make_unique<FakeMod>(port, token);
        mod->state({{"phase", phase}});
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
        ASSERT_TRUE(b.call(ops::engine::shutdown(false)).wait_ready(30.0));
        bridge = nullptr;
    }
}

TEST_F(PlayroomsBridgeTest, NotificationOpsReachTheController) {
    Backend& b = start_playrooms();
    ASSERT_FALSE(b.error()) << *b.error();
    FakeMod& m = linked(b, "menu");
    EXPECT_EQ(b.call(ops::playrooms::notify_preview("\u2212500 BALLS", false)).wait_for(10.0), "");
    ASSERT_TRUE(eventually([&] { return m.count("notify_preview") == 1; }));
    EXPECT_EQ(m.commands("notify_preview")[0]["add"], false);
    b.call(ops::playrooms::push_notify_style());
    // One look at the connect, one on request.
    EXPECT_TRUE(eventually([&] { return m.count("notify_style") == 2; }));
}

}  // namespace
}  // namespace ostrel::testing
