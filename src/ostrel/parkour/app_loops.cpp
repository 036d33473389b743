// The controller's start and its loops: the connection to the Parkour server and the plugin's
// settings, gift delivery (held while the victory celebration plays), and the parkour tick that
// polls the plugin and steps the SAVE ME countdown. None of the Survival loops runs here.
//
// A connection failure ends a pass silently (the gateway logs the lost connection); any other
// failure is logged and the loop goes on, so a bad setting or an unwritable run file never stops
// gift delivery or the countdown for the rest of the run.

#include <nlohmann/json.hpp>

#include "ostrel/parkour/app.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::parkour {

namespace {

constexpr double ONLINE_EVERY = 3.0;
constexpr double OFFLINE_EVERY = 2.0;
constexpr double JOB_WAIT = 0.5;
constexpr double TICK = 0.25;

}  // namespace

Awaitable<void> ParkourApp::start() {
    bool reachable = co_await mc().try_connect();
    if (reachable) {
        // A server that answers the probe may still drop while it starts: the connection loop
        // looks the player up again instead of the whole start-up failing.
        try {
            co_await mc().resolve_player(wanted_player());
        } catch (const RconError&) {
            reachable = false;
        }
    }
    // Where the gateway knows why (a refused password, another program's server), that was said.
    if (!reachable && mc().held_off().empty()) {
        if (mc().start_under_way())
            logger().warning(
                "Parkour server not reachable yet (still starting?); will keep retrying every 2 s");
        else
            logger().warning(
                "Parkour server not reachable (Velmora did not start it); will keep retrying every 2 s");
    }
    tasks_.push_back(task_group_.spawn(connection_loop(), "connection_loop"));
    tasks_.push_back(task_group_.spawn(job_loop(), "job_loop"));
    tasks_.push_back(task_group_.spawn(status_loop(), "status_loop"));
    tasks_.push_back(task_group_.spawn(parkour_loop(), "parkour_loop"));
}

Awaitable<void> ParkourApp::connection_loop() {
    std::optional<std::string> last_seen;
    RepeatGate failures;
    while (!stopping()) {
        try {
            if (!mc().online()) co_await mc().try_connect();
            if (mc().online()) {
                co_await mc().resolve_player(wanted_player());
                const std::optional<std::string> player = target_player();
                if (player && _safety_sent != safety_wanted()) co_await push_safety();
                if (player && _victory_sent != victory_wanted()) co_await push_victory();
                if (player) co_await sync_punch_bar();
                if (player != last_seen) {
                    if (player)
                        logger().info("Parkour player: %s", *player);
                    else
                        logger().warning(
                            "No player on the Parkour server: gifts wait until you join localhost");
                    last_seen = player;
                    _adopted = false;
                    wake_jobs();
                }
            }
        } catch (const RconError&) {
        } catch (const std::exception& e) {
            if (is_cancellation(e)) throw;
            loop_failed("connection loop", failures, e);
        }
        co_await App::clock().sleep(mc().online() ? ONLINE_EVERY : OFFLINE_EVERY);
    }
}

Awaitable<void> ParkourApp::job_loop() {
    RepeatGate failures;
    while (!stopping()) {
        co_await wake_jobs_->wait_for(App::clock(), JOB_WAIT);
        wake_jobs_->clear();
        const bool deliver = !paused() && mc().online() && target_player();
        // Nothing is delivered while the celebration plays; the queue goes right after it.
        const bool celebration = deliver && celebrating();
        if (celebration) wake_later(JOB_WAIT);
        if (deliver && !celebration) {
            try {
                AsyncLock::Guard guard = co_await world_lock().lock();
                co_await run_give_jobs();
            } catch (const RconError& e) {
                logger().error("Gift delivery paused, Minecraft connection problem (gifts stay queued): %s",
                               std::string(e.what()));
            } catch (const std::exception& e) {
                if (is_cancellation(e)) throw;
                loop_failed("gift delivery", failures, e);
            }
        }
        // A delivery step whose write failed goes out with the whole queue now, delivering or not:
        // until it is written, a crash would restore a delivered job.
        if (gifts().save_pending()) {
            try {
                gifts().flush();
            } catch (const std::exception& e) {
                loop_failed("gift queue save", failures, e);
            }
        }
    }
}

Awaitable<void> ParkourApp::parkour_loop() {
    double previous = App::clock().monotonic();
    std::int64_t ticks = 0;
    RepeatGate failures;
    while (!stopping()) {
        co_await App::clock().sleep(TICK);
        const double now = App::clock().monotonic();
        const double dt = now - previous;
        previous = now;
        ++ticks;
        try {
            if (mc().online() && target_player() && ticks % 2 == 0) co_await poll_state();
            co_await tick_reset(dt);
            // About once a second, so a restart loses at most that much of the countdown; and at
            // once after a failed flush to the disk, whose pages may be gone.
            if ((ticks % 4 == 0 && reset) || BackgroundSync::take_failed(run_sync_)) save_run();
        } catch (const RconError&) {
            // The rest of the tick is dropped: its time goes to no countdown step.
        } catch (const std::exception& e) {
            if (is_cancellation(e)) throw;
            loop_failed("parkour loop", failures, e);
        }
    }
}

}  // namespace ostrel::parkour
