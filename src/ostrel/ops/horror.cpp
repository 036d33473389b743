#include "ostrel/ops/horror.hpp"

#include <exception>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/mode_table.hpp"

namespace ostrel::ops::horror {

namespace {

// The horror controller is not part of this build: the job fails at once, without a trip
// through the loop, so no caller waits for an answer that cannot come.
template <class R>
jobs::Job<R> not_built(std::string name) {
    return jobs::Job<R>(std::move(name), [](Backend&, Promise<R> p) {
        p.set_exception(std::make_exception_ptr(ModeNotAvailableError(not_available_text("horror"))));
    });
}

}  // namespace

jobs::Job<std::string> launch_game() { return not_built<std::string>("horror.launch_game"); }

jobs::Job<std::string> new_run() { return not_built<std::string>("horror.new_run"); }

jobs::Job<std::string> set_level(int) { return not_built<std::string>("horror.set_level"); }

jobs::Job<void> cancel_reset() { return not_built<void>("horror.cancel_reset"); }

}  // namespace ostrel::ops::horror
