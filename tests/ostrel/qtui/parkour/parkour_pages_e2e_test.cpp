// The Parkour pages end to end: the real window over the real engine with the Parkour controller,
// the simulated LIVE and the simulated server with the parkour plugin and "Steve" online. The pages'
// settings reach the running controller and the plugin; the dashboard follows the game.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e_harness.hpp"
#include "log_lines.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/ops/sim.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/parkour/dashboard.hpp"
#include "ostrel/qtui/parkour/gameplay_page.hpp"
#include "ostrel/qtui/parkour/parkour_pages.hpp"
#include "ostrel/sim/mock_parkour.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

class ParkourPagesE2eTest : public E2eTest {
protected:
    qtui::MainWindow& start_parkour() {
        use_parkour("parkour");
        cfg["gifts"]["Rose"] = "pk_reset";
        cfg["tiktok"]["username"] = "anna";
        cfg["parkour"]["web_port"] = free_port();  // the overlay's server: no port shared with neighbours
        // The program loads the mode's configuration from its own file, which the pages save into.
        const std::filesystem::path file = root_.path() / "config_parkour.json";
        std::ofstream(file) << cfg.dump(2);
        cfg["_path"] = file.string();
        qtui::MainWindow& w = start("parkour");
        EXPECT_FALSE(bridge->error());
        EXPECT_TRUE(pump_until([&] { return parkour_log.has("INFO Parkour player: Steve"); }));
        return w;
    }
    qtui::parkour::ParkourGameplayPage& play() {
        return *static_cast<qtui::parkour::ParkourGameplayPage*>(win->gameplay);
    }
    LogLines parkour_log{"parkour", true};
};

TEST_F(ParkourPagesE2eTest, TheNextResetCountsTheSavedLength) {
    qtui::MainWindow& w = start_parkour();
    qtui::parkour::save_settings(w, {{"reset_seconds", 90}});
    EXPECT_EQ((*bridge->config())["parkour"]["reset_seconds"], 90);
    ASSERT_TRUE(connect_live()) << w.snap()->dump();  // gifts count only while connected
    bridge->call(ops::sim::gift(2002, "SimGifter2", "Rose", 900002)).wait_for(20.0);
    ASSERT_TRUE(pump_until([&] {
        poll_sync();
        return SnapView(w.snap()).number("parkour/reset/total", 0.0) == 90.0;
    })) << w.snap()->dump();
}

TEST_F(ParkourPagesE2eTest, AutoResetsReachThePlugin) {
    start_parkour();
    server.clear_commands();
    play().lava_box->setChecked(false);
    ASSERT_TRUE(pump_until([&] { return server.count("vlpk safety lava off") >= 1; }));
    ASSERT_TRUE(pump_until([&] { return server.count("vlpk safety void on") >= 1; }));
    const std::vector<std::string> sent = server.commands();
    const auto lava = std::find(sent.begin(), sent.end(), "vlpk safety lava off");
    EXPECT_LT(lava - sent.begin(), std::find(sent.begin(), sent.end(), "vlpk safety void on") - sent.begin());
    ASSERT_TRUE(pump_until([&] { return parkour_log.has("INFO Parkour auto-reset: lava OFF, void ON"); }));
}

TEST_F(ParkourPagesE2eTest, TheVictoryCardReachesThePlugin) {
    start_parkour();
    auto& v = *play().victory;
    server.clear_commands();
    v.vic_box->setChecked(false);
    ASSERT_TRUE(pump_until([&] { return server.count("vlpk victory off 100") >= 1; }));

    // A run under way at level 12: the test celebration leaves it there.
    parkour_plugin->with([](mock_parkour::ParkourPlugin& p) { p.move("Steve", 12); });
    ASSERT_TRUE(pump_until([&] {
        poll_sync();
        return SnapView(win->snap()).number("parkour/level", 0.0) == 12.0;
    })) << win->snap()->dump();
    v.vic_test->click();
    ASSERT_TRUE(pump_until([&] { return !v.vic_msg->text().isEmpty(); }));
    EXPECT_EQ(server.count("vlpk celebrate Steve test"), 1u);
    EXPECT_EQ(v.vic_msg->text(), "Celebration playing in Minecraft now (your run is not changed).");
    poll_sync();
    EXPECT_EQ((*win->snap())["parkour"]["level"], 12) << win->snap()->dump();
    EXPECT_EQ(server.count("vlpk goto Steve 12"), 0u);

    parkour_plugin->with([](mock_parkour::ParkourPlugin& p) { p.old = true; });
    v.vic_msg->clear();
    ASSERT_TRUE(pump_until([&] { return !win->jobs().job_running("pk-celebration"); }));
    v.vic_test->click();
    ASSERT_TRUE(pump_until([&] { return !v.vic_msg->text().isEmpty(); }));
    EXPECT_EQ(v.vic_msg->text(),
              "The Parkour plugin is too old for the celebration: restart the Parkour server.");
}

TEST_F(ParkourPagesE2eTest, TheDashboardFollowsTheGame) {
    qtui::MainWindow& w = start_parkour();
    auto& d = *static_cast<qtui::parkour::ParkourDashboard*>(w.dashboard);
    parkour_plugin->with([](mock_parkour::ParkourPlugin& p) { p.move("Steve", 37); });
    // The first status answers off the GUI thread; then the test's folder counts as prepared.
    ASSERT_TRUE(pump_until([&] { return !w.jobs().job_running("pk-ready"); }));
    d._ready = true;  // the test's server folder is never prepared
    ASSERT_TRUE(pump_until([&] {
        poll_sync();
        d._ready_at = qtui::motion::now();
        d.refresh(*w.snap());
        return d.sub()->text().contains("Steve is in the map. Level 37 of 100.");
    })) << d.sub()->text().toStdString();
    EXPECT_TRUE(d.sub()->text().startsWith("100-Dedur Uzuvode. "));
}

}  // namespace
}  // namespace ostrel::testing
