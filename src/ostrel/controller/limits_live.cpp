// The part of the limits that reaches into the running controller. It lives with the controller
// (library ostrel_app) so that the configuration library does not depend on it.

#include <nlohmann/json.hpp>

#include "ostrel/controller/app.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/limits.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::limits {

std::vector<std::string> apply(App& app, Json& cfg, const Json& values) {
    std::vector<std::string> changes = apply(cfg, values);
    auto window = values.find("window_s");
    if (window != values.end() && window->is_number() && app.votes().window() != window->get<double>()) {
        app.replace_votes(window->get<double>());
    }
    app.wake_jobs();
    return changes;
}

Awaitable<int> trim_regular(App& app) {
    MobManager& mobs = app.mobs();
    int n = 0;
    while (static_cast<long long>(mobs.regular().size()) > mobs.max_active()) {
        TrackedMob oldest = mobs.regular().front();
        const std::string uid = oldest.uid;
        co_await mobs.remove(std::move(oldest), "limit lowered");
        mobs.regular().erase(uid);  // gone from the table whatever the world said, so this ends
        ++mobs.stats().evicted;
        ++n;
    }
    co_return n;
}

namespace {

const log::Logger logger("app");

Awaitable<void> trim_task(App& app) {
    try {
        co_await trim_regular(app);
    } catch (const RconError& e) {
        logger.error("Chat mobs above the lowered limit not removed, Minecraft connection problem: %s",
                     std::string(e.what()));
    } catch (const ConfigError& e) {
        logger.error("Chat mobs above the lowered limit not removed, configuration problem: %s",
                     std::string(e.what()));
    }
}

}  // namespace

TaskHandle start_trim(App& app) { return app.spawn(trim_task(app), "trim_regular"); }

}  // namespace ostrel::limits
