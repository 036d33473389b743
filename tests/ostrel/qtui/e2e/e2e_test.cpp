// The main window over a started engine: the header and sidebar from real snapshots, and
// poll_sync's promise about a request already in flight.

#include <gtest/gtest.h>

#include <QTimer>
#include <any>

#include "e2e_harness.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/launcher/sidebar.hpp"
#include "ostrel/qtui/launcher/status_pill.hpp"
#include "ostrel/qtui/pages/activity_page.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/tiktok/source.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

// The tests start the window over a running engine, change engine state on its loop, then pump
// events and poll until the window's snapshot, labels or gift rows show the change. Config and
// `tune` are set before start(). A finished call() only means that its lambda has run on the loop;
// what the window shows follows with a later poll.
class E2eWindowTest : public ostrel::testing::E2eTest {};

TEST_F(E2eWindowTest, TheHeaderReadsTheEngineSnapshots) {
    MainWindow& w = start();
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    ASSERT_TRUE(poll_sync());
    EXPECT_TRUE(w.snap()->contains("tiktok")) << w.snap()->dump();
    EXPECT_EQ(w.sidebar->status->text(), "Not LIVE");
    EXPECT_EQ(w.live_pill->text().toStdString(), "\u25CF Offline");
    // Pointer equality: the box must hold the very snapshot the window shows, not an equal copy.
    EXPECT_EQ(w.snapshot_box()->get(), w.snap());
}

TEST_F(E2eWindowTest, GoingLiveReachesTheHeaderAndTheSidebar) {
    cfg["tiktok"]["username"] = "teststreamer";
    MainWindow& w = start();
    ASSERT_TRUE(poll_sync());
    EXPECT_EQ(w.sidebar->status->text(), "Not LIVE");
    ASSERT_NE(bridge->sim(), nullptr);
    bridge->sim()->set_live(true);
    Backend* b = bridge;
    EXPECT_TRUE(b->call([b] { return b->source()->connect(); }).get());
    // An empty string means "no state yet", so early polls just compare unequal. The contains
    // checks come first because operator[] on a const Json must not be given a missing key.
    auto state = [&w] {
        const Json& s = *w.snap();
        return s.contains("tiktok") && s["tiktok"].contains("state") ? s["tiktok"]["state"].get<std::string>()
                                                                     : std::string();
    };
    ASSERT_TRUE(pump_until([&] {
        w.poll();
        return state() == "CONNECTED";
    })) << w.snap()->dump();
    EXPECT_EQ(w.sidebar->status->text(), "LIVE");
    EXPECT_EQ(w.live_pill->text().toStdString(), "\u25CF Live");
    EXPECT_TRUE(w._home_meta().endsWith("LIVE NOW"));
}

TEST_F(E2eWindowTest, AGiftHeldByAPauseWaitsThenIsDelivered) {
    cfg["tiktok"]["username"] = "anna";
    MainWindow& w = start();
    ASSERT_FALSE(bridge->error());
    Backend* b = bridge;
    // One call sets the pause before going live and connecting, so no gift can arrive unpaused.
    b->call([b] {
         b->app()->set_paused(true);
         b->fake()->set_live(true);
         b->source()->connect(b->fake()->username());
     }).get();
    ASSERT_TRUE(pump_until([&] {
        w.poll();
        return SnapView(w.snap()).text("tiktok/state") == "CONNECTED";
    }));
    b->call([b] { b->fake()->gift(11, "anna", "Rose", 5655); }).get();
    ASSERT_TRUE(pump_until([&] {
        w.poll();
        return !w.latest.items().empty();
    }));
    EXPECT_EQ(w.latest.items()[0].viewer, "anna");
    // The row may have appeared from an older snapshot; this asks for a fresh one before the
    // status is read.
    ASSERT_TRUE(poll_sync());
    EXPECT_EQ(w.latest.items()[0].status, "Waiting");
    bool gift_line = false;
    for (const auto& line : w.activity->lines()) gift_line |= line.text.find("GIFT") != std::string::npos;
    EXPECT_TRUE(gift_line);
    b->call([b] { b->app()->set_paused(false); }).get();
    EXPECT_TRUE(pump_until([&] {
        w.poll();
        return w.latest.items()[0].status == "Delivered";
    }));
}

TEST_F(E2eWindowTest, PollSyncShowsASnapshotRequestedAfterItBegan) {
    std::optional<Promise<std::shared_ptr<const Json>>> held;
    int taken = 0;
    tune = [&](MainWindow::Options& o) {
        o.take_job = [&](const std::string& name, std::any& promise) {
            // `taken` counts snapshot requests only, as the name test short-circuits. The first
            // sees 0 and is held; the second sees 1 and returns false, so it takes its usual way.
            if (name != "engine.snapshot" || taken++ > 0) return false;
            held = std::any_cast<Promise<std::shared_ptr<const Json>>&>(promise);
            return true;
        };
    };
    MainWindow& w = start();
    w.poll();  // posts the request the test holds
    ASSERT_TRUE(held);
    ASSERT_TRUE(w.request_in_flight());
    // The held request answers only once poll_sync is waiting, with a stale picture.
    QTimer::singleShot(0, [&] { held->set_value(std::make_shared<const Json>(Json{{"stale", true}})); });
    ASSERT_TRUE(poll_sync());
    // Had poll_sync settled for the held answer, the snapshot would be {"stale": true} with no
    // "tiktok" section.
    EXPECT_FALSE(w.snap()->contains("stale"));
    EXPECT_TRUE(w.snap()->contains("tiktok"));
}

}  // namespace
