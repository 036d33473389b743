// The Chunk Replacement pages over a started engine in the mode "replace" against the simulated
// server: real snapshots refresh the dashboard through a finished round.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e_harness.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/ops/blocks.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/live/gift_feed.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/kit/widgets/stat_tile.hpp"
#include "ostrel/qtui/replace/replace_dashboard.hpp"
#include "ostrel/qtui/replace/replace_page.hpp"
#include "ostrel/sim/mock_blocks.hpp"
#include "ostrel/sim/mock_survival.hpp"

namespace ostrel::testing {
namespace {

class ReplaceE2eTest : public E2eTest {
protected:
    qtui::MainWindow& start_replace() {
        mock_survival::install_survival_handlers(server);
        mock_blocks::install_blocks_handlers(server);
        // The mode's own file beside a config.json of the test's root (the saves write it).
        const Json minecraft = cfg["minecraft"];
        {
            std::ofstream out(root_.path() / "config.json");
            out << cfg.dump(2);
        }
        cfg = modes::load("replace", root_.path() / "config.json");
        cfg["minecraft"] = minecraft;
        cfg["world_pool"]["enabled"] = false;
        cfg["replace"]["narrator"] = false;  // no voice program needed
        return start("replace");
    }
    Json file_section() {
        std::ifstream in(root_.path() / "config_replace.json");
        std::stringstream ss;
        ss << in.rdbuf();
        return Json::parse(ss.str()).value("replace", Json::object());
    }
    // Polls and refreshes `refresh` until `done`.
    bool until(const std::function<void()>& refresh, const std::function<bool()>& done,
               double bound_s = 30.0) {
        return pump_until(
            [&] {
                if (!poll_sync()) return false;
                refresh();
                return done();
            },
            bound_s);
    }
};

TEST_F(ReplaceE2eTest, TheDashboardShowsAFinishedRound) {
    qtui::MainWindow& w = start_replace();
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    auto* dash = dynamic_cast<qtui::replace::ReplaceDashboard*>(w.dashboard);
    ASSERT_TRUE(dash);
    ASSERT_TRUE(until([] {}, [&] { return SnapView(w.snap()).has("blocks/round"); }));
    SnapView::record_missing(true);
    dash->refresh(*w.snap());
    SnapView::record_missing(false);
    EXPECT_EQ(SnapView::missing(), std::vector<std::string>{});

    // Three simulated chat votes start a test round; its end replaces the area with stone.
    const auto votes = bridge->call(ops::blocks::simulate_votes("stone", 3)).wait_for(30.0);
    EXPECT_EQ(votes.second, 3);
    ASSERT_TRUE(until([&] { dash->refresh(*w.snap()); },
                      [&] { return !dash->rounds->entries().empty() && dash->t_repl->value->text() == "1"; }))
        << dash->t_repl->value->text().toStdString();
    ASSERT_EQ(dash->rounds->entries().size(), 1u);
    const qtui::FeedEntry& row = dash->rounds->entries()[0];
    EXPECT_EQ(row.who, "Round 1");
    EXPECT_EQ(row.what, "Stone \u00b7 1,024 blocks");
    EXPECT_EQ(row.status, "3 votes");
}

// Rounds won while the streamer looked at another page, and an empty round after them: back on the
// Dashboard, the list names both winners.
TEST_F(ReplaceE2eTest, RoundsWonOnAnotherPageAreListed) {
    qtui::MainWindow& w = start_replace();
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    auto* dash = dynamic_cast<qtui::replace::ReplaceDashboard*>(w.dashboard);
    ASSERT_TRUE(dash);
    ASSERT_TRUE(until([] {}, [&] { return SnapView(w.snap()).has("blocks/round"); }));
    const int other = w.stack->indexOf(w.blocks_page);
    ASSERT_GE(other, 0);
    w.show_tab(other);
    const auto replaced = [&] { return SnapView(w.snap()).value("blocks/stats/replaced", Json(0)); };
    int won = 0;
    for (const char* block : {"stone", "sand"}) {
        EXPECT_EQ(bridge->call(ops::blocks::simulate_votes(block, 2)).wait_for(30.0).second, 2);
        ++won;
        ASSERT_TRUE(until([] {}, [&] { return replaced() == Json(won); })) << block;
    }
    // The test round goes on with no votes: its end replaces nothing.
    ASSERT_TRUE(until([] {},
                      [&] {
                          const SnapView v(w.snap());
                          return v.has("blocks/last/round") &&
                                 v.value("blocks/last/key", Json("x")).is_null();
                      }));
    EXPECT_TRUE(dash->rounds->entries().empty()) << "a page not shown is not refreshed";
    w.show_tab(w.stack->indexOf(w.dashboard));
    ASSERT_TRUE(until([] {}, [&] { return dash->rounds->entries().size() == 2; }))
        << dash->rounds->entries().size();
    EXPECT_EQ(dash->rounds->entries()[0].what, "Sand \u00b7 1,024 blocks");
    EXPECT_EQ(dash->rounds->entries()[1].what, "Stone \u00b7 1,024 blocks");
}

TEST_F(ReplaceE2eTest, ThePageStoresAChoiceAndReplacesThroughTheEngine) {
    qtui::MainWindow& w = start_replace();
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    auto* page = dynamic_cast<qtui::replace::ReplacePage*>(w.blocks_page);
    ASSERT_TRUE(page);
    ASSERT_TRUE(until([] {}, [&] { return SnapView(w.snap()).has("blocks/round"); }));
    SnapView::record_missing(true);
    page->refresh(*w.snap());
    SnapView::record_missing(false);
    EXPECT_EQ(SnapView::missing(), std::vector<std::string>{});

    // "20×20 blocks" is written to the mode's file at once.
    page->area_seg->select(1);
    EXPECT_EQ(file_section()["area_size"], Json(20));

    // Test Replace Now, answered yes.
    qtui::dialogs::set_auto_answer(
        [](const QString&, const QString&, const QStringList&) { return qtui::dialogs::Answer{"ok"}; });
    page->test_block->setText("sand");
    page->test_del_btn->click();
    const QString want = QString::fromUtf8(
        "Sand: 1600 block(s) are being replaced in the 20\u00d720 area around you (y -64..319).");
    EXPECT_TRUE(pump_until([&] { return page->test_msg->text() == want; }))
        << page->test_msg->text().toStdString();
    qtui::dialogs::clear_auto_answer();

    // A round of stone ends with a command for the 20×20 area; the page names the block.
    bridge->call(ops::blocks::simulate_votes("stone", 3)).wait_for(30.0);
    ASSERT_TRUE(until(
        [&] { page->refresh(*w.snap()); },
        [&] { return page->last_lbl->text().startsWith("Last round (1): Stone won with 3 of 3 votes"); }))
        << page->last_lbl->text().toStdString();
    bool sized = false;
    for (const std::string& c : server.commands())
        if (c.rfind("ttblocks replace ", 0) == 0 && c.find(" stone ") != std::string::npos)
            sized = c.find(" size=20 ") != std::string::npos;
    EXPECT_TRUE(sized);
}

}  // namespace
}  // namespace ostrel::testing
