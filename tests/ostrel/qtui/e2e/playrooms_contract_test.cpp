// The snapshot contract of the Playrooms pages: the dashboard and the Gameplay page, fed real
// snapshots of a running Playrooms engine (its controller, the game found in a folder the test
// makes, with the loader and the current mod), read only paths the snapshot has, and show what that
// state means: first with no game running, then with the mod connected over the real game link
// (FakeMod, which reads the link's port and token from the copy in the game folder, as the mod
// does) and reporting a run in progress.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "e2e_harness.hpp"
#include "fake_mod.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"
#include "ostrel/qtui/playrooms/playrooms_dashboard.hpp"
#include "ostrel/qtui/playrooms/playrooms_gameplay_page.hpp"
#include "ostrel/util/json.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

class PlayroomsContractTest : public E2eTest {
protected:
    // The game folder as Steam would leave it after the mod's install.
    std::filesystem::path make_game() {
        const std::filesystem::path dir = root_.path() / "Library" / "Playrooms";
        write_file(root_.path() / "games/playrooms_mod/VelmoraPlayrooms.dll", "plugin v2");
        write_file(dir / "Playrooms.exe", "MZ");
        write_file(dir / "winhttp.dll", "w");
        write_file(dir / "BepInEx/core/BepInEx.Unity.IL2CPP.dll", "b");
        write_file(dir / "BepInEx/plugins/VelmoraPlayrooms/VelmoraPlayrooms.dll", "plugin v2");
        std::filesystem::create_directories(dir / "BepInEx/config");
        return dir;
    }
    // The link's bridge file goes below LOCALAPPDATA: the test's own folder, until after the
    // teardown's shut-down has removed it.
    std::optional<ScopedEnv> local_;
};

TEST_F(PlayroomsContractTest, PagesReadOnlyWhatAPlayroomsSnapshotHas) {
    local_.emplace("LOCALAPPDATA", (root_.path() / "local").string());
    const std::filesystem::path game = make_game();
    {
        std::ofstream out(root_.path() / "config.json");
        out << cfg.dump(2);
    }
    cfg = modes::load("playrooms", root_.path() / "config.json");
    cfg["playrooms"]["game_dir"] = game.string();
    cfg["playrooms"]["bridge_port"] = 0;  // any free port
    qtui::MainWindow& w = start("playrooms");
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    auto* dash = dynamic_cast<qtui::playrooms::PlayroomsDashboard*>(w.pages.at(0));
    auto* play = dynamic_cast<qtui::playrooms::PlayroomsGameplayPage*>(w.gameplay);
    ASSERT_NE(dash, nullptr);
    ASSERT_NE(play, nullptr);

    // The game object finds the folder at its first poll.
    ASSERT_TRUE(pump_until([&] {
        poll_sync();
        return SnapView(w.snap()).text("playrooms/game_dir") == game.string();
    })) << w.snap()->dump();
    auto refresh_rounds = [&] {
        SnapView::record_missing(true);
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(poll_sync());
            EXPECT_NO_THROW({
                for (int i = 0; i <= static_cast<int>(w.pages.size()); ++i) w._refresh_page(i);
            }) << w.snap()->dump();
        }
        SnapView::record_missing(false);
        EXPECT_EQ(SnapView::missing(), std::vector<std::string>{}) << w.snap()->dump();
    };
    refresh_rounds();

    EXPECT_EQ(dash->h1()->text().toStdString(), "Playrooms Velmora");
    EXPECT_EQ(dash->sub()->text().toStdString(),
              "TikTok is not connected. Click Launch game to start.");
    EXPECT_EQ(dash->game_pill->text().toStdString(), "Not running");
    EXPECT_TRUE(dash->launch_btn->isEnabled());
    EXPECT_FALSE(dash->continue_btn->isEnabled());
    EXPECT_TRUE(dash->mod_line->text().startsWith(QString::fromStdString("Game: " + game.string())))
        << dash->mod_line->text().toStdString();
    EXPECT_TRUE(dash->mod_line->text().endsWith("Velmora mod installed"))
        << dash->mod_line->text().toStdString();
    EXPECT_TRUE(play->mod_state->text().startsWith("Installed and up to date"))
        << play->mod_state->text().toStdString();
    EXPECT_TRUE(play->install_btn->isEnabled());
    EXPECT_TRUE(play->disable_btn->isEnabled());

    // The mod connects with what the link left in the game folder and reports a run in progress.
    const Json link = parse_json(read_file(game / "BepInEx/config/velmora_playrooms_bridge.json"));
    EXPECT_EQ(link.at("port"), SnapView(w.snap()).value("playrooms/port", Json())) << link.dump();
    FakeMod mod(link.at("port").get<int>(), link.at("token").get<std::string>());
    mod.state({{"phase", "playing"},
               {"remaining", 12345},
               {"total", 20000},
               {"collected", 7655},
               {"pits", 3},
               {"pits_max", 8},
               {"carried", 12},
               {"rooms", Json::array({"lobby", "pool"})},
               {"mode", "normal"},
               {"build", "26547504"}});
    ASSERT_TRUE(pump_until([&] {
        poll_sync();
        // The mod's reader takes the welcome on its own thread: under load the state it sent can show
        // in a snapshot first.
        return (SnapView(w.snap()).text("playrooms/phase") == "playing" && mod.welcomed()) ||
               !mod.error().empty();
    })) << w.snap()->dump();
    ASSERT_EQ(mod.error(), "");
    EXPECT_TRUE(mod.welcomed());
    refresh_rounds();

    EXPECT_EQ(dash->sub()->text().toStdString(),
              "TikTok is not connected. 12,345 balls left to collect.");
    EXPECT_EQ(dash->game_pill->text().toStdString(), qtui::playrooms::phase_label("playing").toStdString());
    EXPECT_EQ(
        dash->r_game->detail->text().toStdString(),
        (QString::fromUtf8("Connected \u00B7 mod 1.2 \u00B7 ") + qtui::playrooms::phase_label("playing"))
            .toStdString());
    // A connected mod counts as a running game, though no game program runs here.
    EXPECT_TRUE(SnapView(w.snap()).truthy("playrooms/game_running")) << w.snap()->dump();
    EXPECT_FALSE(dash->launch_btn->isEnabled());
    EXPECT_TRUE(dash->continue_btn->isEnabled());
    EXPECT_TRUE(dash->newrun_btn->isEnabled());
    EXPECT_TRUE(dash->test_btns.at("reset")->isEnabled());
    EXPECT_FALSE(dash->test_btns.at("save")->isEnabled());
    EXPECT_FALSE(dash->cancel_reset_btn->isEnabled());
    EXPECT_TRUE(dash->mod_line->text().contains("Steam build 26547504"))
        << dash->mod_line->text().toStdString();
    EXPECT_FALSE(play->install_btn->isEnabled());
    EXPECT_FALSE(play->disable_btn->isEnabled());
    EXPECT_EQ(play->install_btn->toolTip().toStdString(), "Close Playrooms first");

    // The mod leaves: the pages go back to the waiting state.
    mod.stop();
    ASSERT_TRUE(pump_until([&] {
        poll_sync();
        return mod.ended() && !SnapView(w.snap()).truthy("playrooms/connected");
    })) << w.snap()->dump();
    refresh_rounds();
    EXPECT_EQ(dash->sub()->text().toStdString(),
              "TikTok is not connected. Click Launch game to start.");
    EXPECT_EQ(dash->r_game->detail->text().toStdString(), "Waiting for Playrooms (local only, 127.0.0.1)");
    EXPECT_FALSE(dash->test_btns.at("reset")->isEnabled());
    EXPECT_TRUE(dash->launch_btn->isEnabled());
    EXPECT_TRUE(play->install_btn->isEnabled());
}

}  // namespace
}  // namespace ostrel::testing
