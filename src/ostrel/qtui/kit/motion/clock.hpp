#pragma once

// The window side's one monotonic clock: seconds as a double, the steady clock's reading since its
// own epoch (what the engine's RealClock::monotonic() reads, and what the latest-gift entries
// carry as "t"). Every time the kit reads (animation starts, the ambient clock's ticks) comes from
// here, so a test that sets the fake clock moves every widget together.
//
// The motion timers' switch: the shared test main turns them off, so the ambient clock's timer and
// the one-shot motions' 16 ms timers never start in a test; tests call the ticks themselves.

namespace ostrel::qtui::motion {

// Seconds of the steady clock, or the fake clock's reading while one lives.
double now();

// Whether motion timers may start (default true).
bool timers_enabled();
void set_timers_enabled(bool on);

// Tests only: while it lives, now() reads this clock. It starts at 1000.0 unless told otherwise,
// never at 0: 0.0 stands for "never" in the animation state. One at a time.
class ScopedFakeClock {
public:
    explicit ScopedFakeClock(double start = 1000.0);
    ~ScopedFakeClock();
    ScopedFakeClock(const ScopedFakeClock&) = delete;
    ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;

    void set(double t);
    void advance(double dt);
    double now() const;
};

}  // namespace ostrel::qtui::motion
