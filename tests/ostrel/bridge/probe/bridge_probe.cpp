// A small program that starts a controller bridge against the simulated game server, waits for
// its "Ready." line and ends through the exit helper, as the window program does. Its one argument
// is the folder to run in (its ROOT); exit code 0 when it got there, 3 when the start-up failed.
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/leak_check.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/process_exit.hpp"

int main(int argc, char** argv) {
    using namespace ostrel;
    if (argc < 2) return 2;
    set_root_for_tests(argv[1]);
    log::setup_logging(false, false, "app.log");
    // Never destroyed: the process ends through exit_process.
    auto* server = kept_for_life(new MockPaperServer());
    server->start();
    server->world().add_player("Streamer");
    Json cfg = load_config(ROOT() / "config.json");
    cfg["minecraft"]["rcon_port"] = server->port();
    cfg["minecraft"]["rcon_password"] = server->password();
    cfg["world_pool"]["enabled"] = false;
    auto* b = kept_for_life(new Backend(cfg, {.start_server = false}));
    b->start();
    if (!b->wait_ready(60.0) || b->error()) exit_process(3);
    // The engine keeps running (its loops, the RCON worker, the sound board's threads) as the
    // program leaves.
    exit_process(0);
}
