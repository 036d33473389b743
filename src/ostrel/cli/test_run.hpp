#pragma once

// The console mode's three checks:
// - TestRun, the traffic simulator: drives a started controller with chat votes, every kind of
//   gift it can deliver, streaks, repeats and a burst of traffic, then waits for the queues to
//   drain and checks what was delivered;
// - run_selftest: the game-server connection, step by step, with a marked test mob;
// - run_livetest: the TikTok LIVE connection of the configured user.
// Each reports its steps as log lines (logger "test") and returns true when everything passed.

#include <optional>
#include <string>
#include <vector>

#include "ostrel/cli/cli.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel {

class App;
class Minecraft;
class MockPaperServer;

class TestRun {
public:
    // `server` is the simulated server when there is one (then deliveries are checked in its
    // world too), else null.
    TestRun(App& app, MockPaperServer* server);

    // The whole traffic test; `quick` is the shorter one.
    Awaitable<bool> run_all(bool quick);

    // The problems found, empty when the test passed.
    const std::vector<std::string>& failures() const { return failures_; }

private:
    Awaitable<bool> wait_connected(double timeout_s);
    Awaitable<void> votes(bool quick);
    Awaitable<void> gifts(bool quick);
    Awaitable<void> burst(bool quick);
    Awaitable<bool> drain(double timeout_s);
    void fail(const std::string& what);

    App& app_;
    MockPaperServer* server_;
    long n_ = 0;              // event counter of the simulated viewers
    std::string burst_gift_;  // a cheap item gift for the burst, empty when there is none
    std::vector<std::string> failures_;
};

// The self-test of the game-server connection for `player` (empty: the first player online).
// Throws RconAuthError when the server refuses the password.
Awaitable<bool> run_selftest(Minecraft& mc, std::string player);

// The live test: connects to the configured user's TikTok LIVE and waits for the first events.
Awaitable<bool> run_livetest(Json& cfg, const cli::Args& args);

}  // namespace ostrel
