#pragma once

// A controller test with its world pool on: the pool's commands on the streaming server, a second
// simulated server standing for the generator (ROOT/genserver points at it), the files the
// generator's set-up copies from the streaming server's folder, and the shut-down that does not
// wait for the simulated generator to go away.

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app_fixture.hpp"
#include "ostrel/sim/mock_pool.hpp"

namespace ostrel::testing {

struct PoolServers {
    // `server_dir`: the streaming server's folder under ROOT.
    void install(MockPaperServer& server, const std::filesystem::path& root, const std::string& server_dir,
                 Json& cfg) {
        plugin = mock_pool::install_pool_handlers(server);
        gen_plugin = mock_pool::install_pool_handlers(generator, root / "genserver");
        generator.start();
        write_file(root / "genserver" / "server.properties", "rcon.port=" + std::to_string(generator.port()) +
                                                                 "\nrcon.password=" + generator.password() +
                                                                 "\n");
        write_file(root / server_dir / "paper.jar", "paper");
        write_file(root / server_dir / "eula.txt", "eula=true\n");
        cfg["world_pool"]["enabled"] = true;
        cfg["world_pool"]["gen_rcon_port"] = generator.port();
        cfg["world_pool"]["ready_target"] = 0;
    }

    // The controller's shut-down, when it was started with a pool.
    static void shut_down(AppTest& t) {
        if (t.app && t.started && t.app->pool()) {
            t.app->pool()->gen.stop_checks = 1;  // the simulated generator never goes away
            run_sync_jumping(t.ctx, t.clock, t.app->shutdown(false), 30.0);
            t.started = false;
        }
    }

    MockPaperServer generator;
    std::shared_ptr<mock_pool::PoolPlugin> plugin;
    std::shared_ptr<mock_pool::PoolPlugin> gen_plugin;
};

}  // namespace ostrel::testing
