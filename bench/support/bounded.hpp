#pragma once

// Every wait of a benchmark is bounded: when the program does not do what it promises, the run
// ends with an error that says what did not come, instead of hanging.

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace ostrel::bench {

// Far above anything a loaded machine needs for one step of a benchmark.
inline constexpr double WAIT_S = 60.0;

[[noreturn]] inline void gave_up(const std::string& what, double seconds) {
    throw std::runtime_error(what + ": not within " + std::to_string(static_cast<int>(seconds)) + " s");
}

template <class T>
T get_within(std::future<T>& f, const std::string& what, double seconds = WAIT_S) {
    if (f.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) gave_up(what, seconds);
    return f.get();
}

template <class T>
T get_within(std::future<T>&& f, const std::string& what, double seconds = WAIT_S) {
    return get_within(f, what, seconds);
}

template <class Pred>
void wait_within(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Pred pred,
                 const std::string& what, double seconds = WAIT_S) {
    if (!cv.wait_for(lock, std::chrono::duration<double>(seconds), pred)) gave_up(what, seconds);
}

// Polls `done` until it holds.
template <class Pred>
void poll_within(Pred done, const std::string& what, double seconds = WAIT_S) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) gave_up(what, seconds);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace ostrel::bench
