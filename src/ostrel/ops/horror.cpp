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
#include "ostrel/ops/settings_save.hpp"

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

jobs::Job<std::string> save_settings(Json values, std::shared_ptr<SaveClaim> claim) {
    auto shared = std::make_shared<const Json>(std::move(values));
    return settings_save(
        "horror.save_settings", std::move(claim),
        {// A configuration without the section fails here, before the file is touched.
         [](const Json& cfg) { return ostrel::horror::settings_path(cfg); },
         [shared](const std::filesystem::path& p) { ostrel::horror::write_settings(p, *shared); },
         [shared](Json& cfg) { ostrel::horror::merge_settings(cfg, *shared); }});
}

}  // namespace ostrel::ops::horror
