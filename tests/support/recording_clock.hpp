#pragma once

// A Clock that forwards to a ManualClock and notes, for every timer it is asked to schedule, how
// far ahead of the current time its deadline lies: the sleeps a coroutine asked for, in order.
// The loop that sleeps may run on a thread of its own: count() and wait_scheduled() may be called
// from the test's thread (read `sleeps` directly only while that loop stands still).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ostrel/util/async.hpp"

namespace ostrel::testing {

class RecordingClock final : public Clock {
public:
    explicit RecordingClock(ManualClock& inner) : inner_(inner) {}
    double monotonic() const override { return inner_.monotonic(); }
    double wall() const override { return inner_.wall(); }
    TimerHandle schedule(const Executor& ex, double monotonic_deadline, std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            sleeps.push_back(monotonic_deadline - inner_.monotonic());
        }
        changed_.notify_all();
        if (on_schedule) on_schedule();
        return inner_.schedule(ex, monotonic_deadline, std::move(fn));
    }
    // How many recorded sleeps lasted `seconds` (to a microsecond).
    int count(double seconds) const {
        std::lock_guard lock(mutex_);
        return count_locked(seconds);
    }
    // Blocks (at most 30 real seconds, then throws) until `n` sleeps of `seconds` were asked for
    // in all: the loop is really waiting before the test moves time on.
    void wait_scheduled(double seconds, int n) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_locked(seconds) >= n; }))
            throw std::runtime_error("nothing waited " + std::to_string(seconds) + " s");
    }

    std::vector<double> sleeps;
    std::function<void()> on_schedule;  // called as each timer is scheduled

private:
    int count_locked(double seconds) const {
        int n = 0;
        for (double s : sleeps) n += s > seconds - 1e-6 && s < seconds + 1e-6;
        return n;
    }

    ManualClock& inner_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace ostrel::testing
