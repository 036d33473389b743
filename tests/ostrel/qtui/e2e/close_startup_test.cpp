// The close while the start-up is still starting the game server: the start under way is awaited,
// the start-up ends before its next step, nothing is handed to a controller that never came, and
// the server that came up is stopped, so none is left running.

#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "e2e_harness.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/util/leak_check.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

// A game server whose start waits until the test lets it go, then runs until stopped.
class HeldServer : public ServerObject {
public:
    bool running() override { return up.load(); }
    std::map<std::string, std::string> props() const override { return {}; }
    std::string status() const override { return up.load() ? "starting" : "not running"; }
    std::string start() override {
        started.store(true);
        std::unique_lock lock(mu);
        cv.wait(lock, [this] { return released; });
        up.store(true);
        return "Starting the Minecraft server";
    }
    bool stop_and_wait(double) override {
        stops.fetch_add(1);
        up.store(false);
        return true;
    }
    bool wait_stopped(double) override {
        waits.fetch_add(1);
        up.store(false);
        return true;
    }
    void release() {
        {
            std::lock_guard lock(mu);
            released = true;
        }
        cv.notify_all();
    }

    std::atomic<bool> started{false};
    std::atomic<bool> up{false};
    std::atomic<int> stops{0};
    std::atomic<int> waits{0};
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
};

class E2eCloseTest : public ostrel::testing::E2eTest {};

TEST_F(E2eCloseTest, StopEverythingWhileTheServerStartsLeavesNoServerRunning) {
    auto* registry = kept_for_life(new ModeRegistry());  // never destroyed, like the bridge
    HeldServer* server = nullptr;
    registry->set_server(
        "survival",
        [&server](const Json&) {
            auto s = std::make_unique<HeldServer>();
            server = s.get();
            return std::unique_ptr<ServerObject>(std::move(s));
        },
        false);
    BackendOptions bo;
    bo.simulate = true;
    bo.start_server = true;
    bo.modes = registry;
    bridge = kept_for_life(new Backend(cfg, bo));
    std::vector<std::string> jobs;
    MainWindow::Options o;
    o.watchdog = false;
    o.poll_timer = false;
    o.take_job = [&jobs](const std::string& name, std::any&) {
        jobs.push_back(name);
        return false;
    };
    win = std::make_unique<MainWindow>(*bridge, std::move(o));
    bridge->start();
    ASSERT_TRUE(pump_until([&] { return server && server->started.load(); }));
    ASSERT_FALSE(bridge->ready());
    // The start under way ends while the close waits, once the close has asked the start-up to end
    // (the closing thread may be slow to get there on a loaded machine).
    QTimer release;
    release.setInterval(5);
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (!bridge->startup_cancelled()) return;
        release.stop();
        server->release();
    });
    release.start();
    win->on_close(true);
    EXPECT_TRUE(bridge->ready());
    ASSERT_TRUE(bridge->error());
    EXPECT_EQ(bridge->app(), nullptr);
    // No shut-down for a controller that never came (a page's own jobs may have started meanwhile).
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), "engine.shutdown"), 0) << ::testing::PrintToString(jobs);
    EXPECT_EQ(server->stops.load(), 1);
    EXPECT_FALSE(server->running());
}

}  // namespace
