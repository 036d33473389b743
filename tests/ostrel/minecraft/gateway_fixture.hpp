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

#include "ostrel/minecraft.hpp"
#include "ostrel/mock_server.hpp"
#include "ostrel/rcon.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::testing {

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
        struct Outcome {
            bool done = false;
            std::exception_ptr error;
            std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        };
        auto out = std::make_shared<Outcome>();
        boost::asio::co_spawn(ctx, std::move(task), [out](std::exception_ptr e, auto&&... v) {
            out->error = e;
            if constexpr (sizeof...(v) > 0) {
                if (!e) out->value.emplace(std::move(v)...);
            }
            out->done = true;
        });
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(real_timeout_s);
        while (!out->done) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("coroutine did not finish");
            ctx.restart();
            if (ctx.poll() == 0) {
                // Nothing ready: either a command is on the worker, or the task sleeps on the clock.
                if (clock.pending() > 0) {
                    clock.advance_to(*clock.next_deadline());
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            }
        }
        if (out->error) std::rethrow_exception(out->error);
        if constexpr (!std::is_void_v<T>) return std::move(*out->value);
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
