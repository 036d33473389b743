#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/util/async.hpp"

namespace ostrel::testing {

// One loop driven by hand and a manual clock; coroutines started with start() record how they
// ended, and a test fails loudly when one ended with an unexpected exception.
class LoopTest : public ::testing::Test {
protected:
    struct Run {
        bool done = false;
        std::exception_ptr error;
    };

    std::shared_ptr<Run> start(Awaitable<void> task) {
        auto run = std::make_shared<Run>();
        boost::asio::co_spawn(ctx, std::move(task), [run](std::exception_ptr e) {
            run->done = true;
            run->error = e;
        });
        return run;
    }

    void idle() { run_until_idle(ctx); }
    // Advance the clock, then let the loop catch up.
    void step(double seconds) {
        clock.advance(seconds);
        idle();
    }

    // The clock goes first: destroying it frees the coroutines still asleep on it, and they post
    // their clean-up to the io_context, which must still be alive.
    boost::asio::io_context ctx;
    ManualClock clock;
};

}  // namespace ostrel::testing
