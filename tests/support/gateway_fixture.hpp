#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "ostrel/server/minecraft.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::testing {

// The words of the refusal `fn` returns; empty for any other outcome.
template <class F>
std::string refusal_of(F&& fn) {
    const Outcome got = fn();
    return got.is(Outcome::Kind::refused) ? got.reason() : "";
}

// What a gateway call came to, for EXPECT_TRUE and EXPECT_FALSE.
inline bool delivered(const Outcome& got) { return got.is(Outcome::Kind::delivered); }

// A gateway talking to a fresh simulated server over real TCP, with the player "Streamer" online.
// Coroutines run on a loop driven from the test thread; the gateway's clock is a ManualClock that
// jumps to the next timer whenever the loop waits only for time.
class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start().world().add_player("Streamer");
        rcon = std::make_shared<RconClient>("127.0.0.1", server.port(), server.password(), 5.0);
        mc = std::make_unique<Minecraft>(rcon, clock);
    }

    template <class T>
    T drive(Awaitable<T> task, double real_timeout_s = 60.0) {
        return run_sync_jumping(ctx, clock, std::move(task), real_timeout_s);
    }

    // Commands received by the server since the last call.
    std::vector<std::string> sent() {
        auto out = server.commands();
        server.clear_commands();
        return out;
    }

    int count_lines(log::Level level, const std::string& message) const {
        int n = 0;
        for (const auto& m : cap.messages(level)) n += m == message;
        return n;
    }

    log::Capture cap;
    MockPaperServer server;
    ManualClock clock;
    std::shared_ptr<RconClient> rcon;
    std::unique_ptr<Minecraft> mc;
    boost::asio::io_context ctx;  // destroyed first: frames go before the gateway
};

}  // namespace ostrel::testing
