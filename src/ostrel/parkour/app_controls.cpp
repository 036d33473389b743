// The streamer's own controls: the plugin's automatic return on lava and void, Emergency Unstuck,
// Start New Run and Go to level. Each answers "" when done, else the reason for the streamer.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/parkour/app.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::parkour {

namespace {

constexpr const char* NO_PLAYER = "No player online: join localhost in Minecraft first.";
constexpr const char* JUST_DONE = "Just done: wait a moment.";
// Seconds on the monotonic clock, so a change of the system time does not affect the wait.
constexpr double UNSTUCK_COOLDOWN = 2.0;

const char* on_off(bool on) { return on ? "ON" : "OFF"; }

}  // namespace

// Both switches are on unless the section holds the key with a false value such as false or 0; a
// missing key or a section that is no object means on.
std::pair<bool, bool> ParkourApp::safety_wanted() const {
    const auto flag = [this](const char* key) {
        const Json& section = pk();
        return !section.is_object() || !section.contains(key) || py_truthy(section[key]);
    };
    return {flag("auto_reset_lava"), flag("auto_reset_void")};
}

Awaitable<void> ParkourApp::push_safety() {
    // Read once before the waits, so a setting changed meanwhile is not recorded as sent.
    const std::pair<bool, bool> want = safety_wanted();
    // Both go out whatever the first answer: the plugin keeps each on its own.
    const std::string lava = co_await mc().cmd(cmd::safety("lava", want.first));
    const std::string fall = co_await mc().cmd(cmd::safety("void", want.second));
    // _safety_sent keeps its old value unless both commands were accepted; one success alone is
    // not recorded.
    if (!reply::safety_ok(lava) || !reply::safety_ok(fall)) co_return;
    _safety_sent = want;
    logger().info("Parkour auto-reset: lava %s, void %s", on_off(want.first), on_off(want.second));
}

Awaitable<std::string> ParkourApp::unstuck(std::string source) {
    if (!mc().online()) co_return "The Parkour server is not running.";
    const std::optional<std::string> player = target_player();
    if (!player) co_return NO_PLAYER;
    const double now = App::clock().monotonic();
    // 0.0 stands for no request yet. After one at 10.0, a request at 11.5 is refused and one at
    // 12.0 goes out.
    if (_last_unstuck != 0.0 && now - _last_unstuck < UNSTUCK_COOLDOWN) co_return JUST_DONE;
    // Taken before the command goes out: a second request meanwhile finds it, and so does a retry
    // after a failure.
    _last_unstuck = now;
    const std::string answer = co_await mc().cmd(cmd::unstuck(*player));
    if (reply::unstuck_ok(answer)) {
        logger().warning("EMERGENCY UNSTUCK (%s): %s is back at the start of LEVEL %s", source, *player,
                         reply::unstuck_level(answer));
        co_return "";
    }
    // The plugin can report a cooldown of its own, which gets the same reply as the one above.
    if (reply::cooldown(answer)) co_return JUST_DONE;
    if (reply::too_old(answer))
        co_return "The Parkour plugin is too old for Emergency Unstuck: restart the Parkour server.";
    co_return "Could not reset the player right now (" + py_strip(answer) + ").";
}

// The stored run and countdown change only after the plugin has confirmed the move, so a refusal
// leaves both as they were.
Awaitable<std::string> ParkourApp::new_run() {
    const std::optional<std::string> player = target_player();
    if (!player) co_return NO_PLAYER;
    // Taken before the wait, so the time the command needs counts toward the run.
    const double started = App::clock().wall();
    const std::string answer = co_await mc().cmd(cmd::newrun(*player));
    if (!reply::goto_ok(answer)) co_return "Could not start a new run: " + py_strip(answer);
    // Cleared before save_run, which would otherwise write the old countdown into the new run's
    // file.
    reset.reset();
    Run fresh;
    fresh.level = 1;
    fresh.started = started;
    // The one value carried over from the old run; the other fields start at their defaults.
    fresh.punches_off = run.punches_off;
    run = fresh;
    // Saved before the notification, whose gateway errors reach the caller: the new run is on file
    // even then.
    save_run();
    logger().warning("NEW RUN started: LEVEL 1 / %d", levels);
    co_await notify("NEW RUN - LEVEL 1", "aqua");
    co_return "";
}

Awaitable<std::string> ParkourApp::set_level(int level) {
    const std::optional<std::string> player = target_player();
    if (!player) co_return NO_PLAYER;
    // With 100 levels, 250 becomes 100 and 0 becomes 1. The inner max keeps the upper bound at 1
    // or more, since clamp requires bounds in order.
    const long long target = std::clamp<long long>(level, 1, std::max(1LL, levels));
    const std::string answer = co_await mc().cmd(cmd::go_to(*player, target));
    if (!reply::goto_ok(answer))
        co_return "Could not move to level " + std::to_string(target) + ": " + py_strip(answer);
    run.level = target;
    // A finished run counts as open again after a move, even to the last level. A running
    // countdown is left alone and saved along with the level.
    run.completed = false;
    save_run();
    logger().info("Moved to level %d by the streamer", target);
    co_return "";
}

}  // namespace ostrel::parkour
