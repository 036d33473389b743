// The Survival dashboard over the real engine: the status sentence from the start-up to a LIVE,
// Connect with a typed name, a vote comment in the race, and a gift held by the pause that turns
// from "Waiting" to "Delivered" in the feed.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "e2e_harness.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/qtui/kit/live/gift_feed.hpp"
#include "ostrel/qtui/kit/live/vote_race.hpp"
#include "ostrel/qtui/pages/dashboard.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/tiktok/source.hpp"
#include "ostrel/util/leak_check.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

class DashboardE2eTest : public ostrel::testing::E2eTest {
protected:
    // One poll, then the dashboard's text and state as the streamer sees them.
    QString subtitle() const { return dash->sub()->text(); }
    std::string tiktok_state() const { return SnapView(win->snap()).text("tiktok/state"); }
    bool poll_until(const std::function<bool()>& done, double bound_s = 30.0) {
        return pump_until(
            [&] {
                win->poll();
                return done();
            },
            bound_s);
    }
    const FeedEntry* feed_row(const QString& who_prefix) const {
        for (const FeedEntry& e : dash->feed()->entries())
            if (e.who.startsWith(who_prefix)) return &e;
        return nullptr;
    }

    pages::Dashboard* dash = nullptr;
};

TEST_F(DashboardE2eTest, FromStartUpToALiveWithAVoteAndAHeldGift) {
    // The simulated LIVE is the configured account's.
    cfg["tiktok"]["username"] = "streamer_1";
    cfg["voting"]["window_s"] = 10.0;
    own_folder(root_.path());
    // Built as the start-up builds it: the window first, its first poll before the engine starts.
    BackendOptions bo;
    bo.simulate = true;
    bo.start_server = false;
    bridge = kept_for_life(new Backend(cfg, bo));
    MainWindow::Options o;
    o.watchdog = false;
    o.poll_timer = false;
    win = std::make_unique<MainWindow>(*bridge, std::move(o));
    MainWindow& w = *win;
    dash = dynamic_cast<pages::Dashboard*>(w.dashboard);
    ASSERT_NE(dash, nullptr);
    w.show_tab(0);
    w.poll();
    // As under --no-server: the simulated game server runs already, the program starts none.
    EXPECT_EQ(subtitle().toStdString(),
              "Starting the app\u2026 This run starts no Minecraft server by itself (--no-server).");
    bridge->start();
    ASSERT_TRUE(bridge->wait_ready(60.0));
    ASSERT_FALSE(bridge->error()) << *bridge->error();

    ASSERT_TRUE(poll_until([&] {
        return subtitle() == "TikTok is not connected. Streamer is in the world.";
    })) << subtitle().toStdString()
        << "\n"
        << w.snap()->dump();
    EXPECT_EQ(dash->connect_btn->text(), "Connect");

    // The simulated streamer goes LIVE; the streamer types the name and clicks Connect.
    ASSERT_NE(bridge->sim(), nullptr);
    bridge->sim()->set_live(true);
    dash->user->clear();
    QTest::keyClicks(dash->user, "streamer_1");
    QTest::mouseClick(dash->connect_btn, Qt::LeftButton);
    Backend* b = bridge;
    ASSERT_TRUE(poll_until([&] { return tiktok_state() == "CONNECTED"; })) << w.snap()->dump();
    ASSERT_TRUE(poll_sync());
    EXPECT_TRUE(subtitle().startsWith("You're live as @streamer_1.")) << subtitle().toStdString();
    EXPECT_EQ(dash->connect_btn->text(), "Disconnect");

    // A viewer votes for a zombie.
    b->call([b] { b->fake()->comment(101, "voter", "zombie"); }).get();
    ASSERT_TRUE(poll_until([&] { return dash->race->row("zombie") != nullptr; })) << w.snap()->dump();
    EXPECT_EQ(dash->race->row("zombie")->name, "Zombie");
    EXPECT_FALSE(dash->race->isHidden());
    // Rounds last 10 s here; should this one have closed already, the foot names its spawn first.
    QString foot = dash->vote_foot->text();
    foot.remove(QString::fromUtf8("Last spawn: Zombie \u00B7 "));
    EXPECT_TRUE(foot.startsWith("1 vote from 1 comment")) << dash->vote_foot->text().toStdString();

    // A gift while the controller is paused waits in the queue, then is delivered.
    b->call([b] { b->app()->set_paused(true); }).get();
    b->call([b] { b->fake()->gift(102, "SimGifter", "Rose", 5655); }).get();
    ASSERT_TRUE(poll_until([&] { return feed_row("@SimGifter") != nullptr; })) << w.snap()->dump();
    ASSERT_TRUE(poll_sync());
    EXPECT_EQ(feed_row("@SimGifter")->status, "Waiting");
    EXPECT_EQ(feed_row("@SimGifter")->what, "sent Rose");
    EXPECT_FALSE(dash->feed()->isHidden());
    EXPECT_TRUE(dash->gifts_empty->isHidden());
    b->call([b] { b->app()->set_paused(false); }).get();
    EXPECT_TRUE(poll_until([&] { return feed_row("@SimGifter")->status == "Delivered"; }))
        << w.snap()->dump();
}

}  // namespace
