// The connection actions through the real window and engine: the simulated LIVE's connection,
// the pause toggled twice on the loop, the removal of viewer mobs against the simulated game
// server, and the server start off the GUI thread with the fake java.

#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <mutex>

#include "e2e_harness.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/qtui/actions/connection_actions.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/leak_check.hpp"
#include "ostrel/util/log.hpp"
#include "server_fixture.hpp"

namespace ostrel::qtui::actions {
namespace {

class Lines : public log::Sink {
public:
    void emit(const log::Record& r) override {
        std::lock_guard lock(mu);
        lines.push_back(r.name + " " + std::string(log::level_name(r.level)) + " " + r.message());
    }
    // The position of the first line that begins with `start`, -1 when none.
    int find(const std::string& start) {
        std::lock_guard lock(mu);
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(start, 0) == 0) return static_cast<int>(i);
        return -1;
    }
    int count(const std::string& start) {
        std::lock_guard lock(mu);
        int n = 0;
        for (const auto& l : lines) n += l.rfind(start, 0) == 0;
        return n;
    }
    std::mutex mu;
    std::vector<std::string> lines;
};

class ConnE2eTest : public ostrel::testing::E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        // The shipped file's path would make a save write into the source tree.
        std::filesystem::path copy = root_.path() / "config.json";
        ostrel::testing::write_file(copy, cfg.dump(2));
        cfg["_path"] = copy.string();
        lines = std::make_shared<Lines>();
        log::add_sink(lines);
    }
    void TearDown() override {
        E2eTest::TearDown();
        log::remove_sink(lines);
    }
    std::string state() const { return SnapView(win->snap()).text("tiktok/state"); }
    bool poll_until(const std::function<bool()>& done, double bound_s = 20.0) {
        return pump_until(
            [&] {
                win->poll();
                return done();
            },
            bound_s);
    }
    std::shared_ptr<Lines> lines;
};

TEST_F(ConnE2eTest, ConnectFollowsTheSimulatedLive) {
    // The simulated LIVE answers for the name configured at the start.
    cfg["tiktok"]["username"] = "teststreamer";
    MainWindow& w = start();
    ASSERT_FALSE(bridge->error());
    ASSERT_TRUE(w.on_connect("  @teststreamer "));
    // Offline: the attempt ends disconnected with the simulated LIVE's reason.
    ASSERT_TRUE(poll_until([&] {
        return state() == "DISCONNECTED" &&
               SnapView(w.snap()).text("tiktok/detail") == "@teststreamer is not LIVE";
    })) << w.snap()->dump();

    bridge->sim()->set_live(true);
    ASSERT_TRUE(w.on_connect("teststreamer"));
    ASSERT_TRUE(poll_until([&] { return state() == "CONNECTED"; })) << w.snap()->dump();
    EXPECT_EQ(SnapView(w.snap()).text("tiktok/username"), "teststreamer");
    EXPECT_EQ(lines->count("gui INFO Saved TikTok username"), 0);

    w.on_disconnect();
    ASSERT_TRUE(poll_until([&] { return state() == "DISCONNECTED"; })) << w.snap()->dump();
}

TEST_F(ConnE2eTest, TwoQuickPausesToggleTwiceOnTheLoop) {
    MainWindow& w = start();
    ASSERT_FALSE(bridge->error());
    w.toggle_pause();
    w.toggle_pause();
    // The log names the window's buttons, not the console.
    const std::string resumed = "app WARNING RESUMED by the window's Resume button";
    ASSERT_TRUE(pump_until([&] { return lines->find(resumed) >= 0; }));
    const int paused =
        lines->find("app WARNING PAUSED (votes ignored, gifts stay queued) by the window's Pause button");
    ASSERT_GE(paused, 0);
    EXPECT_LT(paused, lines->find(resumed));
    ASSERT_TRUE(poll_sync());
    EXPECT_FALSE(SnapView(w.snap()).truthy("paused"));
}

TEST_F(ConnE2eTest, RemoveViewerMobsCountsThemAndReportsALostServer) {
    MainWindow& w = start();
    ASSERT_FALSE(bridge->error());
    const std::string all(minecraft::TAG_ALL);
    server.world().with([&](MockWorldState& world) {
        for (int i = 0; i < 3; ++i) world.add_entity("minecraft:zombie", {}, {all, all + "_reg"});
        world.add_entity("minecraft:cow");  // not a viewer mob
    });
    qtui::dialogs::clear_shown_for_tests();
    w.on_clear();
    // A second press before the first one's answer reached the window is told that it still runs.
    w.on_clear();
    ASSERT_EQ(qtui::dialogs::shown().size(), 1u);
    EXPECT_EQ(qtui::dialogs::shown()[0].second.toStdString(), "The viewer mobs are still being removed\u2026");
    ASSERT_TRUE(pump_until([&] { return qtui::dialogs::shown().size() == 2; }));
    EXPECT_EQ(qtui::dialogs::shown()[1].second.toStdString(), "Removed 3 viewer-spawned mob(s).");
    EXPECT_TRUE(lines->find("gui INFO Removed 3 viewer-spawned mob(s)") >= 0);
    EXPECT_EQ(server.world().entities().size(), 1u);

    server.stop();
    w.on_clear();
    ASSERT_TRUE(pump_until([&] { return lines->find("gui ERROR Could not remove mobs: ") >= 0; }, 60.0));
}

// The Survival server is a real PaperServer over a folder in ROOT, started with the fake java; its
// Java search waits for the test's go, which stretches the start as long as the test wants.
TEST_F(ConnE2eTest, ServerStartRunsOffTheWindowAndOutlivesItsTimeOut) {
    namespace fs = std::filesystem;
    using ostrel::testing::free_port;
    const fs::path dir = root_.path() / "server";
    ostrel::testing::write_file(dir / "paper.jar", "not really a jar");
    ostrel::testing::write_file(dir / "eula.txt", "eula=true\n");
    ostrel::testing::write_file(dir / "server.properties",
                                "server-port=" + std::to_string(free_port()) +
                                    "\nenable-rcon=true\nrcon.port=" + std::to_string(free_port()) +
                                    "\nrcon.password=pw" + std::to_string(free_port()) +
                                    "\nlevel-name=world\n");
    const fs::path java = root_.path() / "runtime" / "java21" / "bin" / "java";
    ostrel::testing::place_program(ostrel::testing::fake_java_binary(), java);
    cfg["minecraft"]["server_dir"] = "server";

    static std::atomic<bool> go{false};
    static std::atomic<int> searches{0};
    go = false;
    searches = 0;
    auto* modes = kept_for_life(new ModeRegistry());  // the bridge keeps a pointer: never destroyed
    modes->set_server(
        "survival",
        [java](const Json& c) {
            auto server = std::make_unique<server_proc::PaperServer>(c);
            server->java_search = [java]() -> std::optional<std::string> {
                ++searches;
                for (int i = 0; i < 3000 && !go; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return java.string();
            };
            return std::unique_ptr<ServerObject>(std::move(server));
        },
        false);
    tune_backend = [modes](BackendOptions& bo) { bo.modes = modes; };
    int jobs = 0;
    tune = [&jobs](MainWindow::Options& o) {
        o.take_job = [&jobs](const std::string& name, std::any&) {
            jobs += name == "connection.start_server";
            return false;
        };
    };
    MainWindow& w = start();
    ASSERT_FALSE(bridge->error());
    auto* paper = dynamic_cast<server_proc::PaperServer*>(&bridge->server());
    ASSERT_NE(paper, nullptr);
    struct KillAtEnd {
        server_proc::PaperServer* p;
        ~KillAtEnd() {
            go = true;
            p->kill();
        }
    } kill_at_end{paper};
    w.conn_actions->start_timeout_s = 0.5;

    int ticks = 0;
    QTimer gui_timer;
    QObject::connect(&gui_timer, &QTimer::timeout, [&ticks] { ++ticks; });
    gui_timer.start(10);
    w.start_server();
    w.start_server();  // the key is busy: nothing starts
    EXPECT_EQ(jobs, 1);
    ASSERT_TRUE(
        pump_until([&] { return lines->find("gui ERROR Start server: no answer within 0.5 s") >= 0; }));
    EXPECT_GE(ticks, 10);  // the window kept running while the start waited
    EXPECT_EQ(searches.load(), 1);
    EXPECT_EQ(lines->find("gui INFO Starting the Minecraft server ("), -1);

    // After the time-out a click hands over a second start; it waits for the first one.
    w.start_server();
    EXPECT_EQ(jobs, 2);
    go = true;
    ASSERT_TRUE(pump_until(
        [&] {
            return lines->find("gui INFO Starting the Minecraft server (") >= 0 &&
                   lines->find("gui INFO Minecraft server is already running") >= 0;
        },
        30.0));
    EXPECT_LT(lines->find("gui ERROR Start server: no answer"),
              lines->find("gui INFO Starting the Minecraft server ("));
    EXPECT_EQ(lines->count("gui INFO Starting the Minecraft server ("), 1);
    EXPECT_EQ(lines->count("gui ERROR"), 1);
}

}  // namespace
}  // namespace ostrel::qtui::actions
