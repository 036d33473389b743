#pragma once

// The real main window against the real engine (EngineHarness: a MockPaperServer with one player,
// the shipped configuration pointed at it, the shut-down in the teardown) in the test's own ROOT:
// a started Backend with the simulated LIVE and no game-server start, and the MainWindow offscreen
// with the test options (no poll timer, no watchdog, no real shortcuts). In the "parkour" and
// "dropper" modes the configuration is the mode's own made from the loaded one, the simulated
// server runs the parkour plugin with "Steve" online in place of "Streamer", and the RCON port
// and password reach the engine through parkour_server/server.properties as the real server's do.
//
//   E2eTest: poll_sync();                                   // a snapshot requested after this call
//            pump_until([&] { return ...; }, 20.0);         // background jobs, loop coroutines
//            connect_live();                                // simulated LIVE on, TikTok connected

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine_harness.hpp"
#include "free_port.hpp"
#include "kit_test.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/qtui/shell/main_window.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/sim/mock_parkour.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/tiktok/source.hpp"
#include "ostrel/util/paths.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

class E2eTest : public KitTest, protected EngineHarness {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        set_root_for_tests(root_.path());
        engine_set_up();
    }
    void TearDown() override {
        win.reset();
        engine_tear_down();
        KitTest::TearDown();
    }

    // Starts the engine and builds the window over it; waits for the start-up's end unless told not to.
    qtui::MainWindow& start(const std::string& mode = "survival", bool wait_ready = true) {
        if ((mode == "parkour" || mode == "dropper") && !parkour_plugin) use_parkour(mode);
        for (const char* section : {"horror", "playrooms"})
            if (mode == section && !cfg[section].contains("web_port")) cfg[section]["web_port"] = free_port();
        BackendOptions bo;
        bo.simulate = true;
        bo.start_server = false;
        bo.mode = mode;
        make_bridge(bo);
        qtui::MainWindow::Options o;
        o.watchdog = false;
        o.poll_timer = false;
        if (tune) tune(o);
        win = std::make_unique<qtui::MainWindow>(*bridge, std::move(o));
        bridge->start();
        if (wait_ready) {
            EXPECT_TRUE(bridge->wait_ready(60.0)) << "the start-up did not end";
        }
        return *win;
    }

    // The mode's configuration, the plugin and its player (start() does it unless the test did, to
    // change `cfg` afterwards).
    void use_parkour(const std::string& mode) {
        cfg = parkour::default_config(cfg);
        // The overlay pages listen on a port of the test's own, never on a shipped one that another
        // test program may hold at the same time (so does start() for the other modes' pages).
        cfg["parkour"]["web_port"] = free_port();
        if (mode == "dropper") {
            cfg["parkour"]["map"] = "dropper";
            cfg["mode"] = "dropper";
        }
        parkour_plugin = mock_parkour::install_parkour_handlers(server);
        server.world().remove_player("Streamer");
        server.world().add_player("Steve");
        const std::filesystem::path props = root_.path() / parkour::SERVER_DIR / "server.properties";
        std::filesystem::create_directories(props.parent_path());
        // A game port of its own too: the default one may be held by a server of the machine's,
        // which the program rightly counts as another program's.
        std::ofstream(props) << "server-port=" << free_port() << "\nenable-rcon=true\nrcon.port=" << server.port()
                             << "\nrcon.password=" << server.password() << "\n";
    }

    // The simulated LIVE on and TikTok connected to it (gifts count only then); true once the
    // window's snapshot says so.
    bool connect_live() {
        Backend* b = bridge;
        b->fake()->set_live(true);
        b->call([b] { b->source()->connect(b->fake()->username()); }).get();
        return pump_until([this] {
            win->poll();
            return SnapView(win->snap()).text("tiktok/state") == "CONNECTED";
        });
    }

    // Handles events until `done` or `bound_s` real seconds; true when done.
    static bool pump_until(const std::function<bool()>& done, double bound_s = 20.0) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > bound_s * 1000.0) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Makes the snapshot on show one requested after this call began: waits for a request already
    // in flight (its result may predate the caller's action), polls (collecting it and posting a
    // new one), waits for that one, polls again.
    bool poll_sync(double bound_s = 30.0) {
        if (!pump_until([this] { return !win->request_in_flight() || win->request_ready(); }, bound_s))
            return false;
        win->poll();
        if (!pump_until([this] { return !win->request_in_flight() || win->request_ready(); }, bound_s))
            return false;
        win->poll();
        return true;
    }

    std::function<void(qtui::MainWindow::Options&)> tune;
    std::shared_ptr<mock_parkour::ParkourPlugin> parkour_plugin;  // the parkour modes only
    TempDir root_;
    std::unique_ptr<qtui::MainWindow> win;
};

}  // namespace ostrel::testing
