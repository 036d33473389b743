#pragma once

// The real main window against the real engine: a MockPaperServer (one player online), the shipped
// configuration in the test's own ROOT pointed at it (world pool off, free ports), a started
// Backend with the simulated LIVE and no game-server start, and the MainWindow offscreen with the
// test options (no poll timer, no watchdog, no real shortcuts). Bridges are never destroyed (the
// controller thread is detached); the teardown shuts the engine down so its loops stop.
//
//   E2eTest: poll_sync();                                   // a snapshot requested after this call
//            pump_until([&] { return ...; }, 20.0);         // background jobs, loop coroutines

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "kit_test.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/qtui/shell/main_window.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/paths.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

class E2eTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        set_root_for_tests(root_.path());
        server.start();
        server.world().add_player("Streamer");
        cfg = load_config(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
        cfg["minecraft"]["rcon_port"] = server.port();
        cfg["minecraft"]["rcon_password"] = server.password();
        cfg["world_pool"]["enabled"] = false;
    }
    void TearDown() override {
        win.reset();
        if (bridge && bridge->ready() && !bridge->error())
            if (!bridge->call(ops::engine::shutdown(false)).wait_ready(30.0))
                ADD_FAILURE() << "shutdown > 30 s";
        KitTest::TearDown();
    }

    // Starts the engine and builds the window over it; waits for the start-up's end.
    qtui::MainWindow& start(const std::string& mode = "survival") {
        BackendOptions bo;
        bo.simulate = true;
        bo.start_server = false;
        bo.mode = mode;
        if (tune_backend) tune_backend(bo);
        bridge = new Backend(cfg, bo);
        qtui::MainWindow::Options o;
        o.watchdog = false;
        o.poll_timer = false;
        if (tune) tune(o);
        win = std::make_unique<qtui::MainWindow>(*bridge, std::move(o));
        bridge->start();
        EXPECT_TRUE(bridge->wait_ready(60.0)) << "the start-up did not end";
        return *win;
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
    std::function<void(BackendOptions&)> tune_backend;
    TempDir root_;
    MockPaperServer server;
    Json cfg;
    Backend* bridge = nullptr;
    std::unique_ptr<qtui::MainWindow> win;
};

}  // namespace ostrel::testing
