#pragma once

// The system's animation setting ("show animations"). Linux has no such setting, so the answer is
// empty: callers allow motion when the system cannot say. Header only: the window kit links no
// engine library but util.

#include <atomic>
#include <optional>

namespace ostrel::platform {

namespace detail {

struct SystemMotionHook {
    std::atomic<bool> active{false};
    std::atomic<bool> answer{true};
    std::atomic<int> queries{0};
};

inline SystemMotionHook& system_motion_hook() {
    static SystemMotionHook hook;
    return hook;
}

}  // namespace detail

// Whether the system wants animations: on, off, or no answer.
inline std::optional<bool> system_animations() {
    auto& hook = detail::system_motion_hook();
    hook.queries.fetch_add(1, std::memory_order_relaxed);
    if (hook.active.load(std::memory_order_relaxed)) return hook.answer.load(std::memory_order_relaxed);
    return std::nullopt;
}

// Test hook: makes the system answer `answer` (nullopt: no answer again) and resets the count.
inline void set_system_animations_for_tests(std::optional<bool> answer) {
    auto& hook = detail::system_motion_hook();
    hook.answer.store(answer.value_or(true));
    hook.active.store(answer.has_value());
    hook.queries.store(0);
}

// Test hook: how often system_animations() was asked since the last set_system_animations_for_tests.
inline int system_animations_queries() {
    return detail::system_motion_hook().queries.load();
}

}  // namespace ostrel::platform
