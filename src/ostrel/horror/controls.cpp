// The Horror controller's side facing the window and the log: the streamer's controls, the
// summary, the block reasons, the status line and the shut-down.

#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

#include "ostrel/config/modes/horror.hpp"
#include "ostrel/horror/app.hpp"
#include "ostrel/horror/horror_log.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/scan.hpp"

namespace ostrel::horror {

namespace {

// A whole number, a fraction (cut toward zero) or a text of decimal digits with an optional sign;
// anything else 0. One odd state message never fails a snapshot.
std::int64_t int_of(const Json& v) {
    // A whole number is taken first, so it never passes through a double, which stops holding each
    // integer exactly above 2^53.
    if (auto w = json_whole(v)) return *w;
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound sits just under the int64 limit of about 9.22e18, because casting a double
        // outside that range is undefined behaviour. NaN and infinities fail isfinite and end as
        // 0; -2.7 becomes -2.
        if (std::isfinite(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
        return 0;
    }
    if (v.is_string()) {
        std::string_view s = v.get_ref<const std::string&>();
        bool negative = false;
        // Only one leading sign is taken off: "-12" leaves "12" and gives -12, "--5" leaves "-5"
        // and gives 0, and a lone "-" leaves nothing and gives 0.
        if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
            negative = s[0] == '-';
            s.remove_prefix(1);
        }
        // Eighteen digits are at most 999999999999999999, which fits an int64, so the loop below
        // cannot overflow. Longer texts give 0 instead of a clipped value, and leading zeros count
        // toward the length.
        if (s.empty() || s.size() > 18) return 0;
        std::int64_t n = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return 0;
            n = n * 10 + (c - '0');
        }
        return negative ? -n : n;
    }
    return 0;
}

// Words for an ack whose "ok" is not true. The result is never empty, which matters because
// new_run and set_level return an empty string for success.
std::string refusal(const Json& ack) {
    const Json& msg = json_member(ack, "msg");
    if (msg.is_null() || msg == "") return "The game refused: no reason given";
    return "The game refused: " + (msg.is_string() ? msg.get<std::string>() : py::str(to_py(msg)));
}

}  // namespace

// The link check keeps a second game from being started beside one that is already connected. The
// port and token handed over are those of this controller's own link.
std::string HorrorApp::launch_game() {
    if (bridge().connected()) return "The game is already connected.";
    return game().launch(bridge().port(), bridge().token());
}

// Returns an empty string on success and otherwise the text to show. It needs only the link, while
// set_level also needs a run in progress.
Awaitable<std::string> HorrorApp::new_run() {
    if (!bridge().connected()) co_return "The game is not running. Click Launch game first.";
    const Json ack = co_await bridge().command("new_run");
    // The comparison with true makes a missing "ok", or one of another type, count as a refusal.
    // The countdown then stays as it was.
    if (json_member(ack, "ok") != true) co_return refusal(ack);
    // A countdown from the old run must not send the new one back, so it is dropped once the game
    // has agreed. The save that follows keeps a restart from loading it again.
    set_reset(std::nullopt);
    save_run_logged();
    logger.warning("NEW RUN started: LEVEL 1 / %d", LEVELS);
    co_return "";
}

Awaitable<std::string> HorrorApp::set_level(int level) {
    if (!game_ready()) co_return "Start a run in the game first.";
    // Levels outside the range are clamped, not refused: 0 and -3 both become 1, and anything
    // above LEVELS becomes LEVELS. The log line below shows the clamped number.
    const int n = std::max(1, std::min(LEVELS, level));
    // Built before the co_await: GCC 12 cannot take a braced list inside one.
    link::Fields fields{{"n", n}};
    const Json ack = co_await bridge().command("goto", std::move(fields));
    if (json_member(ack, "ok") != true) co_return refusal(ack);
    logger.info("Moved to level %d by the streamer", n);
    co_return "";
}

// Builds the snapshot without a co_await, so on the controller loop all its values belong to one
// moment. Missing or odd state values turn into defaults instead of errors.
Json HorrorApp::summary() const {
    const Json& raw = bridge().state();
    const Json st = raw.is_object() ? raw : Json::object();
    const bool connected = bridge().connected();
    Json out = Json::object();
    out["connected"] = connected;
    const Json& phase = json_member(st, "phase");
    // Without a phase, an empty text means the link is up but the game has not told its phase, and
    // "not running" means there is no link.
    if (phase.is_null())
        out["phase"] = connected ? "" : "not running";
    else
        out["phase"] = phase.is_string() ? phase.get<std::string>() : py::str(to_py(phase));
    out["level"] = int_of(json_member(st, "level"));
    out["levels"] = LEVELS;
    const Json& name = json_member(st, "levelName");
    out["level_name"] = name.is_string() ? name.get<std::string>() : std::string();
    out["best"] = int_of(json_member(st, "best"));
    out["completed"] = py_truthy(json_member(st, "completed"));
    out["falls"] = int_of(json_member(st, "falls"));
    out["deaths"] = int_of(json_member(st, "deaths"));
    // Passed on exactly as the game sent it, without int_of, so a reader must be ready for null or
    // a fraction.
    out["survival_s"] = json_member(st, "value");
    out["game_version"] = bridge().game_version();
    // A linked game counts as running even when the game object does not report it as running.
    out["game_running"] = game().running() || connected;
    const auto exe = game().exe();
    out["game_exe"] = exe ? exe->string() : std::string();
    out["port"] = bridge().port();
    out["link_error"] = bridge().last_error();
    if (reset_) {
        // A null "hold" means the seconds are running down; a text is the reason they stand still.
        const auto hold = counting();
        out["reset"] = Json{{"remaining", reset_->remaining}, {"total", reset_->total},
                            {"viewer", reset_->viewer},       {"gift", reset_->gift},
                            {"test", reset_->test},           {"hold", hold ? Json(*hold) : Json()}};
    } else {
        out["reset"] = nullptr;
    }
    Json notes = Json::array();
    // Each note is a plain array read by position: id, text, colour, wall-clock time. Changing the
    // order breaks whoever reads the snapshot.
    for (const Note& n : notes_) notes.push_back(Json::array({n.id, n.text, n.color, n.time}));
    out["notes"] = std::move(notes);
    const Json& settings = json_member(cfg(), "horror");
    out["settings"] = settings.is_object() ? settings : Json::object();
    out["save_gift"] = save_gift_info();
    return out;
}

// The first reason that holds wins. game_ready already includes the link, so the connection check
// before it only serves to give the more exact reason.
std::optional<std::string> HorrorApp::spawn_block_reason() const {
    if (paused_) return "paused";
    if (!bridge().connected()) return "game not running";
    if (!game_ready()) return "game in its menu";
    return std::nullopt;
}

// The boss flag makes no difference here. Unlike spawn_block_reason, a missing game is named
// before a pause, as resuming gifts alone would not make a test work.
std::optional<std::string> HorrorApp::test_block_reason(bool) const {
    if (!bridge().connected()) return "Murkfall is not running. Click Launch game on the Dashboard first.";
    if (!game_ready()) return "The game shows its main menu. Click Play (or New Run) in the game first.";
    if (paused_) return "Gifts are paused. Click 'Resume gifts' first.";
    return std::nullopt;
}

std::string HorrorApp::status_line() const {
    const Json& raw = bridge().state();
    const Json st = raw.is_object() ? raw : Json::object();
    std::string line = "HORROR TikTok: " + tiktok_status();
    line += " | game: ";
    line += bridge().connected() ? "connected" : "not running";
    line += " ";
    const Json& phase = json_member(st, "phase");
    if (!phase.is_null()) line += phase.is_string() ? phase.get<std::string>() : py::str(to_py(phase));
    line += " | ";
    line += paused_ ? "PAUSED" : "running";
    line += " | LEVEL ";
    const Json& level = json_member(st, "level");
    line += st.contains("level") ? py::str(to_py(level)) : std::string("-");
    line += "/" + std::to_string(LEVELS);
    if (py_truthy(json_member(st, "completed"))) line += " COMPLETED";
    // counting() answers "none" when no countdown exists, so it is asked only when there is one to
    // hold.
    line += " | " + reset_status(reset_ ? std::optional<double>(reset_->remaining) : std::nullopt,
                                 reset_ ? counting() : std::nullopt);
    line += " | queue " + std::to_string(gifts_.give_jobs.size());
    return line;
}

// The order matters: the loops end first, so nothing they do can change the queue or the countdown
// after the saves, and the link closes last.
Awaitable<void> HorrorApp::shutdown(bool) {
    stop_.set();
    task_group_.cancel();
    try {
        co_await task_group_.join();
    } catch (const std::exception& e) {
        // Cancellation is the expected end after the cancel above, so only other errors are
        // logged.
        if (!is_cancellation(e))
            logger.error("A loop ended with an error at shut-down: %s", std::string(e.what()));
    }
    // Each save has its own try block, so a failed queue write stops neither the run file nor the
    // closing of the link.
    try {
        gifts_.save();
    } catch (const std::exception& e) {
        logger.error("Could not save the gift queue: %s", std::string(e.what()));
    }
    try {
        // Calls save_run itself, because save_run_logged may hold back a message repeated within a
        // minute and this last failure has to reach the log.
        save_run();
    } catch (const std::exception& e) {
        logger.error("Could not save %s: %s", run_file_.string(), std::string(e.what()));
    }
    // The game is not stopped and gets no command: only its link connection closes.
    co_await bridge().stop();
}

}  // namespace ostrel::horror
