#pragma once

// The engine half of the window tests, with no window toolkit: a MockPaperServer (one player
// online) and the shipped configuration pointed at it (world pool off, the mock's port and
// password), a Backend made by the test (simulated LIVE, no game-server start by default), and a
// teardown that shuts the engine down so its loops stop. Bridges are never destroyed (the
// controller thread is detached): the test program ends through the exit helper.
//
//   engine_set_up(dir);                        // the configuration copied into `dir` (else a folder of the harness's)
//   Backend& b = make_bridge(opts);  b.start();  b.wait_ready(60.0);
//   engine_tear_down();

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "free_port.hpp"
#include "ostrel/util/leak_check.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

class EngineHarness {
protected:
    // Starts the mock and loads a copy of the shipped configuration, written into `config_dir` (else
    // into a folder of the harness's own): the test's own config.json, which saves may change. The
    // shipped file is never the one loaded, so no save of a test can write into the source tree.
    void engine_set_up(const std::filesystem::path& config_dir = {}) {
        server.start();
        server.world().add_player("Streamer");
        const std::filesystem::path dir = config_dir.empty() ? config_home_.path() : config_dir;
        std::filesystem::create_directories(dir);
        const std::filesystem::path file = dir / "config.json";
        std::filesystem::copy_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json", file,
                                   std::filesystem::copy_options::overwrite_existing);
        cfg = load_config(file);
        cfg["minecraft"]["rcon_port"] = server.port();
        cfg["minecraft"]["rcon_password"] = server.password();
        cfg["world_pool"]["enabled"] = false;
    }

    // The simulated server as the folder's own server, not one the streamer names in config.json:
    // a server folder under `dir` whose server.properties names its password and `rcon_port` (the
    // simulated server's unless given), on a game port of its own.
    void own_folder(const std::filesystem::path& dir, int rcon_port = 0) {
        const std::filesystem::path folder = dir / "server";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "server.properties")
            << "server-port=" << free_port() << "\nenable-rcon=true\nrcon.port=" << (rcon_port ? rcon_port : server.port())
            << "\nrcon.password=" << server.password() << "\n";
        cfg["minecraft"]["server_dir"] = folder.string();
        cfg["minecraft"]["server_properties"] = (folder / "server.properties").string();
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
    TempDir config_home_;
    MockPaperServer server;
    Json cfg;
    Backend* bridge = nullptr;
};

}  // namespace ostrel::testing
