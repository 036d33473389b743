// The Gameplay page over a started engine with the simulated LIVE: the LIVE button follows the
// snapshots, and the simulator's network ops reach the simulated LIVE on the loop (or do nothing
// without one).

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "e2e_harness.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/ops/sim.hpp"
#include "ostrel/qtui/actions/tools_actions.hpp"
#include "ostrel/qtui/gameplay/gameplay_page.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/util/leak_check.hpp"
#include "ostrel/util/log.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

class GameplayE2eTest : public ostrel::testing::E2eTest {
protected:
    // The page as the main window makes it: the simulator's controls are the window's tool actions.
    std::unique_ptr<gameplay::GameplayPage> page(MainWindow& w) {
        gameplay::GameplayActions a;
        w.tools->bind(a);
        return std::make_unique<gameplay::GameplayPage>(w, w.b.simulate(), std::move(a));
    }
    // Polls until the page, refreshed from each new snapshot, shows `text` on the LIVE button.
    bool live_button_reads(MainWindow& w, gameplay::GameplayPage& p, const QString& text) {
        for (int i = 0; i < 20; ++i) {
            if (!poll_sync()) return false;
            p.refresh(*w.snap());
            if (p.sim_live_btn->text() == text) return true;
        }
        return false;
    }
};

TEST_F(GameplayE2eTest, TheLiveButtonFollowsTheSimulatedLive) {
    MainWindow& w = start();
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    auto p = page(w);
    ASSERT_NE(p->sim, nullptr);
    ASSERT_TRUE(poll_sync());
    // Every key the page counts on is in the engine's snapshot.
    SnapView::record_missing(true);
    p->refresh(*w.snap());
    SnapView::record_missing(false);
    EXPECT_EQ(SnapView::missing(), std::vector<std::string>{});
    EXPECT_EQ(p->sim_live_btn->text(), "Go LIVE");
    EXPECT_TRUE(p->mobs_lbl->text().startsWith("0 of at most ")) << p->mobs_lbl->text().toStdString();

    p->sim_live_btn->click();
    EXPECT_TRUE(live_button_reads(w, *p, "End sim LIVE (offline)"));
    // A dropped connection leaves the streamer LIVE.
    p->sim_drop_btn->click();
    ASSERT_TRUE(poll_sync());
    p->refresh(*w.snap());
    EXPECT_EQ(p->sim_live_btn->text(), "End sim LIVE (offline)");
    p->sim_end_btn->click();
    EXPECT_TRUE(live_button_reads(w, *p, "Go LIVE"));
    EXPECT_FALSE(w.sim()->live());
}

TEST_F(GameplayE2eTest, TheNetworkOpsDoNothingWithoutASimulatedLive) {
    BackendOptions bo;
    bo.simulate = false;
    bo.start_server = false;
    bridge = kept_for_life(new Backend(cfg, bo));
    bridge->start();
    ASSERT_TRUE(bridge->wait_ready(60.0));
    ASSERT_EQ(bridge->fake(), nullptr);
    for (auto make : {&ops::sim::drop, &ops::sim::end_live}) {
        Future<void> f = bridge->call(make());
        ASSERT_TRUE(f.wait_ready(10.0));
        EXPECT_EQ(f.error(), nullptr);
    }
}

}  // namespace

// ---- the limits card and the switch cards over the running engine --------------------------------

namespace {

class GameplaySaveE2eTest : public GameplayE2eTest {
protected:
    // The shipped configuration in the test's own ROOT: saves write there, never into the sources.
    void SetUp() override {
        GameplayE2eTest::SetUp();
        file = root_.path() / "config.json";
        shipped =
            ostrel::testing::read_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
        ostrel::testing::write_file(file, shipped);
        cfg["_path"] = file.string();
    }
    bool gui_logged(const std::string& message) const {
        for (const auto& r : logs.records())
            if (r.name == "gui" && r.message() == message) return true;
        return false;
    }
    std::filesystem::path file;
    std::string shipped;
    ostrel::log::Capture logs;
};

TEST_F(GameplaySaveE2eTest, LimitsAreSavedInPlaceAndTakenByTheRunningGame) {
    MainWindow& w = start();
    ASSERT_TRUE(bridge->has_controller()) << bridge->error().value_or("");
    auto p = page(w);
    ASSERT_EQ(p->limit_fields["max_active"]->text(), "60");

    p->limit_fields["max_active"]->setText("80");
    p->save_limits();
    std::string expect = shipped;
    expect.replace(expect.find("\"max_active\": 60"), 16, "\"max_active\": 80");
    EXPECT_EQ(ostrel::testing::read_file(file), expect) << "only that number changed";
    EXPECT_EQ(ostrel::testing::read_file(root_.path() / "config.json.bak"), shipped);
    EXPECT_TRUE(gui_logged("Spawning & limits saved: Maximum chat mobs 60 -> 80"));
    EXPECT_EQ(p->limits_pill->text(), "Saved");
    EXPECT_EQ(p->limit_fields["max_active"]->text(), "80") << "reloaded from the published configuration";
    EXPECT_EQ((*w.config())["mobs"]["max_active"], 80);

    p->save_limits();
    EXPECT_TRUE(gui_logged("Spawning & limits saved (no changes)"));
    EXPECT_EQ(ostrel::testing::read_file(file), expect);
}

TEST_F(GameplaySaveE2eTest, WithoutAControllerTheFileAndTheConfigurationChange) {
    cfg["minecraft"]["rcon_host"] = "192.168.1.10";  // a start-up that fails: no controller
    MainWindow& w = start();
    ASSERT_FALSE(bridge->has_controller());
    auto p = page(w);
    p->limit_fields["max_active"]->setText("30");
    p->save_limits();
    EXPECT_EQ(Json::parse(ostrel::testing::read_file(file))["mobs"]["max_active"], 30);
    EXPECT_EQ((*w.config())["mobs"]["max_active"], 30);
    EXPECT_TRUE(gui_logged("Spawning & limits saved: Maximum chat mobs 60 -> 30"));
    EXPECT_TRUE(p->limits_msg->isHidden());
}

TEST_F(GameplaySaveE2eTest, ASwitchIsHandedOverWithoutWaiting) {
    MainWindow& w = start();
    ASSERT_TRUE(bridge->has_controller()) << bridge->error().value_or("");
    auto p = page(w);
    p->bright_seg->select(1);
    EXPECT_EQ(p->bright_pill->text(), "On · Overworld only") << "at once";
    const std::string on =
        "Mining Brightness ON: Night Vision in the Overworld (not in the Nether or the End)";
    auto app_logged = [&] {
        for (const auto& r : logs.records())
            if (r.name == "app" && r.message() == on) return true;
        return false;
    };
    EXPECT_TRUE(pump_until([&] { return app_logged() && w.jobs().size() == 0; }));
    EXPECT_EQ(Json::parse(ostrel::testing::read_file(file))["gameplay"]["mining_brightness"], true);
    EXPECT_EQ(p->bright_seg->index(), 1);
    EXPECT_EQ(p->bright_pill->text(), "On · Overworld only");
}

}  // namespace
