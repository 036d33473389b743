// The Horror dashboard in the real main window over the real bridge and the horror controller, with
// the fake game linked in process: what the game reports reaches the page within two polls, and
// every refresh reads only what a horror snapshot has.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_harness.hpp"
#include "fake_game.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/modes/horror.hpp"
#include "ostrel/horror/app.hpp"
#include "ostrel/qtui/horror/horror_dashboard.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/tiktok/source.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

horror::HorrorApp& horror_app(App& app) { return dynamic_cast<horror::HorrorApp&>(app); }

class HorrorDashboardE2eTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        // The game link's bridge file goes to the test's folder, on a port the system picks.
        local_.emplace("LOCALAPPDATA", (root_.path() / "appdata").string());
        cfg = horror::default_config(cfg);
        cfg["horror"]["bridge_port"] = 0;
    }
    void TearDown() override {
        E2eTest::TearDown();
        local_.reset();
    }

    qtui::horror::HorrorDashboard& start_horror() {
        qtui::MainWindow& w = start("horror");
        EXPECT_FALSE(bridge->error()) << *bridge->error();
        auto* dash = dynamic_cast<qtui::horror::HorrorDashboard*>(w.dashboard);
        EXPECT_NE(dash, nullptr);
        w.show_tab(0);  // the poll refreshes the page on show
        return *dash;
    }
    // Links `game` to the controller's game link.
    void link(FakeGame& game) {
        const auto [port, token] = bridge
                                       ->call_app([](App& app) {
                                           const link::GameBridge& l = horror_app(app).bridge();
                                           return std::make_pair(l.port(), l.token());
                                       })
                                       .get();
        game.connect(port, token);
        ASSERT_TRUE(game.wait_connected());
    }
    // Waits until the controller's summary holds `key` == `value` (the game's message arrived).
    bool controller_has(const std::string& key, const Json& value) {
        return pump_until([&] {
            return bridge->call_app([&](App& app) { return app.summary().value(key, Json()) == value; })
                .get();
        });
    }

    std::optional<ScopedEnv> local_;
};

TEST_F(HorrorDashboardE2eTest, TheGamePlayingLevel5ShowsWithinTwoPolls) {
    qtui::horror::HorrorDashboard& dash = start_horror();
    ASSERT_TRUE(poll_sync());
    EXPECT_EQ(dash.game_pill->text(), "Not running");

    FakeGame game;
    link(game);
    game.send_state({{"phase", "playing"}, {"level", 5}});
    ASSERT_TRUE(controller_has("level", 5));
    ASSERT_TRUE(poll_sync());
    EXPECT_NE(dash.sub()->text().indexOf("Level 5 of 100."), -1) << dash.sub()->text().toStdString();
    EXPECT_EQ(dash.game_pill->text(), "Playing");
}

// The header and every page over a horror engine: no game, then the game playing with TikTok LIVE,
// a gift held by the pause and a SAVE ME countdown running.
TEST_F(HorrorDashboardE2eTest, RefreshesReadOnlyWhatAHorrorSnapshotHas) {
    cfg["tiktok"]["username"] = "streamer_1";
    start_horror();
    qtui::MainWindow& w = *win;
    auto refresh_all = [&w] {
        w._refresh_header();
        for (int i = 0; i <= static_cast<int>(w.pages.size()); ++i) w._refresh_page(i);
        (void)w._home_meta();
        (void)w.display_name();
    };
    SnapView::record_missing(true);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(poll_sync());
        EXPECT_NO_THROW(refresh_all()) << w.snap()->dump();
    }

    FakeGame game;
    link(game);
    game.send_state({{"phase", "playing"}, {"level", 5}, {"levelName", "Docks"}});
    ASSERT_TRUE(controller_has("level", 5));
    Backend* b = bridge;
    b->call([b] {
         b->fake()->set_live(true);
         b->source()->connect(b->fake()->username());
     }).get();
    ASSERT_TRUE(pump_until([&] {
        w.poll();
        return SnapView(w.snap()).text("tiktok/state") == "CONNECTED";
    })) << w.snap()->dump();
    b->call_app([](App& app) {
         horror_app(app).reset() = horror::Reset{"bob", "Rose", false, 60.0, 50.0, 0.0};
         app.set_paused(true);
     }).get();
    b->call([b] { b->fake()->gift(202, "gifter", "Rose", 5655); }).get();
    ASSERT_TRUE(pump_until([&] {
        w.poll();
        return !w.latest.items().empty();
    }));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(poll_sync());
        EXPECT_NO_THROW(refresh_all()) << w.snap()->dump();
    }
    SnapView::record_missing(false);
    EXPECT_EQ(SnapView::missing(), std::vector<std::string>{}) << w.snap()->dump();
    EXPECT_FALSE(w.snap()->at("horror").at("reset").is_null()) << w.snap()->dump();
}

}  // namespace
}  // namespace ostrel::testing
