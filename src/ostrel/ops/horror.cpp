#include "ostrel/ops/horror.hpp"

#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/bridge/backend_impl.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/config/modes/horror.hpp"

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

namespace {

Awaitable<std::string> run_save_settings(Backend& b, std::shared_ptr<const Json> values,
                                         std::shared_ptr<SaveClaim> claim) {
    auto guard = co_await b.impl().settings_lock.lock();
    if (claim && !claim->claim()) co_return ABANDONED;

    std::optional<std::string> failure;
    try {
        // A configuration without the section fails here, before the file is touched.
        const std::filesystem::path path = ostrel::horror::settings_path(b.cfg());
        const Json& v = *values;
        // A file write with its fsync is blocking work: off the loop.
        co_await run_blocking([&path, &v] { ostrel::horror::write_settings(path, v); });
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) co_return *failure;

    // Back on the loop, where the engine's configuration lives; the file already holds the values.
    ostrel::horror::merge_settings(b.cfg(), *values);
    b.publish_config();
    co_return SAVED;
}

}  // namespace

jobs::Job<std::string> save_settings(Json values, std::shared_ptr<SaveClaim> claim) {
    auto shared = std::make_shared<const Json>(std::move(values));
    return jobs::coro_job<std::string>(
        "horror.save_settings", [shared, claim](Backend& b) { return run_save_settings(b, shared, claim); });
}

}  // namespace ostrel::ops::horror
