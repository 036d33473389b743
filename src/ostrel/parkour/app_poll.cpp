// One poll of the plugin's view of the player. The level lives in the map: the run follows it,
// a saved run is handed back to a player who stands on no level, the plugin's own resets are
// logged, and the map's finish ends the run with the victory.
//
// The gateway answers commands one at a time and hands the replies back in order, and every level
// change of the controller updates the run right after its "GOTO ok": a report asked before a
// gift's move is taken before the gift's update, one asked after it already shows the new level.

#include <nlohmann/json.hpp>

#include "ostrel/parkour/app.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::parkour {

namespace {

std::string reset_reason_text(const std::string& reason) {
    if (reason == "lava") return "touched lava";
    if (reason == "void") return "fell into the void";
    if (reason == "above_the_level") return "flew out of the level";
    if (reason == "fail") return "a fatal fall or hit (no respawn needed)";
    if (reason == "unstuck") return "Emergency Unstuck";
    return reason;
}

std::string pair_text(const State& state, std::string_view key) {
    const auto it = state.find(key);
    return it == state.end() ? std::string() : it->second;
}

}  // namespace

Awaitable<void> ParkourApp::poll_state() {
    const std::optional<std::string> player = target_player();
    if (!player) co_return;
    const std::string answer = co_await mc().cmd(cmd::state(*player));
    std::optional<State> report = read_state(answer);
    if (!report) {
        if (reply::not_online(answer)) co_return;
        if (plugin_ok != false) {
            logger().error(
                "The Parkour server has no VelmoraParkour plugin (answer: %s). Prepare Parkour again.",
                py::format("%.120s", {py_strip(answer)}));
        }
        plugin_ok = false;
        co_return;
    }
    plugin_ok = true;
    state = std::move(*report);
    levels = level_count(state, levels);

    // Outside the plugin's grammar: recorded, but no level step acts on such a report.
    bool odd = false;
    const std::string resets = pair_text(state, "resets");
    if (!resets.empty() && resets != _resets_seen) {
        const Resets r = split_resets(resets);
        const bool has_reason = resets.find(':') != std::string::npos;
        if (!has_reason && r.number != "0") odd = true;
        // The first value after the start is a reset from before it: recorded silently.
        if (_resets_seen && r.number != "0" && has_reason) {
            const std::string level = state.count("klevel") ? pair_text(state, "klevel") : std::string("0");
            logger().info("Back to the start of LEVEL %s (%s); the level is kept", level,
                          reset_reason_text(r.reason));
        }
        _resets_seen = resets;
    }
    const std::optional<long long> plugin_level = klevel(state);
    if (!plugin_level || odd) co_return;
    const bool finished = pair_text(state, "completed") == "1";

    if (*plugin_level == 0) {
        // On no level: a living player gets the saved run back, once per player.
        if (run.level > 0 && !run.completed && !_adopted && pair_text(state, "dead") == "0") {
            _adopted = true;
            const std::string moved = co_await mc().cmd(cmd::go_to(*player, run.level));
            logger().info("Continuing the run at level %d (%s)", run.level, py_strip(moved));
        }
        co_return;
    }

    if (finished && !run.completed) {
        run.completed = true;
        run.level = levels;
        run.best = levels;
        if (reset) {
            logger().warning("The SAVE ME countdown (RESET by %s) ends with the victory: the run is complete",
                             reset->viewer);
            reset.reset();
        }
        save_run();
        logger().warning("VICTORY! %s completed all %d levels of %s", *player, levels, map_name);
        co_await victory();
        co_return;
    }

    if (*plugin_level != run.level && !finished) {
        if (*plugin_level == run.level + 1)
            logger().info("Level %d completed: now on LEVEL %d / %d", run.level, *plugin_level, levels);
        else
            logger().info("Level is now %d / %d (was %d)", *plugin_level, levels, run.level);
        run.level = *plugin_level;
        run.best = std::max(run.best, *plugin_level);
        if (run.started == 0.0) run.started = App::clock().wall();
        save_run();
    }
}

}  // namespace ostrel::parkour
