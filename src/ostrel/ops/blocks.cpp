#include "ostrel/ops/blocks.hpp"

#include <stdexcept>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/controller/mode_control.hpp"

namespace ostrel::ops::blocks {

namespace {

BlockControl& block_control(App& app) {
    auto* control = dynamic_cast<BlockControl*>(&app);
    if (!control) throw std::runtime_error("The running mode has no round countdown");
    return *control;
}

// The player is read here, on the loop, when the job runs: the window decided from a snapshot
// that may be 300 ms old.
Awaitable<std::optional<std::string>> run_lucky_test(Backend& b, std::string outcome) {
    if (auto failed = b.error()) throw StartupFailed(*failed);
    App* app = b.app();
    if (!app) throw std::runtime_error("The app is still starting");
    const std::optional<std::string> player = app->target_player();
    if (!player) co_return std::nullopt;
    std::string command = lucky_test_command(*player, outcome);
    co_return co_await app->mc().cmd(std::move(command));
}

}  // namespace

jobs::Job<void> toggle_timer(std::string source) {
    return jobs::app_job<void>("blocks.toggle_timer", [source = std::move(source)](Backend&, App& app) {
        block_control(app).toggle_timer(source);
    });
}

jobs::Job<void> restart_round() {
    return jobs::app_job<void>("blocks.restart_round",
                               [](Backend&, App& app) { block_control(app).restart_round(); });
}

jobs::Job<void> apply_settings() {
    return jobs::app_job<void>("blocks.apply_settings",
                               [](Backend&, App& app) { block_control(app).apply_settings(); });
}

bool lucky_outcome_key(std::string_view outcome) {
    // No length bound of its own: the editor derives ids from names of any length, and RCON
    // refuses a command too long for it.
    if (outcome.empty()) return false;
    for (const char c : outcome) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string lucky_test_command(std::string_view player, std::string_view outcome) {
    std::string out = "ttlucky test ";
    out += player;
    out += ' ';
    out += outcome;
    out += " TEST";
    return out;
}

jobs::Job<std::optional<std::string>> lucky_test(std::string outcome) {
    // Checked before anything is handed over: the key becomes part of a plugin command.
    if (!lucky_outcome_key(outcome)) {
        return jobs::Job<std::optional<std::string>>(
            "blocks.lucky_test", [outcome](Backend&, Promise<std::optional<std::string>> p) {
                p.set_exception(
                    std::make_exception_ptr(std::invalid_argument("not a Lucky Block outcome: " + outcome)));
            });
    }
    return jobs::coro_job<std::optional<std::string>>(
        "blocks.lucky_test",
        [outcome = std::move(outcome)](Backend& b) { return run_lucky_test(b, outcome); });
}

}  // namespace ostrel::ops::blocks
