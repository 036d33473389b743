// What the controller tells the rest of the program: the summary the window's parkour pages and
// the overlays read through the snapshot, why gifts and tests wait, the status line, and how it
// stops.

#include <nlohmann/json.hpp>

#include "ostrel/parkour/app.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::parkour {

namespace {

// How long the shut-down waits for the cancelled loops (a command on the wire ends first).
constexpr double LOOPS_END_S = 10.0;

bool flag(const State& state, std::string_view key) {
    const auto it = state.find(key);
    return it != state.end() && it->second == "1";
}

}  // namespace

Json ParkourApp::summary() const {
    Json s = Json::object();
    s["map"] = map_id;
    s["map_name"] = map_name;
    s["level"] = run.level;
    s["levels"] = levels;
    s["completed"] = run.completed;
    s["best"] = run.best;
    s["map_level"] = parkour::map_level(state);
    s["plugin_ok"] = plugin_ok ? Json(*plugin_ok) : Json(nullptr);
    s["dead"] = flag(state, "dead");
    s["hub"] = flag(state, "hub");
    s["celebrating"] = celebrating();
    if (reset) {
        Json r = Json::object();
        r["remaining"] = reset->remaining;
        r["total"] = reset->total;
        r["viewer"] = reset->viewer;
        r["gift"] = reset->gift;
        r["test"] = reset->test;
        const std::optional<std::string> hold = counting();
        r["hold"] = hold ? Json(*hold) : Json(nullptr);
        s["reset"] = std::move(r);
    } else {
        s["reset"] = nullptr;
    }
    Json notes = Json::array();
    for (const Note& n : notes_) notes.push_back(Json::array({n.id, n.text, n.color, n.time}));
    s["notes"] = std::move(notes);
    s["punches_off"] = run.punches_off;
    s["settings"] = pk().is_object() ? pk() : Json::object();
    return s;
}

std::optional<std::string> ParkourApp::spawn_block_reason() const {
    if (paused()) return "paused";
    if (!mc().online()) return "Minecraft server offline";
    if (!target_player()) return "no player online";
    return std::nullopt;
}

std::optional<std::string> ParkourApp::test_block_reason(bool) const {
    if (!mc().online()) {
        // Another program's server on the port or a refused password: the gateway's own words.
        if (!mc().held_off().empty()) return mc().held_off();
        return "The Parkour server is not running or not reachable. Start it and wait for 'Ready'.";
    }
    if (!target_player()) return "No player is online. Join localhost in Minecraft first.";
    if (paused()) return "Gifts are paused. Click 'Resume gifts' first.";
    return std::nullopt;
}

std::string ParkourApp::status_line() const {
    std::string out = "PARKOUR TikTok: " + tiktok_status();
    out += " | MC: ";
    out += mc().online() ? "online" : "OFFLINE";
    out += " player=" + target_player().value_or("-");
    out += " | ";
    out += paused() ? "PAUSED" : "running";
    out += " | LEVEL " + std::to_string(run.level) + "/" + std::to_string(levels);
    if (run.completed) out += " COMPLETED";
    out += " | " + reset_status(reset ? std::optional<double>(reset->remaining) : std::nullopt,
                                reset ? counting() : std::nullopt);
    out += " | punches ";
    out += run.punches_off ? "OFF" : "on";
    out += " | queue " + std::to_string(gifts_.give_jobs.size());
    return out;
}

Awaitable<void> ParkourApp::shutdown(bool) {
    stop_.set();
    task_group_.cancel();
    if (!co_await task_group_.join(LOOPS_END_S))
        logger().warning("A Parkour loop did not end within %d s; the run is saved all the same",
                         static_cast<long long>(LOOPS_END_S));
    // The queue first, the run last: a running countdown keeps its exact remaining time.
    try {
        gifts().save();
    } catch (const std::exception& e) {
        logger().error("Could not save the gift queue: %s", std::string(e.what()));
    }
    // The last write waits for the disk: the countdown resumes from it after a power cut too.
    BackgroundSync::finish(run_sync_);
    try {
        parkour::save_run(run_file, run, reset, true, &run_aside_);
    } catch (const std::exception& e) {
        logger().error("Could not save the parkour run: %s", std::string(e.what()));
    }
}

}  // namespace ostrel::parkour
