/*
 * Hands the checked gift sections to the running engine in one job, then republishes the
 * configuration.
 */
#include "ostrel/ops/gifts.hpp"

#include <memory>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/gifts/settings.hpp"

namespace ostrel::ops::gifts {

jobs::Job<void> apply(const Json& actions, const Json& gifts) {
    // Copied now, because the caller's references may be gone when the job runs.
    auto sections = std::make_shared<const std::pair<Json, Json>>(actions, gifts);
    return jobs::plain_job<void>("gifts.apply", [sections](Backend& b) {
        App* app = b.app();
        // Without a controller the null pointer leaves only the configuration to update.
        gift_settings::apply_to_running(b.cfg(), app ? &app->gifts() : nullptr, sections->first,
                                        sections->second);
        b.publish_config();
    });
}

}  // namespace ostrel::ops::gifts
