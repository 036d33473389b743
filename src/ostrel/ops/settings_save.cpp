#include "ostrel/ops/settings_save.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/bridge/backend_impl.hpp"

namespace ostrel::ops {

namespace {

// The modes' SAVED and ABANDONED answers.
constexpr const char* SAVED = "saved";
constexpr const char* ABANDONED = "abandoned";

Awaitable<std::string> run_save(Backend& b, std::shared_ptr<SaveClaim> claim,
                                std::shared_ptr<const SettingsSteps> steps) {
    auto guard = co_await b.impl().settings_lock.lock();
    if (claim && !claim->claim()) co_return ABANDONED;

    std::optional<std::string> failure;
    try {
        const std::filesystem::path path = steps->locate(b.cfg());
        // A file write with its fsync is blocking work: off the loop.
        co_await run_blocking([&path, &steps] { steps->write(path); });
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) co_return *failure;

    // Back on the loop, where the engine's configuration lives; the file already holds the values.
    steps->merge(b.cfg());
    b.publish_config();
    co_return SAVED;
}

}  // namespace

jobs::Job<std::string> settings_save(std::string name, std::shared_ptr<SaveClaim> claim,
                                     SettingsSteps steps) {
    auto shared = std::make_shared<const SettingsSteps>(std::move(steps));
    return jobs::coro_job<std::string>(std::move(name),
                                       [claim, shared](Backend& b) { return run_save(b, claim, shared); });
}

}  // namespace ostrel::ops
