#pragma once

// The claim flag a mode settings op shares with the window that handed it over. The window waits
// for the op for a bounded time; if it gives up first it abandons the save, and the op, once it
// reaches the save, finds it abandoned and writes nothing. Once the op has claimed the save, the
// caller can no longer abandon it: the save runs to its end (a file step takes milliseconds).
//
//   auto claim = std::make_shared<ops::SaveClaim>();
//   auto f = services.call(ops::blocks::save_settings(values, claim));
//   if (!f.wait_for(10.0) && claim->abandon()) show("Not saved: the engine did not answer");
//
// No Asio, no Qt: any thread.

#include <atomic>

namespace ostrel::ops {

class SaveClaim {
public:
    // The op, before its first write: true when the save is its to run (also when already claimed),
    // false when the caller abandoned it.
    bool claim() {
        int expected = OPEN;
        return state_.compare_exchange_strong(expected, CLAIMED) || expected == CLAIMED;
    }
    // The caller: true when the save will never be written (also when already abandoned), false
    // when the op claimed it first.
    bool abandon() {
        int expected = OPEN;
        return state_.compare_exchange_strong(expected, ABANDONED) || expected == ABANDONED;
    }
    bool abandoned() const { return state_.load() == ABANDONED; }
    bool claimed() const { return state_.load() == CLAIMED; }

private:
    static constexpr int OPEN = 0;
    static constexpr int CLAIMED = 1;
    static constexpr int ABANDONED = 2;
    std::atomic<int> state_{OPEN};
};

}  // namespace ostrel::ops
