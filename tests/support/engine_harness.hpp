#pragma once

// The engine half of the window tests, with no window toolkit: a MockPaperServer (one player
// online) and the shipped configuration pointed at it (world pool off, the mock's port and
// password), a Backend made by the test (simulated LIVE, no game-server start by default), and a
// teardown that shuts the engine down so its loops stop. Bridges are never destroyed (the
// controller thread is detached): the test program ends through the exit helper.
//
//   engine_set_up(dir);                        // the configuration copied into `dir` (else the shipped one)
//   Backend& b = make_bridge(opts);  b.start();  b.wait_ready(60.0);
//   engine_tear_down();

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/leak_check.hpp"

namespace ostrel::testing {

class EngineHarness {
protected:
    // Starts the mock and loads the configuration: the shipped file itself, or a copy of it written
    // into `config_dir` (the test's own config.json, which saves may change).
    void engine_set_up(const std::filesystem::path& config_dir = {}) {
        server.start();
        server.world().add_player("Streamer");
        std::filesystem::path file = std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json";
        if (!config_dir.empty()) {
            std::filesystem::create_directories(config_dir);
            std::filesystem::copy_file(file, config_dir / "config.json",
                                       std::filesystem::copy_options::overwrite_existing);
            file = config_dir / "config.json";
        }
        cfg = load_config(file);
        cfg["minecraft"]["rcon_port"] = server.port();
        cfg["minecraft"]["rcon_password"] = server.password();
        cfg["world_pool"]["enabled"] = false;
    }

    // Shuts a started engine down (its loops stop before the next test).
    void engine_tear_down() {
        if (bridge && bridge->ready() && !bridge->error())
            if (!bridge->call(ops::engine::shutdown(false)).wait_ready(30.0))
                ADD_FAILURE() << "shutdown > 30 s";
    }

    // A new bridge over `cfg` (simulated, no server start unless `bo` says otherwise, after
    // tune_backend); not started.
    Backend& make_bridge(BackendOptions bo) {
        if (tune_backend) tune_backend(bo);
        bridge = kept_for_life(new Backend(cfg, bo));
        return *bridge;
    }

    std::function<void(BackendOptions&)> tune_backend;
    MockPaperServer server;
    Json cfg;
    Backend* bridge = nullptr;
};

}  // namespace ostrel::testing
