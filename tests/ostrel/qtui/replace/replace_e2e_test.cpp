// The Chunk Replacement pages over a started engine in the mode "replace" against the simulated
// server: real snapshots refresh the dashboard through a finished round.

#include <gtest/gtest.h>

#include <QLabel>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e_harness.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/ops/blocks.hpp"
#include "ostrel/qtui/kit/live/gift_feed.hpp"
#include "ostrel/qtui/kit/widgets/stat_tile.hpp"
#include "ostrel/qtui/replace/replace_dashboard.hpp"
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
                      [&] { return !dash->history.empty() && dash->t_repl->value->text() == "1"; }))
        << dash->t_repl->value->text().toStdString();
    ASSERT_EQ(dash->rounds->entries().size(), 1u);
    const qtui::FeedEntry& row = dash->rounds->entries()[0];
    EXPECT_EQ(row.who, "Round 1");
    EXPECT_EQ(row.what, "Stone \u00b7 1,024 blocks");
    EXPECT_EQ(row.status, "3 votes");
}

}  // namespace
}  // namespace ostrel::testing
