#include "ostrel/ops/horror.hpp"

#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/bridge/backend_impl.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/config/modes/horror.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/controller/mode_control.hpp"

namespace ostrel::ops::horror {

namespace {

HorrorControl& horror_control(Backend& b) {
    if (auto failed = b.error()) throw StartupFailed(*failed);
    App* app = b.app();
    if (!app) throw std::runtime_error("The app is still starting");
    auto* control = dynamic_cast<HorrorControl*>(app);
    if (!control) throw std::runtime_error("The running mode has no Murkfall game");
    return *control;
}

// Coroutines that take their arguments by value: the job's lambdas only call them.
Awaitable<std::string> run_new_run(Backend& b) { co_return co_await horror_control(b).new_run(); }
Awaitable<std::string> run_set_level(Backend& b, int level) {
    co_return co_await horror_control(b).set_level(level);
}

}  // namespace

jobs::Job<std::string> launch_game() {
    return jobs::plain_job<std::string>("horror.launch_game",
                                        [](Backend& b) { return horror_control(b).launch_game(); });
}

jobs::Job<std::string> new_run() {
    return jobs::coro_job<std::string>("horror.new_run", [](Backend& b) { return run_new_run(b); });
}

jobs::Job<std::string> set_level(int level) {
    return jobs::coro_job<std::string>("horror.set_level",
                                       [level](Backend& b) { return run_set_level(b, level); });
}

jobs::Job<void> cancel_reset() {
    return jobs::plain_job<void>("horror.cancel_reset", [](Backend& b) { horror_control(b).cancel_reset(); });
}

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
