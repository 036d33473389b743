#pragma once

// A Clock that forwards to a ManualClock and notes, for every timer it is asked to schedule, how
// far ahead of the current time its deadline lies: the sleeps a coroutine asked for, in order.

#include <functional>
#include <vector>

#include "ostrel/util/async.hpp"

namespace ostrel::testing {

class RecordingClock final : public Clock {
public:
    explicit RecordingClock(ManualClock& inner) : inner_(inner) {}
    double monotonic() const override { return inner_.monotonic(); }
    double wall() const override { return inner_.wall(); }
    TimerHandle schedule(const Executor& ex, double monotonic_deadline, std::function<void()> fn) override {
        sleeps.push_back(monotonic_deadline - inner_.monotonic());
        if (on_schedule) on_schedule();
        return inner_.schedule(ex, monotonic_deadline, std::move(fn));
    }
    // How many recorded sleeps lasted `seconds` (to a microsecond).
    int count(double seconds) const {
        int n = 0;
        for (double s : sleeps) n += s > seconds - 1e-6 && s < seconds + 1e-6;
        return n;
    }

    std::vector<double> sleeps;
    std::function<void()> on_schedule;  // called as each timer is scheduled

private:
    ManualClock& inner_;
};

}  // namespace ostrel::testing
