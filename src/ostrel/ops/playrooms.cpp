#include "ostrel/ops/playrooms.hpp"

#include <boost/asio/post.hpp>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/playrooms/game.hpp"
#include "ostrel/playrooms/mod.hpp"

namespace ostrel::ops::playrooms {

namespace {

// The Playrooms controller is not part of this build: the job fails at once, without a trip
// through the loop, so no caller waits for an answer that cannot come.
template <class R>
jobs::Job<R> not_built(std::string name) {
    return jobs::Job<R>(std::move(name), [](Backend&, Promise<R> p) {
        p.set_exception(std::make_exception_ptr(ModeNotAvailableError(not_available_text("playrooms"))));
    });
}

// A blocking job on the loop's worker pool: file work in the game folder must hold up neither the
// window nor the loop.
template <class R, class F>
jobs::Job<R> pool_job(std::string name, F fn) {
    return jobs::Job<R>(std::move(name), [fn = std::move(fn)](Backend&, Promise<R> p) mutable {
        boost::asio::post(blocking_pool(), [fn = std::move(fn), p = std::move(p)]() mutable { p.run(fn); });
    });
}

}  // namespace

jobs::Job<std::string> launch_game() { return not_built<std::string>("playrooms.launch_game"); }

jobs::Job<std::string> start_run(bool) { return not_built<std::string>("playrooms.start_run"); }

jobs::Job<void> cancel_reset() { return not_built<void>("playrooms.cancel_reset"); }

jobs::Job<std::string> test_check() {
    return jobs::app_job<std::string>("playrooms.test_check", [](Backend&, App& app) -> std::string {
        return app.test_block_reason().value_or("");
    });
}

jobs::Job<std::string> test_gift(const std::string& label, const std::string& action, const Json& settings) {
    return jobs::app_job<std::string>(
        "playrooms.test_gift",
        [label, action, settings = std::make_shared<const Json>(settings)](Backend&,
                                                                           App& app) -> std::string {
            return app.test_gift(label, ActionPairs{ActionPair{action, settings}}).value_or("");
        });
}

jobs::Job<std::string> follow_test() {
    return jobs::app_job<std::string>("playrooms.follow_test", [](Backend&, App& app) -> std::string {
        if (auto why = app.test_block_reason()) return *why;
        // A test follow is exempt from the once-per-viewer rule: every press runs the action.
        app.on_follow("", "TEST", true);
        return "";
    });
}

jobs::Job<std::string> notify_preview(const std::string&, bool) {
    return not_built<std::string>("playrooms.notify_preview");
}

jobs::Job<void> push_notify_style() { return not_built<void>("playrooms.push_notify_style"); }

jobs::Job<void> refresh_game() {
    // The game object answers from caches that only its poll or a refresh replace; it lives as long
    // as the bridge, with or without a controller.
    return jobs::plain_job<void>("playrooms.refresh_game", [](Backend& b) {
        auto* game = dynamic_cast<ostrel::playrooms::PlayroomsGame*>(&b.server());
        if (!game) throw std::runtime_error("The running mode has no Playrooms game");
        game->refresh();
    });
}

jobs::Job<long long> game_running() {
    return pool_job<long long>("playrooms.game_running",
                               [] { return static_cast<long long>(ostrel::playrooms::game_running()); });
}

jobs::Job<Json> mod_status(const std::filesystem::path& game_dir) {
    return pool_job<Json>("playrooms.mod_status", [game_dir] {
        return ostrel::playrooms::mod_status(game_dir.empty() ? std::nullopt : std::optional(game_dir));
    });
}

jobs::Job<std::string> install_mod(const std::filesystem::path& game_dir,
                                   const std::filesystem::path& backups) {
    return pool_job<std::string>("playrooms.install_mod", [game_dir, backups] {
        return ostrel::playrooms::install_mod(game_dir, backups);
    });
}

jobs::Job<void> set_mod_enabled(const std::filesystem::path& game_dir, bool on) {
    return pool_job<void>("playrooms.set_mod_enabled",
                          [game_dir, on] { ostrel::playrooms::set_mod_enabled(game_dir, on); });
}

jobs::Job<std::string> uninstall_mod(const std::filesystem::path& game_dir) {
    return pool_job<std::string>("playrooms.uninstall_mod",
                                 [game_dir] { return ostrel::playrooms::uninstall_mod(game_dir); });
}

}  // namespace ostrel::ops::playrooms
