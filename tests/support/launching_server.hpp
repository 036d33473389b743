#pragma once

// A game server object for the close tests of both windows: its start "launches" a server that
// then runs as this run's own until stopped; `earlier_run()` stands for a server of the folder that
// an earlier run started (ours, not launched by this run). A start-up that fails is one registry
// away: `launching_registry(.., true)` gives the mode no controller, so its start-up fails.

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/util/leak_check.hpp"

namespace ostrel::testing {

class LaunchingServer : public ServerObject {
public:
    bool running() override { return up.load(); }
    std::map<std::string, std::string> props() const override { return {}; }
    std::string status() const override { return launched.load() ? "starting" : "not running"; }
    std::string start() override {
        launched.store(true);
        up.store(true);
        return "Starting the Minecraft server";
    }
    bool stop_and_wait(double) override {
        stops.fetch_add(1);
        up.store(false);
        return true;
    }
    bool wait_stopped(double) override { return !up.load(); }
    bool started_here() override { return launched.load() && up.load(); }
    void earlier_run() { up.store(true); }

    std::atomic<bool> up{false};
    std::atomic<bool> launched{false};
    std::atomic<int> stops{0};
};

// Survival with a LaunchingServer (its pointer written to `*made`); `fail_start`: no controller, so
// the start-up fails (before any server step). Never destroyed, like the bridge.
inline ModeRegistry* launching_registry(LaunchingServer** made, bool fail_start) {
    auto* registry = kept_for_life(new ModeRegistry());
    registry->set_server(
        "survival",
        [made](const Json&) {
            auto s = std::make_unique<LaunchingServer>();
            *made = s.get();
            return std::unique_ptr<ServerObject>(std::move(s));
        },
        false);
    if (fail_start) registry->set_controller("survival", ControllerFactory{});  // "not available": no start
    return registry;
}

// The starts every front's close is tried in, and whether its close asks "Also stop the Minecraft
// server?".
struct CloseCase {
    const char* name;
    bool starts_server;  // no --no-server
    bool fail_start;     // the start-up fails
    bool earlier_run;    // the folder's own server already runs, started by an earlier run
    bool start_button;   // Start server after the start-up
    bool asks;
};
inline constexpr CloseCase CLOSE_CASES[] = {
    {"normal start", true, false, false, false, true},
    {"--no-server, then Start server", false, false, false, true, true},
    {"failed --no-server start, then Start server", false, true, false, true, true},
    {"--no-server on an earlier run's server", false, false, true, false, false},
    {"failed --no-server start, nothing started", false, true, false, false, false},
};

}  // namespace ostrel::testing
