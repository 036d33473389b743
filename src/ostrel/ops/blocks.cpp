/*
 * Wraps operations on the running block mode as named jobs that callers hand to the backend. Most
 * reach the live app through a checked cast and make one call on it; deleting and testing a Lucky
 * Block outcome run as coroutines because they await a result. Saving settings is the longest
 * path: take the settings lock, claim the save, check the mode, validate, write the file off the
 * loop, then merge into the live configuration and publish it. The order matters, since the
 * configuration in memory changes only after the file write has succeeded.
 */
#include "ostrel/ops/blocks.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/blocks/app.hpp"
#include "ostrel/blocks/narrator.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/bridge/backend_impl.hpp"
#include "ostrel/config/modes/block_settings.hpp"
#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/config/modes/replace.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/controller/mode_control.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::ops::blocks {

namespace {

// Enough for operations that need only the BlockControl interface. The cast tests the running app
// at job time, so a mode change between creating the job and running it ends in this exception.
BlockControl& block_control(App& app) {
    auto* control = dynamic_cast<BlockControl*>(&app);
    if (!control) throw std::runtime_error("The running mode has no round countdown");
    return *control;
}

// Stricter than block_control: an app that implements BlockControl without being a BlockApp is
// refused here with the same message.
ostrel::blocks::BlockApp& block_app(App& app) {
    auto* b = dynamic_cast<ostrel::blocks::BlockApp*>(&app);
    if (!b) throw std::runtime_error("The running mode has no round countdown");
    return *b;
}

Awaitable<std::string> run_delete_now(Backend& b, std::string text) {
    // The startup error is tested before the null app, so a failed start is reported as such and
    // not as "still starting".
    if (auto failed = b.error()) throw StartupFailed(*failed);
    App* app = b.app();
    if (!app) throw std::runtime_error("The app is still starting");
    co_return co_await block_app(*app).delete_now(std::move(text));
}

// The player is read here, on the loop, when the job runs: the window decided from a snapshot
// that may be 300 ms old.
Awaitable<std::optional<std::string>> run_lucky_test(Backend& b, std::string outcome) {
    if (auto failed = b.error()) throw StartupFailed(*failed);
    App* app = b.app();
    if (!app) throw std::runtime_error("The app is still starting");
    const std::optional<std::string> player = app->target_player();
    // With no target player the result is nullopt and no command is sent; otherwise it is what the
    // command call returns.
    if (!player) co_return std::nullopt;
    std::string command = lucky_test_command(*player, outcome);
    co_return co_await app->mc().cmd(std::move(command));
}

std::mutex& file_step_hook_mutex() {
    static std::mutex mu;
    return mu;
}

std::function<void()>& file_step_hook() {
    static std::function<void()> hook;
    return hook;
}

// Copies the hook under the mutex and calls it after release. A hook may therefore block, or
// replace itself through the setter, without deadlocking on this non-recursive mutex.
void run_file_step_hook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(file_step_hook_mutex());
        hook = file_step_hook();
    }
    if (hook) hook();
}

// Returns ABANDONED, SAVE_REFUSED, an exception's text or SAVED, so an expected failure reaches
// the caller as a string. Parameters are taken by value because the coroutine frame must own them
// across its suspensions.
Awaitable<std::string> run_save_settings(Backend& b, std::shared_ptr<const Json> values,
                                         std::shared_ptr<SaveClaim> claim) {
    auto guard = co_await b.impl().settings_lock.lock();
    // Claimed only once the lock is held: a save that waited its turn and can no longer claim
    // writes nothing. A null claim means the save goes ahead unconditionally.
    if (claim && !claim->claim()) co_return ABANDONED;

    // Another mode's file would get a "blocks" section it never reads.
    const Json& cfg = b.cfg();
    const bool replace = ostrel::blocks::hands_over(cfg);
    const Json& mode = json_member(cfg, "mode");
    if (!replace && !(mode.is_string() && mode.get_ref<const std::string&>() == ostrel::blocks::MODE))
        co_return SAVE_REFUSED;

    // Carries the error text out of the handler, so a failed check or write returns before the
    // merge below.
    std::optional<std::string> failure;
    try {
        const std::filesystem::path path = block_settings::config_path(cfg);
        block_settings::check_values(*values);
        // The worker borrows path and v by reference, so this frame has to stay alive until the
        // blocking call ends.
        const Json& v = *values;
        // A file write with its fsync is blocking work: off the loop.
        co_await run_blocking([&path, &v, replace] {
            run_file_step_hook();
            if (replace)
                ostrel::replace::write_settings(path, v);
            else
                ostrel::blocks::write_settings(path, v);
        });
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) co_return *failure;

    // Back on the loop, where the engine's configuration lives; the file already holds the values.
    if (replace)
        ostrel::replace::merge_settings(b.cfg(), *values);
    else
        ostrel::blocks::merge_settings(b.cfg(), *values);
    b.publish_config();
    co_return SAVED;
}

}  // namespace

void set_file_step_hook_for_tests(std::function<void()> hook) {
    std::lock_guard lock(file_step_hook_mutex());
    file_step_hook() = std::move(hook);
}

jobs::Job<std::string> save_settings(Json values, std::shared_ptr<SaveClaim> claim) {
    // One immutable copy of the values, shared by the job's callable and the coroutine, so copying
    // either does not copy the JSON.
    auto shared = std::make_shared<const Json>(std::move(values));
    return jobs::coro_job<std::string>(
        "blocks.save_settings", [shared, claim](Backend& b) { return run_save_settings(b, shared, claim); });
}

jobs::Job<void> toggle_timer(std::string source) {
    return jobs::app_job<void>("blocks.toggle_timer", [source = std::move(source)](Backend&, App& app) {
        block_control(app).toggle_timer(source);
    });
}

jobs::Job<bool> toggle_test_timer() {
    return jobs::app_job<bool>("blocks.toggle_test_timer", [](Backend&, App& app) {
        ostrel::blocks::BlockApp& b = block_app(app);
        b.toggle_timer("test");
        // Read after the toggle, so the result is the new pause state.
        return b.manual_pause();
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

jobs::Job<void> start_test() {
    return jobs::app_job<void>("blocks.start_test", [](Backend&, App& app) { block_app(app).start_test(); });
}

jobs::Job<void> end_test() {
    return jobs::app_job<void>("blocks.end_test", [](Backend&, App& app) { block_app(app).end_test(); });
}

jobs::Job<SimulatedVotes> simulate_votes(std::string text, std::int64_t n) {
    return jobs::app_job<SimulatedVotes>("blocks.simulate_votes", [text = std::move(text), n](Backend&, App& app) {
        return block_app(app).simulate_votes(text, n);
    });
}

jobs::Job<std::string> delete_now(std::string text) {
    return jobs::coro_job<std::string>(
        "blocks.delete_now", [text = std::move(text)](Backend& b) { return run_delete_now(b, text); });
}

// Accepts non-empty ASCII letters, digits, "_" and "-". "big-tnt_2" passes; "a b" fails at the
// space, which would otherwise add an argument to the command.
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

// For "Player1" and "big-tnt_2" this gives "ttlucky test Player1 big-tnt_2 TEST". It checks
// neither argument; lucky_test validates the outcome beforehand.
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
        // A bad key still yields a job, whose promise receives the exception, so the caller gets
        // the error where it gets the result.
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

jobs::Job<void> narrator_preview(std::string text, double volume) {
    return jobs::app_job<void>("blocks.narrator_preview", [text = std::move(text), volume](Backend&,
                                                                                           App& app) {
        auto* b = dynamic_cast<ostrel::blocks::BlockApp*>(&app);
        // Outside a BlockApp the preview silently does nothing, unlike the jobs that go through
        // block_app and throw.
        if (!b) return;
        const ostrel::blocks::VoteMatcher& m = b->block_matcher();
        const std::optional<std::string> key = m.match(text);
        // Text that matches a block is spoken as that block's name; unmatched text is spoken as
        // typed.
        ostrel::blocks::narrator::say(key ? m.name(*key) : text, volume, b->gifts().state_dir / "narrator");
    });
}

}  // namespace ostrel::ops::blocks
