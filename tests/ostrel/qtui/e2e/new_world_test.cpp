// New World through the main window against the engine and a game server the program started
// (the fake `java`): the progress text, the report, the mob tables and the pause; a reset that
// fails; and a pause the loop answers too late.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <any>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ostrel/controller/app.hpp"
#include "ostrel/qtui/actions/world_actions.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/util/log.hpp"
#include "server_window_fixture.hpp"

using namespace ostrel;
using namespace ostrel::qtui;
namespace fs = std::filesystem;
using ostrel::testing::read_file;
using ostrel::testing::write_file;

namespace {

class NewWorldWindowTest : public ostrel::testing::ServerWindowTest {
protected:
    void SetUp() override {
        ServerWindowTest::SetUp();
        dialogs::clear_shown_for_tests();
        for (const char* suffix : {"", "_nether", "_the_end"})
            write_file(server_dir / (std::string("world") + suffix) / "marker.txt",
                       std::string("old") + suffix);
        write_file(server_dir / "world" / "level.dat", "seed=111\n");
        write_properties("level-seed=111\n");
        tune = [this](MainWindow::Options& o) {
            o.take_job = [this](const std::string& name, std::any&) {
                jobs.push_back(name);
                return false;
            };
        };
    }

    // The window's world actions with the reset's pauses shortened.
    actions::WorldActions& shorten(MainWindow& w) {
        actions::WorldActions::Options o;
        o.tune_reset = [](world::WorldReset& r) {
            r.after_stop_pause_s = 0.2;
            r.after_kill_pause_s = 0.2;
            r.retry_pause_s = 0.2;
            r.stop_wait_s = 60.0;
            r.start_timeout = 60.0;
        };
        w.world_actions = std::make_unique<actions::WorldActions>(&w, w, w.world_host(), o);
        return *w.world_actions;
    }

    // Handles events and fires the window's delays until the reset's outcome was handled; keeps
    // every progress text seen.
    bool run_to_end(MainWindow& w, const std::function<void()>& meanwhile = {}) {
        return pump_until(
            [&] {
                const std::string text = w.reset_status.get();
                if (!text.empty() && (seen.empty() || seen.back() != text)) seen.push_back(text);
                if (meanwhile && !seen.empty()) {
                    meanwhile();
                    meanwhile_ran = true;
                }
                // Only the calls made so far: a `finish` that looks too early schedules the next.
                for (std::size_t i = 0, n = sched.calls.size(); i < n; ++i)
                    if (!sched.calls[i].fired) sched.fire(i);
                return !w.world_actions->reset_running();
            },
            120.0);
    }

    void track_mobs(bool paused) {
        bridge
            ->call_app([paused](App& a) {
                // Spawned now: no lifetime runs out during a test (an expired mob that is already
                // gone would count twice, as expired and as gone).
                const double now = a.clock().monotonic(), wall = a.clock().wall();
                a.mobs().regular().put(TrackedMob{"ttlive_a_1", "zombie", "reg", now, wall});
                a.mobs().bosses().put(TrackedMob{"ttlive_a_2", "wither", "boss", now, wall});
                a.set_paused(paused);
            })
            .get();
    }
    // (paused, tracked viewer mobs, tracked bosses, leftovers done).
    std::tuple<bool, std::size_t, std::size_t, bool> app_state() {
        return bridge
            ->call_app([](App& a) {
                return std::make_tuple(a.paused(), a.mobs().regular().size(), a.mobs().bosses().size(),
                                       a.leftovers_done());
            })
            .get();
    }
    std::vector<std::pair<std::string, std::string>> shown() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [t, x] : dialogs::shown()) out.emplace_back(t.toStdString(), x.toStdString());
        return out;
    }

    std::vector<std::string> jobs;
    std::vector<std::string> seen;
    bool meanwhile_ran = false;
};

TEST_F(NewWorldWindowTest, WithBackupTheWorldIsReplacedAndReported) {
    MainWindow& w = start_with_server();
    auto& actions = shorten(w);
    track_mobs(false);
    log::Capture cap;
    Json snap =
        Json::parse(R"({"pool": {"ready": 1, "switching": false}, "mc": {"online": true, "player": "S"}})");
    int checks = 0;

    actions.on_new_world([](int) { return std::make_pair(true, true); });
    ASSERT_TRUE(w.resetting);
    ASSERT_TRUE(run_to_end(w, [&] {
        // While it runs: no second New World, no Next World, no close.
        if (meanwhile_ran) return;
        checks = static_cast<int>(std::count(jobs.begin(), jobs.end(), "worlds.check"));
        actions.on_new_world([](int) { return std::make_pair(true, true); });
        EXPECT_FALSE(actions.can_next_world(snap));
        w.on_close(true);
    }));
    EXPECT_TRUE(meanwhile_ran);
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), "worlds.check"), checks);
    EXPECT_FALSE(w.closing());
    EXPECT_FALSE(w.resetting);

    const auto dialogs_shown = shown();
    ASSERT_EQ(dialogs_shown.size(), 2u) << ::testing::PrintToString(dialogs_shown);
    EXPECT_EQ(dialogs_shown[0],
              std::make_pair(std::string("Close"),
                             std::string("A new world is being created. Please wait until it is "
                                         "finished.")));
    const QRegularExpression re(
        "^Your new world is ready \\(seed (-?\\d+)\\)\\.\\n\\nOld world backed up in:\\n(.+)\\n\\nJoin "
        "localhost in "
        "Minecraft as usual\\.$");
    EXPECT_EQ(dialogs_shown[1].first, "New World");
    const auto m = re.match(QString::fromStdString(dialogs_shown[1].second));
    ASSERT_TRUE(m.hasMatch()) << dialogs_shown[1].second;
    const std::string seed = m.captured(1).toStdString();
    const fs::path backup = m.captured(2).toStdString();
    EXPECT_NE(seed, "111");
    EXPECT_EQ(read_file(backup / "world" / "marker.txt"), "old");
    EXPECT_FALSE(fs::exists(server_dir / "world" / "marker.txt"));
    EXPECT_TRUE(cap.contains(log::Level::INFO,
                             "New world ready (seed " + seed + "). Join localhost in Minecraft as usual."));
    // The progress text followed the reset to its last step, which it keeps.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "done: new world with seed " + seed + ", backup in " + backup.string());
    EXPECT_EQ(w.reset_status.get(), seen.back());
    // The mobs of the old world are forgotten, no sweep follows, the pause is as it was.
    EXPECT_EQ(app_state(), std::make_tuple(false, 0u, 0u, true));
    EXPECT_TRUE(answers());
}

TEST_F(NewWorldWindowTest, WithoutBackupAPausedControllerStaysPaused) {
    MainWindow& w = start_with_server();
    auto& actions = shorten(w);
    track_mobs(true);
    actions.on_new_world([](int) { return std::make_pair(true, false); });
    ASSERT_TRUE(run_to_end(w));
    const auto dialogs_shown = shown();
    ASSERT_EQ(dialogs_shown.size(), 1u) << ::testing::PrintToString(dialogs_shown);
    const QRegularExpression re(
        "^Your new world is ready \\(seed -?\\d+\\)\\.\\n\\nJoin localhost in Minecraft as usual\\.$");
    EXPECT_TRUE(re.match(QString::fromStdString(dialogs_shown[0].second)).hasMatch())
        << dialogs_shown[0].second;
    EXPECT_EQ(app_state(), std::make_tuple(true, 0u, 0u, true));
    EXPECT_FALSE(fs::exists(root_.path() / "backups" / "server") &&
                 !fs::is_empty(root_.path() / "backups" / "server"));
}

TEST_F(NewWorldWindowTest, AFailingResetKeepsTheMobsAndRestoresThePause) {
    MainWindow& w = start_with_server();
    auto& actions = shorten(w);
    track_mobs(false);
    // The next start brings the old seed back: the reset fails and puts the old world back.
    write_file(server_dir / "fake_java_next.json", R"({"keep_old_seed": true})");
    actions.on_new_world([](int) { return std::make_pair(true, true); });
    ASSERT_TRUE(run_to_end(w));
    EXPECT_FALSE(w.resetting);
    const auto dialogs_shown = shown();
    ASSERT_EQ(dialogs_shown.size(), 1u) << ::testing::PrintToString(dialogs_shown);
    EXPECT_EQ(dialogs_shown[0].first, "New World");
    EXPECT_NE(dialogs_shown[0].second.find("same seed"), std::string::npos) << dialogs_shown[0].second;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(w.reset_status.get(), seen.back());
    // The wrap-up keeps the tables. Only the engine's own clean-up may drop a tracked mob meanwhile
    // (these are not in the world, and its check against the world runs every 3 s while the server
    // answers); it counts each one it drops. Read on the loop, so the two agree.
    const auto [state, tracked] = bridge
                                      ->call_app([](App& a) {
                                          const MobStats& st = a.mobs().stats();
                                          const auto dropped = st.expired + st.evicted + st.gone + st.adopted;
                                          const auto left = a.mobs().regular().size() + a.mobs().bosses().size();
                                          return std::make_pair(std::make_tuple(a.paused(), a.leftovers_done()),
                                                                static_cast<std::int64_t>(left) + dropped);
                                      })
                                      .get();
    EXPECT_EQ(state, std::make_tuple(false, false));
    EXPECT_EQ(tracked, 2);
    EXPECT_EQ(read_file(server_dir / "world" / "marker.txt"), "old");
}

// A one-shot gate for the loop.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool is_open = false;
    void open() {
        {
            std::lock_guard lock(mu);
            is_open = true;
        }
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mu);
        cv.wait(lock, [this] { return is_open; });
    }
};

// A pause the loop runs only after the window stopped waiting for it (the loop held by the test):
// New World does not start, and once the pause has run the controller is as it was.
class LatePauseTest : public ostrel::testing::E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        server.world().remove_player("Streamer");  // New World's check would refuse
    }
};

TEST_F(LatePauseTest, APauseAnsweredTooLateIsUndone) {
    MainWindow& w = start();
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    dialogs::clear_shown_for_tests();
    actions::WorldActions::Options o;
    o.pause_wait_s = 0.3;
    bool reset_ran = false;
    o.run_reset = [&reset_ran](bool, const actions::WorldActions::Progress&) -> world::NewWorldResult {
        reset_ran = true;
        return {};
    };
    w.world_actions = std::make_unique<actions::WorldActions>(&w, w, w.world_host(), o);
    for (const bool before : {false, true}) {
        Backend* b = bridge;
        b->call_app([before](App& a) { a.set_paused(before); }).get();
        auto gate = std::make_shared<Gate>();
        w.world_actions->on_new_world([&](int) {
            b->post([gate] { gate->wait(); });
            return std::make_pair(true, true);
        });
        EXPECT_FALSE(w.resetting);
        ASSERT_FALSE(dialogs::shown().empty());
        EXPECT_EQ(dialogs::shown().back().second.toStdString(),
                  "Could not pause the app: no answer within 0.3 s");
        log::Capture cap;
        gate->open();
        // Two round trips through the loop: the late pause, then the undo it queued once it ended.
        b->call([] { return true; }).get();
        b->call([] { return true; }).get();
        EXPECT_EQ(b->call_app([](App& a) { return a.paused(); }).get(), before) << before;
        std::vector<std::string> pauses;
        for (const auto& m : cap.messages(log::Level::WARNING))
            if (m.ends_with(" by New World")) pauses.push_back(m);
        EXPECT_EQ(pauses, (std::vector<std::string>{
                              "PAUSED (votes ignored, gifts stay queued) by New World",
                              before ? "PAUSED (votes ignored, gifts stay queued) by New World"
                                     : "RESUMED by New World"}))
            << before;
    }
    EXPECT_FALSE(reset_ran);
}

}  // namespace
