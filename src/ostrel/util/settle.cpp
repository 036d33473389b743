/*
 * Runs an io_context until nothing is ready and no blocking job is out, waiting in real time for
 * replies from other threads. run_for_settled does this before and after each move of the manual
 * clock.
 */
#include "ostrel/util/settle.hpp"

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "ostrel/util/async.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel {

std::size_t run_until_settled(boost::asio::io_context& ctx, double timeout_s, const HeldBack& held) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    std::size_t total = 0;
    for (;;) {
        // Read before running: a job that is not out now has already posted its reply.
        const std::size_t out = jobs_out(ctx);
        const std::size_t ran = run_until_idle(ctx);
        total += ran;
        // The handlers may have started new jobs, so the count in `out` is stale and must be read
        // again.
        if (ran > 0) continue;
        if (out == 0 || (held && held())) return total;
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the loop did not settle within " + py::float_repr(timeout_s) + " s: " +
                                     std::to_string(out) + " blocking job(s) still out");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void run_for_settled(boost::asio::io_context& ctx, ManualClock& clock, double seconds, const HeldBack& held,
                     double timeout_s) {
    // Written as a negation so that NaN is refused too.
    if (!(seconds >= 0)) throw std::invalid_argument("run_for_settled: seconds must be >= 0");
    const double end = clock.monotonic() + seconds;
    for (;;) {
        // Must come before next_deadline, since handlers may set or cancel timers. Each call gets
        // the full timeout_s anew.
        run_until_settled(ctx, timeout_s, held);
        const auto next = clock.next_deadline();
        if (!next || *next > end) break;
        clock.advance_to(*next);
    }
    // Covers the stretch after the last timer due; a timer due exactly at `end` has been handled
    // in the loop.
    clock.advance_to(end);
    run_until_settled(ctx, timeout_s, held);
}

}  // namespace ostrel
