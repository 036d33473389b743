// What the window and the status loop read of the Playrooms controller, and its shut-down.

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/playrooms/app.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::playrooms {

namespace {

// A count of the mod's state as a whole number: a fraction is cut toward zero, a text of decimal
// digits (with an optional sign) is read; anything else (missing, null, a word) counts as 0, so
// that one odd value cannot fail every snapshot of the window.
std::int64_t count_of(const Json& st, const char* key) {
    const Json& v = json_member(st, key);
    // A boolean counts too: true is 1, false is 0.
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    // This test also holds for unsigned values, so the stored kind decides which type is read.
    if (v.is_number_integer())
        return v.is_number_unsigned() ? static_cast<std::int64_t>(v.get<std::uint64_t>())
                                      : v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Casting a double outside the 64-bit range is undefined in C++, so infinities, NaN and
        // sizes from 9.2e18 up (the limit is near 9.223e18) give 0. -3.7 becomes -3 and 1e19
        // becomes 0.
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<std::int64_t>(std::trunc(d)) : 0;
    }
    if (v.is_string()) {
        std::string_view s = v.get_ref<const std::string&>();
        // from_chars understands a leading minus but no plus, so one plus is taken off first.
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        std::int64_t n = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        // The whole text must be used up: "+12" gives 12, while "12 balls", an empty text or a
        // number too large for 64 bits falls through to 0.
        if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return n;
    }
    return 0;
}

// Each note is an array and not an object, so its readers depend on the order id, text, color,
// time.
Json note_list(const std::deque<Note>& notes) {
    Json out = Json::array();
    for (const Note& n : notes) out.push_back(Json::array({n.id, n.text, n.color, n.time}));
    return out;
}

// Python's str() of a state value.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : py::str(to_py(v)); }

}  // namespace

Json PlayroomsApp::summary() const {
    const Json& state = link->state();
    // A state that is no object is replaced by an empty one, so that the lookups below reach their
    // fallbacks. The copy lives until the return, which keeps the references taken from it valid.
    const Json st = state.is_object() ? state : Json::object();
    const bool connected = link->connected();
    // Asked for once, so that the build and the folder reported below belong to the same location.
    const GameLocation where = game_ref.location();

    Json out = Json::object();
    out["connected"] = connected;
    const Json& phase = json_member(st, "phase");
    // A lost link overrides whatever phase the state still holds. The counts below are not tied to
    // the connection and show what the state says.
    out["phase"] = connected && !phase.is_null() ? phase : Json("disconnected");
    out["remaining"] = count_of(st, "remaining");
    out["total"] = count_of(st, "total");
    out["collected"] = count_of(st, "collected");
    out["pits"] = count_of(st, "pits");
    out["pits_max"] = count_of(st, "pitsMax");
    out["carried"] = count_of(st, "carried");
    out["pending_add"] = count_of(st, "pendingAdd");
    out["pending_remove"] = count_of(st, "pendingRemove");
    out["caught"] = count_of(st, "caught");
    const Json& rooms = json_member(st, "rooms");
    // Null and other values that Python treats as false become an empty list, so the reader gets a
    // list in those cases too.
    out["rooms"] = py_truthy(rooms) ? rooms : Json::array();
    out["mode"] = json_member(st, "mode");
    // Operator [] on a const object requires the key to exist, hence the contains() test. A value
    // that is present is passed on unchanged, even false or null.
    out["compatible"] = st.contains("compatible") ? st["compatible"] : Json(true);
    out["problem"] = st.contains("problem") ? st["problem"] : Json("");
    const Json& build = json_member(st, "build");
    // The build the mod reports goes before the one from Steam's manifest.
    out["build"] = py_truthy(build) ? build : Json(where.build);
    out["tested_build"] = TESTED_BUILD;
    out["mod_version"] = link->game_version();
    out["game_dir"] = where.dir ? where.dir->string() : std::string();
    // A connected mod is proof enough that the game runs, even when the process check has not seen
    // it.
    out["game_running"] = game_ref.running() || connected;
    out["mod"] = game_ref.mod();
    out["port"] = link->port();
    out["link_error"] = link->last_error();
    out["totals"] = Json{{"added", totals.added}, {"removed", totals.removed}};
    if (reset) {
        // While no count is held, "hold" is null; without a reset the whole entry is null.
        const auto hold = counting();
        out["reset"] = Json{{"remaining", reset->remaining}, {"total", reset->total},
                            {"viewer", reset->viewer},       {"gift", reset->gift},
                            {"test", reset->test},           {"hold", hold ? Json(*hold) : Json()}};
    } else {
        out["reset"] = nullptr;
    }
    out["notes"] = note_list(notes);
    out["ball_notes"] = note_list(ball_notes);
    const Json& settings = json_member(cfg(), "playrooms");
    out["settings"] = settings.is_object() ? settings : Json::object();
    out["save_gift"] = save_gift_info();
    return out;
}

// Gives the first obstacle in a fixed order, pause first; no value means that nothing blocks a
// spawn.
std::optional<std::string> PlayroomsApp::spawn_block_reason() const {
    if (paused_) return "paused";
    if (!link->connected()) return "game not running";
    if (!game_ready()) return "no run being played";
    return std::nullopt;
}

// Tests the same three conditions as spawn_block_reason but puts the pause last: with the game
// closed and gifts paused, the streamer is told to launch the game first.
std::optional<std::string> PlayroomsApp::test_block_reason(bool) const {
    if (!link->connected())
        return "Playrooms is not running (or the mod is not connected). Click Launch game on the Dashboard "
               "first.";
    if (!game_ready())
        return "No Playrooms Velmora run is being played. Click Start New Run (or Continue run) on the "
               "Dashboard.";
    if (paused_) return "Gifts are paused. Click 'Resume gifts' first.";
    return std::nullopt;
}

std::string PlayroomsApp::status_line() const {
    const Json& state = link->state();
    const Json& phase = json_member(state, "phase");
    const Json& remaining = json_member(state, "remaining");
    // Tells a missing count, shown as "-", from one that is present, which is printed whatever its
    // value.
    const bool has_remaining = state.is_object() && state.contains("remaining");
    std::string out = "PLAYROOMS TikTok: " + tiktok_status_;
    out += " | game: ";
    out += link->connected() ? "connected" : "not running";
    out += " ";
    out += state.is_object() && state.contains("phase") ? text_of(phase) : std::string();
    out += " | ";
    out += paused_ ? "PAUSED" : "running";
    out += " | balls left ";
    out += has_remaining ? text_of(remaining) : std::string("-");
    out += " | " + reset_status(reset ? std::optional<double>(reset->remaining) : std::nullopt,
                                reset ? counting() : std::nullopt);
    out += " | queue ";
    out += std::to_string(gifts_.give_jobs.size());
    return out;
}

Awaitable<void> PlayroomsApp::shutdown(bool) {
    // Every step runs whatever the one before it met: a queue that cannot be saved must not leave
    // the link (and its bridge files) behind. Nothing goes to the game, which keeps running.
    stop_.set();
    // The tasks are cancelled and awaited before the save, so that none of them still changes the
    // queue while it is written.
    task_group_.cancel();
    co_await task_group_.join();
    try {
        gifts_.save();
    } catch (const std::exception& e) {
        logger().error("Could not save the gift queue: %s", std::string(e.what()));
    }
    // Comes last and is reached after a failed save as well, since that error is logged and not
    // passed on.
    co_await link->stop();
}

}  // namespace ostrel::playrooms
