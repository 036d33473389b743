/*
 * Serves the time from the steady clock or, while a ScopedFakeClock lives, from a settable number.
 * Both switches and the fake reading are process-wide atomics shared by all callers.
 */
#include "ostrel/qtui/kit/motion/clock.hpp"

#include <atomic>
#include <chrono>

namespace ostrel::qtui::motion {

namespace {

std::atomic<bool> g_timers{true};
std::atomic<bool> g_fake{false};
std::atomic<double> g_fake_now{1000.0};

}  // namespace

double now() {
    if (g_fake.load(std::memory_order_relaxed)) return g_fake_now.load(std::memory_order_relaxed);
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool timers_enabled() { return g_timers.load(std::memory_order_relaxed); }
void set_timers_enabled(bool on) { g_timers.store(on); }

ScopedFakeClock::ScopedFakeClock(double start) {
    // The reading is stored before the switch, so the fake clock does not open on a time left by
    // an earlier one.
    g_fake_now.store(start);
    g_fake.store(true);
}

ScopedFakeClock::~ScopedFakeClock() { g_fake.store(false); }

void ScopedFakeClock::set(double t) { g_fake_now.store(t); }
void ScopedFakeClock::advance(double dt) { g_fake_now.store(g_fake_now.load() + dt); }
double ScopedFakeClock::now() const { return g_fake_now.load(); }

}  // namespace ostrel::qtui::motion
