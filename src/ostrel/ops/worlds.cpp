#include "ostrel/ops/worlds.hpp"

#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/controller/world_switcher.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/tiktok/source.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::ops::worlds {

namespace {

const log::Logger& gui_log() {
    static const log::Logger log("gui");
    return log;
}

// The controller of a coroutine job, with app_job's failures.
App& need_app(Backend& b) {
    if (auto failed = b.error()) throw StartupFailed(*failed);
    App* app = b.app();
    if (!app) throw std::runtime_error("The app is still starting");
    return *app;
}

// The waiting jobs that are someone's paid gift: those the queue file holds. A Test button's jobs
// and the simulated LIVE's are nobody's, as the mode switch's check counts them.
std::size_t paid_jobs_waiting(const GiftProcessor& gifts) {
    std::size_t n = 0;
    for (const auto* queue : {&gifts.give_jobs, &gifts.boss_jobs})
        for (const Job& job : *queue) n += job.saved() ? 1 : 0;
    return n;
}

}  // namespace

jobs::Job<std::pair<bool, std::string>> next_world(std::optional<std::string> choose) {
    using Answer = std::pair<bool, std::string>;
    return jobs::coro_job<Answer>("worlds.next_world", [choose](Backend& b) -> Awaitable<Answer> {
        App& app = need_app(b);
        Answer out;
        // A choice only means something to a controller with its own switch; the pool takes the
        // next ready world.
        if (auto* own = dynamic_cast<WorldSwitcher*>(&app))
            out = co_await own->switch_world(choose);
        else if (worldpool::WorldPool* pool = app.pool())
            out = co_await pool->next_world();
        else
            out = {false, "The world pool is off for this mode."};
        if (out.first)
            gui_log().info("Next World: %s", out.second);
        else
            gui_log().error("Next World: %s", out.second);
        co_return out;
    });
}

NewWorldCheck check_result(std::string_view tiktok_state, const std::vector<std::string>& players,
                           std::size_t waiting_jobs) {
    if (tiktok_state != DISCONNECTED)
        return {"TikTok is connected. Click Disconnect first (no viewer interactions during a reset).", 0};
    if (!players.empty()) {
        std::string names;
        for (const std::string& p : players) names += (names.empty() ? "" : ", ") + p;
        return {"These players are still on the server: " + names +
                    ". Leave the server (disconnect in Minecraft) first.",
                0};
    }
    return {std::nullopt, static_cast<int>(waiting_jobs)};
}

jobs::Job<NewWorldCheck> check() {
    return jobs::coro_job<NewWorldCheck>("worlds.check", [](Backend& b) -> Awaitable<NewWorldCheck> {
        App& app = need_app(b);
        const TikTokSource* source = b.source();
        const std::string state = source ? source->state() : std::string(DISCONNECTED);
        if (state != DISCONNECTED) co_return check_result(state, {}, 0);
        std::vector<std::string> players;
        // An offline server has nobody on it; asking would only wait for the RCON time-out.
        if (app.mc().online()) players = co_await app.mc().online_players();
        co_return check_result(state, players, paid_jobs_waiting(app.gifts()));
    });
}

jobs::Job<bool> pause(std::shared_ptr<PauseCell> cell) {
    return jobs::app_job<bool>("worlds.pause", [cell](Backend&, App& app) {
        cell->was = app.paused();
        app.set_paused(true, "New World");
        app.mc().set_stop_planned("the New World");
        return *cell->was;
    });
}

jobs::Job<void> undo_pause(std::shared_ptr<PauseCell> cell, Future<bool> pause) {
    return jobs::Job<void>("worlds.undo_pause", [cell, pause](Backend& b, Promise<void> p) mutable {
        // Runs after the pause whatever the order the loop got them in: a pause that runs late
        // would otherwise leave the controller paused for good.
        pause.on_ready([&b, cell, p]() mutable {
            b.dispatch([&b, cell, p]() mutable {
                p.run([&] {
                    App* app = b.app();
                    if (app) app->mc().set_stop_planned({});
                    if (app && cell->was) app->set_paused(*cell->was, "New World");
                });
            });
        });
    });
}

jobs::Job<void> after_reset(bool success, bool was_paused) {
    return jobs::app_job<void>("worlds.after_reset", [success, was_paused](Backend&, App& app) {
        if (success) {
            // The old world's mobs went with it: forget them without a game command, and let no
            // clean-up of an earlier run's mobs follow in the new world.
            app.mobs().regular().clear();
            app.mobs().bosses().clear();
            app.set_leftovers_done(true);
        }
        app.mc().set_stop_planned({});
        app.set_paused(was_paused, "New World");
    });
}

jobs::Job<void> set_paused(bool paused) {
    return jobs::app_job<void>("worlds.set_paused", [paused](Backend&, App& app) {
        app.mc().set_stop_planned({});
        app.set_paused(paused, "New World");
    });
}

NewWorldRun paper_new_world(ServerObject* server, std::shared_ptr<const Json> cfg,
                            std::function<void(world::WorldReset&)> tune) {
    return [server, cfg = std::move(cfg), tune = std::move(tune)](
               bool backup, const std::function<void(const std::string&)>& progress) {
        auto* paper = dynamic_cast<server_proc::PaperServer*>(server);
        if (!paper) throw world::ResetError("New World needs this mode's Minecraft server.");
        world::PaperResetServer target(*paper);
        world::WorldReset reset(cfg ? *cfg : Json::object(), target, progress);
        if (tune) tune(reset);
        return reset.run(backup);
    };
}

std::shared_ptr<NewWorldOutcome> start_new_world(NewWorldRun run, bool backup, world::ResetStatus status) {
    auto outcome = std::make_shared<NewWorldOutcome>();
    try {
        std::thread([outcome, status, run = std::move(run), backup] {
            // Whatever happens on this thread, the outcome gets written: the window waits for it.
            struct Complete {
                std::shared_ptr<NewWorldOutcome> outcome;
                ~Complete() {
                    std::lock_guard lock(outcome->mu);
                    if (outcome->done) return;
                    outcome->error = "The New World thread ended unexpectedly.";
                    outcome->done = true;
                }
            } complete{outcome};
            run_guarded_thread(gui_log(), "new-world", [&] {
                std::optional<world::NewWorldResult> ok;
                std::string error;
                try {
                    ok = run(backup, [status](const std::string& text) { status.set(text); });
                } catch (...) {
                    error = error_message(std::current_exception());
                    gui_log().error("New World failed: %s", error);
                }
                std::lock_guard lock(outcome->mu);
                outcome->ok = std::move(ok);
                outcome->error = std::move(error);
                outcome->done = true;
            });
        }).detach();
    } catch (...) {
        // No thread, no reset: the outcome is this failure, handled by the same wrap-up.
        std::lock_guard lock(outcome->mu);
        outcome->error = error_message(std::current_exception());
        outcome->done = true;
    }
    return outcome;
}

}  // namespace ostrel::ops::worlds
