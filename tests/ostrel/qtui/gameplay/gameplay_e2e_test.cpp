// The Gameplay page over a started engine with the simulated LIVE: the LIVE button follows the
// snapshots, and the simulator's network ops reach the simulated LIVE on the loop (or do nothing
// without one).

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "e2e_harness.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/ops/sim.hpp"
#include "ostrel/qtui/gameplay/gameplay_page.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

class GameplayE2eTest : public ostrel::testing::E2eTest {
protected:
    // The page as the main window makes it; the LIVE toggle flips the simulated streamer.
    std::unique_ptr<gameplay::GameplayPage> page(MainWindow& w) {
        gameplay::GameplayActions a;
        a.sim_toggle_live = [&w] {
            if (auto* sim = w.sim()) sim->toggle_live();
        };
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
    bridge = new Backend(cfg, bo);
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
