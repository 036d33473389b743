#pragma once

// A controller's surroundings for its tests: MockPaperServer, a real gateway over RCON to it, a
// fresh ROOT, a log capture and a loop driven by the test on a manual clock. RCON replies come
// back from the gateway's worker thread, so waits for them are bounded in real time (generous for
// a loaded machine); time inside the program moves only when the test advances the clock.
// Fixtures of a controller (AppTest, ParkourTest) derive from it and add its configuration.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/settle.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

class LoopTest : public RootTest {
public:
    void SetUp() override {
        RootTest::SetUp();
        server.start();
        rcon = std::make_shared<RconClient>("127.0.0.1", server.port(), server.password());
        mc = std::make_unique<Minecraft>(rcon, clock);
    }

    template <class T>
    T run(Awaitable<T> task) {
        return run_sync(ctx, std::move(task), 30.0);
    }

    // Runs the loop until `done` holds; fails the test after `timeout_s` real seconds.
    bool until(const std::function<bool()>& done, double timeout_s = 20.0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "condition not reached within " << timeout_s << " s";
                return false;
            }
            ctx.restart();
            ctx.run_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Moves the manual clock on by `seconds`, from one timer's deadline to the next. The clock
    // stands while an RCON reply crosses the worker thread (unless the test holds the reply back),
    // so what the loops do over clock time is theirs alone, however loaded the machine.
    void advance(double seconds) { run_for_settled(ctx, clock, seconds, held_back()); }

    // Moves the manual clock on step by step until `done` holds, giving the loop real time after
    // each step as well (what the server does by itself). Fails the test after `timeout_s` real
    // seconds.
    bool advance_until(const std::function<bool()>& done, double step = 0.1, double timeout_s = 20.0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "condition not reached within " << timeout_s << " s";
                return false;
            }
            advance(step);
            ctx.restart();
            ctx.run_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // advance() for the tests that check its result.
    bool advance_settled(double seconds) {
        advance(seconds);
        return true;
    }

    // Runs what is ready and takes back every reply under way, the clock standing.
    void settle() { run_until_settled(ctx, 20.0, held_back()); }

    HeldBack held_back() {
        return [this] { return server.reply_held(); };
    }

    std::size_t count_prefix(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& c : server.commands()) {
            if (c.rfind(prefix, 0) == 0) ++n;
        }
        return n;
    }

    log::Capture cap;
    boost::asio::io_context ctx;
    ManualClock clock;
    MockPaperServer server;
    std::shared_ptr<RconClient> rcon;
    std::unique_ptr<Minecraft> mc;
};

}  // namespace ostrel::testing
