#pragma once

// A loop that has settled: nothing on it is ready to run and no blocking job (run_blocking,
// Worker::run) of its coroutines is still out on another thread. Tests move a ManualClock only
// between settled states, so a reply crossing a worker never races the clock: what the loops do
// over clock time does not depend on how fast the machine is.

#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <functional>

namespace ostrel {

class ManualClock;

// Blocking jobs that coroutines on ctx wait for right now.
std::size_t jobs_out(boost::asio::io_context& ctx);

// Says when the jobs out cannot come back by themselves (a reply the test holds back on purpose):
// the loop then counts as settled once nothing is ready.
using HeldBack = std::function<bool()>;

// Runs ctx until it has settled, taking each reply back as it comes; returns how many handlers
// ran. Throws std::runtime_error after `timeout_s` real seconds with a job still out.
std::size_t run_until_settled(boost::asio::io_context& ctx, double timeout_s = 20.0, const HeldBack& held = {});

// ManualClock::run_for with the loop settled before each move: the clock goes from one timer's
// deadline to the next, up to `seconds` on, and stands while a job is out.
void run_for_settled(boost::asio::io_context& ctx, ManualClock& clock, double seconds, const HeldBack& held = {},
                     double timeout_s = 20.0);

}  // namespace ostrel
