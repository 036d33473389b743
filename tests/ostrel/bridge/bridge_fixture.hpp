#pragma once

// The real controller bridge against the simulated game server: the shipped configuration in a
// temporary ROOT pointed at a MockPaperServer (one player online), the world pool off, and a mode
// registry of the test's own whose server object is a double the test holds. Bridges, their
// registries and their clocks are never destroyed (the controller thread is detached): the test
// program ends through the exit helper. Each test shuts its bridge down in its teardown so the
// controller's loops stop before the next test.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/leak_check.hpp"
#include "ostrel/util/log.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

// A one-shot gate: wait() blocks until open().
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mu_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return open_; });
    }
    bool is_open() {
        std::lock_guard lock(mu_);
        return open_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The mode's server object: records its calls; its start may wait on a gate and answers with the
// text and status the test chose.
class FakeServer : public ServerObject {
public:
    bool running() override {
        running_asked.fetch_add(1);
        return running_.load();
    }
    // The connection's owner check (asked before every command): never another program's server
    // here, and not counted as a question of the snapshot's.
    std::string not_ours(int) override { return {}; }
    std::map<std::string, std::string> props() const override { return {}; }
    std::string status() const override {
        std::lock_guard lock(mu_);
        return status_;
    }
    std::string start() override {
        starts.fetch_add(1);
        started.open();
        if (hold) hold->wait();
        std::lock_guard lock(mu_);
        status_ = after_status;
        return start_text;
    }
    bool stop_and_wait(double) override { return true; }
    bool wait_stopped(double) override { return true; }
    void stop_via_stdin() override { console_stops.fetch_add(1); }
    bool started_here() override { return launched.load(); }
    std::string start_refusal() override {
        std::lock_guard lock(mu_);
        return refusal;
    }

    std::atomic<int> starts{0};
    std::atomic<int> console_stops{0};
    std::atomic<bool> running_{false};
    std::atomic<int> running_asked{0};
    std::atomic<bool> launched{false};  // a process it started runs
    Gate started;
    std::shared_ptr<Gate> hold;  // set before the bridge starts
    std::string start_text = "Starting the Minecraft server";
    std::string after_status = "starting";
    std::string refusal;  // why the last start launched nothing (set before the bridge starts)

private:
    mutable std::mutex mu_;
    std::string status_ = "not running";
};

class BridgeTest : public RootTest {
public:
    void SetUp() override {
        RootTest::SetUp();
        server.start();
        server.world().add_player("Streamer");
        std::filesystem::copy_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json",
                                   root() / "config.json");
        cfg = load_config(root() / "config.json");
        cfg["minecraft"]["rcon_port"] = server.port();
        cfg["minecraft"]["rcon_password"] = server.password();
        cfg["world_pool"]["enabled"] = false;
        registry = kept_for_life(new ModeRegistry());
        registry->set_server(
            "survival", [this](const Json&) { return make_server(); }, true);
    }

    void TearDown() override {
        if (bridge && bridge->ready() && !bridge->error()) {
            if (!bridge->call(ops::engine::shutdown(false)).wait_ready(30.0))
                ADD_FAILURE() << "shutdown took longer than 30 s";
        }
    }

    std::unique_ptr<ServerObject> make_server() {
        auto s = std::make_unique<FakeServer>();
        fake_server = s.get();
        if (configure_server) configure_server(*s);
        return s;
    }

    // A bridge over the test's registry (never destroyed), not started.
    Backend& make(BackendOptions options = {}) {
        if (!options.modes) options.modes = registry;
        bridge = kept_for_life(new Backend(cfg, std::move(options)));
        return *bridge;
    }

    // Starts the bridge and waits for the end of its start-up.
    Backend& start(BackendOptions options = {}) {
        Backend& b = make(std::move(options));
        b.start();
        EXPECT_TRUE(b.wait_ready(60.0)) << "the start-up did not end";
        return b;
    }

    // Polls `done` for at most `timeout_s` real seconds.
    static bool eventually(const std::function<bool()>& done, double timeout_s = 20.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::size_t count(log::Level level, const std::string& name, const std::string& message) const {
        std::size_t n = 0;
        for (const auto& r : cap.records())
            if (r.level == level && r.name == name && r.fmt == message) ++n;
        return n;
    }
    const log::Record* find(const std::string& name, const std::string& fmt) const {
        static thread_local std::vector<log::Record> records;
        records = cap.records();
        for (const auto& r : records)
            if (r.name == name && r.fmt == fmt) return &r;
        return nullptr;
    }

    static constexpr const char* READY =
        "Ready. TikTok is NOT connected: click 'Connect' when you are LIVE.";

    log::Capture cap;
    MockPaperServer server;
    Json cfg;
    ModeRegistry* registry = nullptr;
    FakeServer* fake_server = nullptr;
    std::function<void(FakeServer&)> configure_server;
    Backend* bridge = nullptr;
};

}  // namespace ostrel::testing
