// The Block Destruction pages over a started engine in the mode "blocks" against the simulated
// server: the dashboard and the Blocks page refreshed from real snapshots, a settings save written
// to the mode's file and taken by the running controller, the test card's simulated votes, and the
// Lucky Block save.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e_harness.hpp"
#include "ostrel/blocks/narrator.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/qtui/blocks/blocks_dashboard.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/kit/live/vote_race.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/sim/mock_blocks.hpp"
#include "ostrel/sim/mock_survival.hpp"

namespace ostrel::testing {
namespace {

class BlocksE2eTest : public E2eTest {
protected:
    qtui::MainWindow& start_blocks() {
        mock_survival::install_survival_handlers(server);
        mock_blocks::install_blocks_handlers(server);
        // The mode's own file beside a config.json of the test's root (the save writes it).
        const Json minecraft = cfg["minecraft"];
        {
            std::ofstream out(root_.path() / "config.json");
            out << cfg.dump(2);
        }
        cfg = modes::load("blocks", root_.path() / "config.json");
        cfg["minecraft"] = minecraft;
        cfg["world_pool"]["enabled"] = false;
        return start("blocks");
    }
    Json file_section() {
        std::ifstream in(root_.path() / "config_blocks.json");
        std::stringstream ss;
        ss << in.rdbuf();
        return Json::parse(ss.str()).value("blocks", Json::object());
    }
    // Polls and refreshes `refresh` until `done`.
    bool until(const std::function<void()>& refresh, const std::function<bool()>& done) {
        return pump_until([&] {
            if (!poll_sync()) return false;
            refresh();
            return done();
        });
    }
};

TEST_F(BlocksE2eTest, PagesFollowTheRunningRoundAndSaveThroughTheEngine) {
    qtui::MainWindow& w = start_blocks();
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    ASSERT_TRUE(w.blocks_page);
    auto* dash = dynamic_cast<qtui::blocks::BlocksDashboard*>(w.dashboard);
    ASSERT_TRUE(dash);
    qtui::blocks::BlocksPage& page = *w.blocks_page;

    // Every key the pages read is in the engine's snapshot.
    ASSERT_TRUE(until([] {}, [&] { return SnapView(w.snap()).has("blocks/round"); }));
    SnapView::record_missing(true);
    dash->refresh(*w.snap());
    page.refresh(*w.snap());
    SnapView::record_missing(false);
    EXPECT_EQ(SnapView::missing(), std::vector<std::string>{});

    // Without TikTok the countdown waits.
    ASSERT_TRUE(until(
        [&] {
            dash->refresh(*w.snap());
            page.refresh(*w.snap());
        },
        [&] { return dash->vote_foot->text().contains("paused: TikTok not connected"); }))
        << dash->vote_foot->text().toStdString();
    EXPECT_EQ(dash->next_spawn->text(), "Paused");
    EXPECT_EQ(page.state_pill->text(), "Paused");

    // Simulated votes start a test round; the race shows them.
    page.test_block->setText("stone");
    page.test_n->setText("3");
    for (QPushButton* b : page.findChildren<QPushButton*>())
        if (b->text() == "Simulate Chat Vote") b->click();
    ASSERT_TRUE(pump_until([&] { return page.test_msg->text() == "3 vote(s) for Stone counted."; }))
        << page.test_msg->text().toStdString();
    ASSERT_TRUE(until(
        [&] {
            dash->refresh(*w.snap());
            page.refresh(*w.snap());
        },
        [&] { return !dash->race->items().empty() && page.test_pill->text() == "Test round running"; }));
    EXPECT_EQ(dash->race->items()[0].second.name, "Stone");
    EXPECT_EQ(dash->race->items()[0].second.n, 3);

    // The header's pause button reaches the controller; a later snapshot turns it into "Resume".
    dash->timer_btn->click();
    ASSERT_TRUE(until(
        [&] {
            dash->refresh(*w.snap());
            page.refresh(*w.snap());
        },
        [&] { return dash->timer_btn->text() == "Resume countdown"; }));
    EXPECT_EQ(page.pause_btn->text(), "Resume countdown");
    EXPECT_EQ(page.test_pill->text(), "Test round: paused");
    page.pause_btn->click();
    ASSERT_TRUE(until([&] { dash->refresh(*w.snap()); },
                      [&] { return dash->timer_btn->text() == "Pause countdown"; }));

    // "12,5" saves 12 into the mode's file; the controller takes it.
    page.fields.at("round_s")->setText("12,5");
    page.save_btn->click();
    EXPECT_EQ(page.saved_pill->text(), "Saved");
    EXPECT_EQ(file_section()["round_s"], Json(12));
    EXPECT_TRUE(until([] {}, [&] { return SnapView(w.snap()).number("blocks/duration") == 12.0; }));

    // The Lucky Block save writes the table and the shares.
    page._lucky_edit(page.ltab[0], "enabled", false);
    ASSERT_TRUE(page._lucky_save());
    const Json stored = file_section();
    ASSERT_TRUE(stored.contains("lucky_table"));
    EXPECT_EQ(stored["lucky_table"][0]["enabled"], Json(false));
    EXPECT_EQ(stored["lucky_help"], Json(70.0));
    EXPECT_EQ(stored["lucky_harm"], Json(30.0));
}

TEST_F(BlocksE2eTest, PreviewSpeaksTheControllersDisplayName) {
    namespace narrator = ostrel::blocks::narrator;
    narrator::Config c;
    c.path = (std::filesystem::path(OSTREL_BINARY_DIR) / "tests" / "fake_tts").string();
    c.timeout_s = 5.0;
    c.heard_wait = 0.1;
    c.ready_dir = root_.path() / "narrator_voice";
    narrator::configure(c);
    qtui::MainWindow& w = start_blocks();
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    qtui::blocks::BlocksPage& page = *w.blocks_page;
    ASSERT_FALSE(page.narr_box->isChecked());  // Preview speaks all the same
    QPushButton* preview = nullptr;
    for (QPushButton* b : page.findChildren<QPushButton*>())
        if (b->text() == "Preview") preview = b;
    ASSERT_TRUE(preview);
    // The controller's state folder in this harness is ROOT/state.
    const std::filesystem::path folder = root_.path() / "state" / "narrator";
    preview->click();
    EXPECT_TRUE(pump_until([&] { return std::filesystem::exists(folder / "diamond_ore.wav"); }));
    page.test_block->setText("grass block");
    // A press while the first preview still speaks says so and speaks nothing.
    if (w.jobs().job_running("bd-narrator")) {
        preview->click();
        EXPECT_EQ(page.narr_msg->text().toStdString(), "The narrator is still speaking the last preview\u2026");
    }
    ASSERT_TRUE(pump_until([&] { return !w.jobs().job_running("bd-narrator"); }));
    preview->click();
    EXPECT_EQ(page.narr_msg->text().toStdString(), "Preview: the narrator says \u201cgrass block\u201d.");
    EXPECT_TRUE(pump_until([&] { return std::filesystem::exists(folder / "dirt_and_grass.wav"); }));
    narrator::configure(narrator::Config{});
}

}  // namespace
}  // namespace ostrel::testing
