/*
 * Builds named jobs that steer a parkour run, save its settings and look over its server folder.
 * The run controls share one path: the job's lambda starts a small coroutine, which looks up the
 * controller through parkour_control and awaits the operation of the same name, so an unusable
 * controller surfaces as an exception. Saving hands three steps to settings_save, and the two
 * setup jobs post their work to the blocking pool; neither route needs a controller.
 */
#include "ostrel/ops/parkour.hpp"

#include <boost/asio/post.hpp>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/bridge/backend_impl.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/controller/mode_control.hpp"
#include "ostrel/ops/settings_save.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/util/async.hpp"

namespace ostrel::ops::parkour {

namespace {

// Called inside the coroutines, so the controller is looked up when the job runs, not when it is
// built: a job created during start-up can still succeed later.
ParkourControl& parkour_control(Backend& b) {
    // Checked before the null test below, so a failed start-up is reported with its own text and
    // not as "still starting".
    if (auto failed = b.error()) throw StartupFailed(*failed);
    App* app = b.app();
    if (!app) throw std::runtime_error("The app is still starting");
    // ParkourControl is a separate interface that a controller may or may not implement; the
    // pointer cast gives null for one that does not.
    auto* control = dynamic_cast<ParkourControl*>(app);
    if (!control) throw std::runtime_error("The running mode has no parkour run");
    return *control;
}

// Coroutines that take their arguments by value: the job's lambdas only call them.
Awaitable<std::string> run_new_run(Backend& b) { co_return co_await parkour_control(b).new_run(); }
Awaitable<std::string> run_set_level(Backend& b, int level) {
    co_return co_await parkour_control(b).set_level(level);
}
// `source` lives in the coroutine's frame, so it stays valid across the co_await whatever happens
// to the lambda that passed it.
Awaitable<std::string> run_unstuck(Backend& b, std::string source) {
    co_return co_await parkour_control(b).unstuck(std::move(source));
}
Awaitable<void> run_push_safety(Backend& b) { co_await parkour_control(b).push_safety(); }
Awaitable<void> run_push_victory(Backend& b) { co_await parkour_control(b).push_victory(); }
Awaitable<std::string> run_test_celebration(Backend& b) {
    co_return co_await parkour_control(b).test_celebration();
}
Awaitable<void> run_cancel_reset(Backend& b) { co_await parkour_control(b).cancel_reset(); }

}  // namespace

jobs::Job<std::string> save_settings(Json values, std::shared_ptr<SaveClaim> claim) {
    // One immutable copy serves the three steps, which run on different threads; const keeps the
    // written and merged values the same.
    auto shared = std::make_shared<const Json>(std::move(values));
    // The steps fill SettingsSteps in order: locate, write, merge. check_settings supplies the
    // path, and a throw from it ends the save before anything is written. With a null claim the
    // save cannot be abandoned.
    return settings_save(
        "parkour.save_settings", std::move(claim),
        {[shared](const Json& cfg) { return ostrel::parkour::check_settings(cfg, *shared); },
         [shared](const std::filesystem::path& p) { ostrel::parkour::write_settings(p, *shared); },
         [shared](Json& cfg) { ostrel::parkour::merge_settings(cfg, *shared); }});
}

jobs::Job<bool> setup_ready(std::filesystem::path sd, std::string map_id) {
    return jobs::Job<bool>("parkour.setup_ready", [sd = std::move(sd), map_id = std::move(map_id)](
                                                      Backend&, Promise<bool> p) mutable {
        // The posted task holds its own copies and the promise, so it needs nothing from the job's
        // lambda afterwards.
        boost::asio::post(blocking_pool(), [sd, map_id, p = std::move(p)]() mutable {
            p.run([&] { return ostrel::parkour::ready(sd, map_id); });
        });
    });
}

jobs::Job<Json> setup_status(std::filesystem::path sd, std::string map_id, java_finder::Places places) {
    return jobs::Job<Json>("parkour.setup_status", [sd = std::move(sd), map_id = std::move(map_id),
                                                    places = std::move(places)](Backend&, Promise<Json> p) mutable {
        boost::asio::post(blocking_pool(), [sd, map_id, places, p = std::move(p)]() mutable {
            p.run([&] { return ostrel::parkour::status(sd, map_id, places); });
        });
    });
}

jobs::Job<std::string> new_run() {
    return jobs::coro_job<std::string>("parkour.new_run", [](Backend& b) { return run_new_run(b); });
}

jobs::Job<std::string> set_level(int level) {
    return jobs::coro_job<std::string>("parkour.set_level",
                                       [level](Backend& b) { return run_set_level(b, level); });
}

jobs::Job<std::string> unstuck(std::string source) {
    return jobs::coro_job<std::string>(
        "parkour.unstuck", [source = std::move(source)](Backend& b) { return run_unstuck(b, source); });
}

jobs::Job<void> push_safety() {
    return jobs::coro_job<void>("parkour.push_safety", [](Backend& b) { return run_push_safety(b); });
}

jobs::Job<void> push_victory() {
    return jobs::coro_job<void>("parkour.push_victory", [](Backend& b) { return run_push_victory(b); });
}

jobs::Job<std::string> test_celebration() {
    return jobs::coro_job<std::string>("parkour.test_celebration",
                                       [](Backend& b) { return run_test_celebration(b); });
}

jobs::Job<void> cancel_reset() {
    return jobs::coro_job<void>("parkour.cancel_reset", [](Backend& b) { return run_cancel_reset(b); });
}

}  // namespace ostrel::ops::parkour
