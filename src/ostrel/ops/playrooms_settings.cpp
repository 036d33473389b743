// The Playrooms pages' settings ops: the file step on the worker pool, the memory step on the loop.

#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/bridge/backend_impl.hpp"
#include "ostrel/config/modes/block_settings.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/ops/playrooms.hpp"

namespace ostrel::ops::playrooms {

namespace {

namespace pr = ostrel::playrooms;

using FileStep = std::function<void(const std::filesystem::path&)>;
using MemoryStep = std::function<void(Json&)>;

// One save: under the settings lock, so two saves land in the order handed over; the file first,
// so a failed write leaves the configuration the controller reads as it was.
Awaitable<std::string> run_save(Backend& b, std::shared_ptr<SaveClaim> claim, bool needs_section,
                                FileStep file_step, MemoryStep memory_step) {
    auto guard = co_await b.impl().settings_lock.lock();
    if (claim && !claim->claim()) co_return ABANDONED;

    std::optional<std::string> failure;
    try {
        if (needs_section) pr::check_settings(b.cfg());
        const std::filesystem::path path = block_settings::config_path(b.cfg());
        co_await run_blocking([&path, &file_step] { file_step(path); });
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) co_return *failure;

    memory_step(b.cfg());
    b.publish_config();
    co_return SAVED;
}

}  // namespace

jobs::Job<std::string> save_settings(Json values, std::shared_ptr<SaveClaim> claim) {
    auto shared = std::make_shared<const Json>(std::move(values));
    return jobs::coro_job<std::string>("playrooms.save_settings", [shared, claim](Backend& b) {
        return run_save(
            b, claim, true, [shared](const std::filesystem::path& p) { pr::write_settings(p, *shared); },
            [shared](Json& cfg) { pr::merge_settings(cfg, *shared); });
    });
}

jobs::Job<std::string> save_follow(std::string action, std::int64_t qty, std::shared_ptr<SaveClaim> claim) {
    Json value = Json::object();
    value["action"] = std::move(action);
    value["qty"] = qty;
    auto shared = std::make_shared<const Json>(std::move(value));
    return jobs::coro_job<std::string>("playrooms.save_follow", [shared, claim](Backend& b) {
        return run_save(
            b, claim, false, [shared](const std::filesystem::path& p) { pr::write_follow(p, *shared); },
            [shared](Json& cfg) { pr::merge_follow(cfg, *shared); });
    });
}

}  // namespace ostrel::ops::playrooms
