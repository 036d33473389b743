#pragma once

// The Felnor plugin's world-pool commands on the simulated server, behind mock_game's plugin
// version gate. On every instance: "ttperf" ("PERF mspt=<n> tps=<n> ..." from the world's mspt
// and tps, which a test sets), "ttworld genpause" ("GENPAUSED"), "ttworld genresume"
// ("GENRESUMED") and "ttworld status" ("POOL active=<name> ...").
//
// The streaming server's role: "ttworld load" ("LOADED"), "ttworld switch <player> <name>"
// ("SWITCHING", the player moved into the new world's overworld in the game mode the test chose),
// "ttworld result" ("PENDING" as often as the test asks, then "DONE"), "ttworld keys" ("KEYS
// minecraft:<name> minecraft:<name>_nether minecraft:<name>_the_end") and "ttworld unload"
// ("UNLOADED" for a loaded world, else a reply holding "Unknown").
//
// The generator's role (install with its server folder): "ttworld generate" ("GENERATING", or the
// refusal the test set), "ttworld genstatus" (still running, "READY ... ms=<n>", or "UNKNOWN"),
// "ttworld unload <name> save" (writes the group's three folders with level.dat and a
// session.lock, "UNLOADED").
//
//   MockPaperServer server;
//   auto plugin = mock_pool::install_pool_handlers(server);
//   plugin->with([](mock_pool::PoolPlugin& p) { p.pending_polls = 2; });

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ostrel/sim/mock_server.hpp"

namespace ostrel::mock_pool {

struct PoolPlugin {
    // Both roles.
    std::string active = "world";
    // The streaming server.
    std::set<std::string> loaded;
    int pending_polls = 0;               // "PENDING" answers before "DONE", per switch
    std::map<std::string, int> pending;  // player -> answers left
    std::string mode_after = "survival"; // the game mode a switched player ends in
    std::vector<std::string> switches;   // "<player> <name>", in order
    // The generator (an empty folder: not a generator).
    std::filesystem::path folder;
    std::string refusal;                    // set: "ttworld generate" answers this
    int running_polls = 0;                  // "GENERATING ..." answers before "READY"
    long ms = 73500;                        // the time "READY" reports
    std::map<std::string, int> generations; // name -> polls left
    std::vector<std::string> generate_args; // "<name> <seed> <radius>", in order
    std::set<std::string> no_level_dat;     // folder names written without level.dat

    template <class F>
    auto with(F&& fn) {
        std::lock_guard lock(mu);
        return std::forward<F>(fn)(*this);
    }
    std::mutex mu;
};

std::shared_ptr<PoolPlugin> install_pool_handlers(MockPaperServer& server,
                                                  const std::filesystem::path& generator_folder = {});

}  // namespace ostrel::mock_pool
