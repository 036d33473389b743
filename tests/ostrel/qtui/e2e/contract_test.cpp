// The snapshot contract: the header refresh and every page refresh, fed real snapshots of a
// running Survival engine, read only paths the snapshot has or paths read with a default (listed
// here). Each page that gains a refresh joins through _refresh_page.

#include <gtest/gtest.h>

#include <algorithm>

#include "e2e_harness.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/qtui/pages/worlds_page.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

// Paths the window reads with a default, which a Survival snapshot may lack.
const std::vector<std::string> READ_WITH_DEFAULT = {};

class E2eContractTest : public ostrel::testing::E2eTest {};

TEST_F(E2eContractTest, RefreshesReadOnlyWhatASurvivalSnapshotHas) {
    MainWindow& w = start();
    ASSERT_FALSE(bridge->error());
    SnapView::record_missing(true);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(poll_sync());
        w._refresh_header();
        for (int i = 0; i <= static_cast<int>(w.pages.size()); ++i) w._refresh_page(i);
        // The hidden worlds page, which the poll never refreshes.
        if (w.worlds) w.worlds->refresh(*w.snap());
        (void)w._home_meta();
        (void)w.display_name();
    }
    SnapView::record_missing(false);
    std::vector<std::string> unexpected;
    for (const std::string& path : SnapView::missing())
        if (std::find(READ_WITH_DEFAULT.begin(), READ_WITH_DEFAULT.end(), path) == READ_WITH_DEFAULT.end())
            unexpected.push_back(path);
    EXPECT_TRUE(unexpected.empty()) << ::testing::PrintToString(unexpected) << "\n" << w.snap()->dump();
}

}  // namespace
