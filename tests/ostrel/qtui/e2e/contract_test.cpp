// The snapshot contract: the header refresh and every page refresh (the Survival dashboard first),
// fed real snapshots of a running Survival engine, idle and then LIVE with a vote and a held gift,
// read only paths the snapshot has or paths read with a default (listed here). Each page that
// gains a refresh joins through _refresh_page.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "e2e_harness.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/ops/blocks.hpp"
#include "ostrel/qtui/blocks/blocks_dashboard.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/pages/dashboard.hpp"
#include "ostrel/qtui/pages/worlds_page.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/sim/mock_blocks.hpp"
#include "ostrel/sim/mock_survival.hpp"
#include "ostrel/tiktok/source.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

// Paths the window reads with a default, which a Survival snapshot may lack.
const std::vector<std::string> READ_WITH_DEFAULT = {};

class E2eContractTest : public ostrel::testing::E2eTest {};

TEST_F(E2eContractTest, RefreshesReadOnlyWhatASurvivalSnapshotHas) {
    cfg["tiktok"]["username"] = "streamer_1";
    MainWindow& w = start();
    ASSERT_FALSE(bridge->error());
    // The Survival dashboard reads required keys directly: a key the engine lacks throws here.
    ASSERT_NE(dynamic_cast<pages::Dashboard*>(w.pages.at(0)), nullptr);
    auto refresh_all = [&w] {
        w._refresh_header();
        for (int i = 0; i <= static_cast<int>(w.pages.size()); ++i) w._refresh_page(i);
        // The hidden worlds page, which the poll never refreshes.
        if (w.worlds) w.worlds->refresh(*w.snap());
        (void)w._home_meta();
        (void)w.display_name();
    };
    SnapView::record_missing(true);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(poll_sync());
        EXPECT_NO_THROW(refresh_all()) << w.snap()->dump();
    }
    // A LIVE with a vote and a gift held by the pause: the dashboard's race, foot and feed rows.
    Backend* b = bridge;
    b->call([b] {
         b->fake()->set_live(true);
         b->source()->connect(b->fake()->username());
     }).get();
    ASSERT_TRUE(pump_until([&] {
        w.poll();
        return SnapView(w.snap()).text("tiktok/state") == "CONNECTED";
    })) << w.snap()->dump();
    b->call([b] {
         b->fake()->comment(201, "voter", "zombie");
         b->app()->set_paused(true);
         b->fake()->gift(202, "gifter", "Rose", 5655);
     }).get();
    ASSERT_TRUE(pump_until([&] {
        w.poll();
        return !w.latest.items().empty();
    }));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(poll_sync());
        EXPECT_NO_THROW(refresh_all()) << w.snap()->dump();
    }
    SnapView::record_missing(false);
    std::vector<std::string> unexpected;
    for (const std::string& path : SnapView::missing())
        if (std::find(READ_WITH_DEFAULT.begin(), READ_WITH_DEFAULT.end(), path) == READ_WITH_DEFAULT.end())
            unexpected.push_back(path);
    EXPECT_TRUE(unexpected.empty()) << ::testing::PrintToString(unexpected) << "\n" << w.snap()->dump();
}

// The Block Destruction dashboard and Blocks page over a running Block Destruction engine: idle,
// then in a test round with votes.
TEST_F(E2eContractTest, BlockPagesReadOnlyWhatABlockSnapshotHas) {
    mock_survival::install_survival_handlers(server);
    mock_blocks::install_blocks_handlers(server);
    const Json minecraft = cfg["minecraft"];
    {
        std::ofstream out(root_.path() / "config.json");
        out << cfg.dump(2);
    }
    cfg = modes::load("blocks", root_.path() / "config.json");
    cfg["minecraft"] = minecraft;
    cfg["world_pool"]["enabled"] = false;
    MainWindow& w = start("blocks");
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    ASSERT_NE(dynamic_cast<qtui::blocks::BlocksDashboard*>(w.pages.at(0)), nullptr);
    ASSERT_NE(w.blocks_page, nullptr);
    auto refresh_all = [&w] {
        w._refresh_header();
        for (int i = 0; i <= static_cast<int>(w.pages.size()); ++i) w._refresh_page(i);
        w.blocks_page->refresh(*w.snap());
    };
    ASSERT_TRUE(pump_until([&] {
        poll_sync();
        return SnapView(w.snap()).has("blocks/round");
    }));
    SnapView::record_missing(true);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(poll_sync());
        EXPECT_NO_THROW(refresh_all()) << w.snap()->dump();
    }
    ASSERT_TRUE(bridge->call(ops::blocks::simulate_votes("stone", 2)).wait_ready(20.0));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(poll_sync());
        EXPECT_NO_THROW(refresh_all()) << w.snap()->dump();
    }
    SnapView::record_missing(false);
    EXPECT_EQ(SnapView::missing(), std::vector<std::string>{}) << w.snap()->dump();
}

}  // namespace
