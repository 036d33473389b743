// The simulator's controls on the Gameplay page of the real window over a started engine with the
// simulated LIVE: the LIVE switch, comments, gifts and a flood, read from what the simulated LIVE
// sent and from the following snapshots.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <mutex>

#include "e2e_harness.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/ops/sim.hpp"
#include "ostrel/qtui/actions/tools_actions.hpp"
#include "ostrel/qtui/gameplay/gameplay_page.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/tiktok/source.hpp"
#include "ostrel/util/log.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

// Clicks the simulator's real widgets in a started window and checks the result at two ends: what
// the simulated LIVE sent out and what the window's later snapshots or log lines say. SimLines
// gathers the log lines, while a watcher installed through the bridge fills a shared Sent list.
// Both lists sit behind a mutex, because the engine may fill them while the test reads. The order
// matters: log sink and configuration come before start(), the watcher after it, and the clicks
// last.
class SimLines : public log::Sink {
public:
    // Searching from position 0 makes rfind a prefix test. It looks at the format string, but what
    // is kept is the finished message.
    void emit(const log::Record& r) override {
        std::lock_guard lock(mu);
        if (r.name == "gui" && r.fmt.rfind("[sim]", 0) == 0) lines.push_back(r.message());
    }
    std::vector<std::string> get() {
        std::lock_guard lock(mu);
        return lines;
    }
    std::mutex mu;
    std::vector<std::string> lines;
};

class ToolsSimE2eTest : public ostrel::testing::E2eTest {
protected:
    struct Sent {
        std::mutex mu;
        std::vector<FakeLive::Sent> items;
        std::size_t size() {
            std::lock_guard lock(mu);
            return items.size();
        }
        // Hands out a copy so that the checks can walk the items without holding the lock against
        // the sender.
        std::vector<FakeLive::Sent> copy() {
            std::lock_guard lock(mu);
            return items;
        }
    };

    gameplay::GameplayPage& page(MainWindow& w) {
        auto* p = dynamic_cast<gameplay::GameplayPage*>(w.gameplay);
        EXPECT_NE(p, nullptr);
        EXPECT_NE(p->sim, nullptr);
        return *p;
    }
    // Records what the simulated LIVE sends from now on.
    std::shared_ptr<Sent> watch() {
        auto sent = std::make_shared<Sent>();
        Backend* b = bridge;
        // Waiting on get() means the watcher is in place before watch() returns, so the next
        // click's message cannot slip past it. The lambda shares ownership of the list, which
        // therefore outlives the test body if something is still sent.
        b->call([b, sent] {
             b->fake()->set_watcher([sent](const FakeLive::Sent& s) {
                 std::lock_guard lock(sent->mu);
                 sent->items.push_back(s);
             });
         }).get();
        return sent;
    }
};

TEST_F(ToolsSimE2eTest, TwoSwitchesFromTheStartLogLiveThenOffline) {
    auto lines = std::make_shared<SimLines>();
    log::add_sink(lines);
    MainWindow& w = start();
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    gameplay::GameplayPage& p = page(w);
    // The state is read straight after the click with no pumping between, so the switch has to
    // take effect within click() itself.
    p.sim_live_btn->click();
    EXPECT_TRUE(bridge->sim()->live());
    p.sim_live_btn->click();
    EXPECT_FALSE(bridge->sim()->live());
    log::remove_sink(lines);
    EXPECT_EQ(lines->get(),
              (std::vector<std::string>{"[sim] streamer is LIVE", "[sim] streamer is offline"}));
}

TEST_F(ToolsSimE2eTest, CommentGiftAndFloodReachTheConnection) {
    // Rounds long enough that the comment's vote is still open in the next snapshot.
    cfg["voting"]["window_s"] = 600.0;
    cfg["tiktok"]["username"] = "anna";
    MainWindow& w = start();
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    gameplay::GameplayPage& p = page(w);
    auto sent = watch();
    Backend* b = bridge;

    p.sim_live_btn->click();
    // Connects on the engine directly, asking the simulated LIVE for its own user name so that the
    // two match.
    b->call([b] { b->source()->connect(b->fake()->username()); }).get();
    ASSERT_TRUE(pump_until([&] {
        w.poll();
        return SnapView(w.snap()).text("tiktok/state") == "CONNECTED";
    })) << w.snap()->dump();

    ASSERT_EQ(p.sim_comment->text(), "zombie");
    p.sim_comment_btn->click();
    p.sim_gift->setEditText("Galaxy Rose");
    p.sim_gift_btn->click();
    // Waiting for at least two and then asserting exactly two also catches a click that sent
    // twice.
    ASSERT_TRUE(pump_until([&] { return sent->size() >= 2; }));
    {
        const auto items = sent->copy();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].method, "WebcastChatMessage");
        EXPECT_EQ(items[0].user_id, 1001);
        EXPECT_EQ(items[0].nickname, "SimViewer1");
        EXPECT_EQ(items[0].content, "zombie");
        EXPECT_EQ(items[0].receivers, 1);
        EXPECT_EQ(items[1].method, "WebcastGiftMessage");
        EXPECT_EQ(items[1].user_id, 2002);
        EXPECT_EQ(items[1].nickname, "SimGifter2");
        EXPECT_EQ(items[1].content, "Galaxy Rose");
        EXPECT_EQ(items[1].gift_id, 900002);
        EXPECT_EQ(items[1].receivers, 1);
    }
    EXPECT_EQ(w.tools->sim_n(), 2);
    // The comment took the road of a real one: a vote for zombie.
    ASSERT_TRUE(pump_until([&] {
        if (!poll_sync()) return false;
        // Until the vote arrives the path is missing and the default 0 is read, which keeps the
        // loop polling.
        return SnapView(w.snap()).value("votes/open/zombie", Json(0)).get<int>() == 1;
    })) << w.snap()->dump();

    p.sim_flood_btn->click();
    // The comment and the gift are already in the list, so 102 means 2 + 100 flood comments.
    ASSERT_TRUE(pump_until([&] { return sent->size() >= 102; }));
    const auto items = sent->copy();
    ASSERT_EQ(items.size(), 102u);
    // Starts at index 2 to pass over the comment and the gift.
    for (std::size_t i = 2; i < items.size(); ++i) {
        const FakeLive::Sent& s = items[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(s.method, "WebcastChatMessage");
        EXPECT_EQ(s.nickname, "Flood");
        EXPECT_GE(s.user_id, 5000);
        EXPECT_LE(s.user_id, 7000);
        EXPECT_NE(std::find(ops::sim::FLOOD_WORDS.begin(), ops::sim::FLOOD_WORDS.end(), s.content),
                  ops::sim::FLOOD_WORDS.end())
            << s.content;
        EXPECT_EQ(s.receivers, 1);
    }
    // The flood leaves the counter alone.
    EXPECT_EQ(w.tools->sim_n(), 2);
}

}  // namespace
