/*
 * Offers the state snapshot and the engine's shut-down as jobs, both built on the backend the loop
 * hands them.
 */
#include "ostrel/ops/engine.hpp"

#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/bridge/backend_impl.hpp"
#include "ostrel/bridge/snapshot.hpp"

namespace ostrel::ops::engine {

jobs::Job<std::shared_ptr<const Json>> snapshot() {
    // The snapshot is shared as const, so its readers can hold the same object without copying it.
    return jobs::plain_job<std::shared_ptr<const Json>>(
        "engine.snapshot", [](Backend& b) { return std::make_shared<const Json>(ostrel::snapshot(b)); });
}

jobs::Job<void> shutdown(bool stop_server) {
    return jobs::coro_job<void>("engine.shutdown", [stop_server](Backend& b) -> Awaitable<void> {
        co_await b.impl().shutdown(stop_server);
    });
}

}  // namespace ostrel::ops::engine
