/*
 * Runs the horror mode: keeps the SAVE ME countdown, follows the game over its link and delivers
 * queued gifts while a run is on. The constructor restores a countdown from the run file and hooks
 * the bridge's callbacks; start() then opens the bridge and spawns the loops. Link events change
 * the countdown and the game status between loop passes, and a wake from the link cuts the
 * delivery loop's wait short. The countdown is held in one optional, which goes back to the run
 * file about once a second while it is set and again when a victory ends it.
 */
#include "ostrel/horror/app.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/horror.hpp"
#include "ostrel/config/modes/modes_common.hpp"
#include "ostrel/horror/horror_log.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::horror {

namespace {

// The longest job_loop sleeps without a wake, and so also the pause between retries of a failed
// queue write.
constexpr double JOB_WAIT_S = 0.5;
constexpr double TICK_S = 0.25;

// The gateway holds on to the bridge it is given, so the bridge has to exist first. A bridge
// handed in is used as it is; the configured port is read only when there is none.
detail::LinkParts make_parts(const Json& cfg, std::unique_ptr<link::GameBridge> bridge, Clock& clock) {
    detail::LinkParts parts;
    parts.bridge = bridge
                       ? std::move(bridge)
                       : std::make_unique<link::GameBridge>(
                             modes_common::bridge_port(cfg, "horror", link::DEFAULT_PORT), "", true, clock);
    parts.gateway = std::make_unique<GameLinkMC>(*parts.bridge, clock);
    return parts;
}

// Refusing NaN and infinity here keeps them out of the clamping in _load_reset and the integer
// cast in level().
bool finite_number(const Json& v) {
    return v.is_number() && !v.is_boolean() && std::isfinite(v.get<double>());
}

}  // namespace

Json reset_to_json(const Reset& r) {
    return Json{{"viewer", r.viewer}, {"gift", r.gift},           {"test", r.test},
                {"total", r.total},   {"remaining", r.remaining}, {"started", r.started}};
}

// The order of the bases matters: App is handed the gateway that LinkParts has just built.
// Likewise game_ reads own_game_, and run_file_ asks gifts(), which needs a constructed App. A
// game passed in stays the caller's; otherwise own_game_ owns one.
HorrorApp::HorrorApp(Executor loop, Json& cfg, std::filesystem::path state_dir, bool live, HorrorGame* game,
                     std::unique_ptr<link::GameBridge> bridge, Clock& clock)
    : detail::LinkParts(make_parts(cfg, std::move(bridge), clock)),
      App(std::move(loop), cfg, *LinkParts::gateway, std::move(state_dir), live, false, clock),
      own_game_(game ? nullptr : std::make_unique<HorrorGame>(cfg)),
      game_(game ? game : own_game_.get()),
      run_file_(gifts().state_dir / "horror_run.json") {
    reset_ = _load_reset();
    // A restored countdown counts as a new one, just as in set_reset.
    if (reset_) ++reset_serial_;
    LinkParts::bridge->on_connect = [this](bool up) { _on_connect(up); };
    LinkParts::bridge->on_event = [this](const Json& ev) { _on_event(ev); };
}

// Both callbacks capture this, and the bridge sits in a base that is destroyed after this class's
// own members. Unhooking them here keeps a late event from reaching members that are already gone.
HorrorApp::~HorrorApp() {
    LinkParts::bridge->on_connect = nullptr;
    LinkParts::bridge->on_event = nullptr;
}

const Json& HorrorApp::hz() const { return cfg().at("horror"); }

// A fraction that json_whole does not take is cut toward zero, so 3.7 gives level 3; a value that
// is no finite number gives 0.
std::int64_t HorrorApp::level() const {
    const Json& v = json_member(bridge().state(), "level");
    if (auto whole = json_whole(v)) return *whole;
    if (finite_number(v)) return static_cast<std::int64_t>(v.get<double>());
    return 0;
}

// --- the run file ------------------------------------------------------------------------------------

namespace {

// Why the saved countdown `r` does not fit the record; empty when it does.
std::string unfit(const Json& r) {
    // The order of the checks counts: r is const, and operator[] on a const Json is undefined for
    // a missing key, so presence is settled before any type is looked at.
    if (!r.is_object()) return "the countdown is not a JSON object";
    static const std::set<std::string> FIELDS{"viewer", "gift", "test", "total", "remaining", "started"};
    for (const auto& [key, value] : r.items())
        if (!FIELDS.contains(key)) return "the countdown has the unknown member " + py::repr(key);
    for (const char* key : {"viewer", "gift", "test", "total", "remaining"})
        if (!r.contains(key)) return "the countdown lacks " + py::repr(std::string(key));
    for (const char* key : {"viewer", "gift"})
        if (!r[key].is_string()) return "the countdown's " + py::repr(std::string(key)) + " is not a text";
    if (!r["test"].is_boolean()) return "the countdown's 'test' is not true or false";
    // "started" may be missing, and _load_reset then fills in the current time; when present it
    // must be a number like the others.
    for (const char* key : {"total", "remaining", "started"})
        if (r.contains(key) && !finite_number(r[key]))
            return "the countdown's " + py::repr(std::string(key)) + " is not a number";
    return {};
}

}  // namespace

std::optional<Reset> HorrorApp::_load_reset() {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a dangling link is not mistaken for a missing
    // file and goes on to the read below.
    if (std::filesystem::symlink_status(run_file_, ec).type() == std::filesystem::file_type::not_found)
        return std::nullopt;
    std::string why;
    Json r;
    try {
        const Json doc = parse_json(read_own_text(run_file_, TEXT_FILE_MB));  // never through a link
        if (!doc.is_object()) {
            why = "the file does not hold a JSON object";
        } else {
            r = json_member(doc, "reset");
            // Missing, or false by Python's rule (null, "", {}, [], 0, false): no countdown ran.
            if (!py_truthy(r)) return std::nullopt;
            why = unfit(r);
        }
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!why.empty()) {
        // A viewer's paid countdown may be in those bytes: they go aside before a save replaces them.
        run_aside_.set_aside(logger, run_file_, why, "without a SAVE ME countdown",
                             " and the run is not saved until it can be");
        return std::nullopt;
    }
    Reset out;
    out.viewer = r["viewer"].get<std::string>();
    out.gift = r["gift"].get<std::string>();
    out.test = r["test"].get<bool>();
    // The total is fixed first because it is the upper bound for the remaining time, and
    // std::clamp needs a bound not below 0. With total 60, a remaining 75 becomes 60 and -5
    // becomes 0; a total of -20 makes both 0.
    out.total = std::max(0.0, r["total"].get<double>());
    out.remaining = std::clamp(r["remaining"].get<double>(), 0.0, out.total);
    out.started = r.contains("started") ? r["started"].get<double>() : App::clock().wall();
    return out;
}

// Throws when the write fails. Callers that must not be interrupted use save_run_logged;
// horror_loop catches the error itself.
void HorrorApp::save_run() {
    Json doc = Json::object();
    // The null written without a countdown is falsy, so _load_reset reads it back as none rather
    // than as a damaged file.
    doc["reset"] = reset_ ? reset_to_json(*reset_) : Json(nullptr);
    const Json& state = bridge().state();
    doc["last_state"] = state.is_object() ? state : Json::object();
    run_aside_.before_write(logger);
    write_atomic(run_file_, dump_line(doc));
}

// A success resets the error throttle, so the next failure is reported afresh.
void HorrorApp::save_run_logged() {
    try {
        save_run();
        run_save_errors_.reset();
    } catch (const std::exception& e) {
        if (run_save_errors_.due(e.what(), App::clock().monotonic()))
            logger.error("Could not save %s: %s", run_file_.string(), std::string(e.what()));
    }
}

// The serial rises for each countdown put in place and stays when one is cleared.
void HorrorApp::set_reset(std::optional<Reset> r) {
    if (r) ++reset_serial_;
    reset_ = std::move(r);
}

// --- start, callbacks, readiness, notes -----------------------------------------------------------------

Awaitable<void> HorrorApp::start() {
    co_await bridge().start();
    tasks_.push_back(task_group_.spawn(job_loop(), "job_loop"));
    tasks_.push_back(task_group_.spawn(status_loop(), "status_loop"));
    tasks_.push_back(task_group_.spawn(horror_loop(), "horror_loop"));
    if (py_truthy(json_member(hz(), "auto_launch"))) {
        // A game that cannot be launched is no failed start: Launch, New Run and the countdown's
        // cancel stay at hand.
        std::string why;
        try {
            why = launch_game();
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (!why.empty()) logger.warning("Auto-start of the game: %s", why);
    }
}

// Only "starting" moves on to "running"; a reconnect in another status leaves it alone.
void HorrorApp::_on_connect(bool up) {
    wake_jobs();
    if (up && game().status() == "starting") game().set_status("running");
}

void HorrorApp::_on_event(const Json& ev) {
    const Json& msg = json_member(ev, "msg");
    if (!msg.is_string()) return;
    const std::string& what = msg.get_ref<const std::string&>();
    if (what == "victory") {
        ++victories_;
        logger.warning("VICTORY! All %d levels of %s completed", LEVELS, std::string(GAME_NAME));
        if (reset_) {
            // Logged before the reset is cleared, since the line still reads the viewer from it.
            logger.warning("The SAVE ME countdown (RESET by %s) ends with the victory", reset_->viewer);
            set_reset(std::nullopt);
            // A failed write must not end the game's link: the next save writes the file.
            save_run_logged();
        }
    } else if (what == "level_complete") {
        logger.info("Level %s completed", py::str(to_py(json_member(ev, "level"))));
    }
}

bool HorrorApp::game_ready() const { return bridge().connected() && in_run(bridge().state()); }

void HorrorApp::note(std::string text, std::string color) {
    // Ids keep rising while old notes drop off the front, so an id is not reused for a later note.
    notes_.push_back(Note{++note_id_, std::move(text), std::move(color), App::clock().wall()});
    while (notes_.size() > NOTES) notes_.pop_front();
}

// --- loops ---------------------------------------------------------------------------------------------

Awaitable<void> HorrorApp::job_loop() {
    while (!stop_.is_set()) {
        co_await wake_jobs_->wait_for(clock_, JOB_WAIT_S);
        // Cleared before the queue is worked: a wake arriving during delivery stays set and ends
        // the next wait at once. Clearing afterwards would lose it, and the job would sit until
        // the timeout.
        wake_jobs_->clear();
        // A queue write that failed is retried at every pass, delivering or not: until it is
        // written, a crash would restore a delivered job.
        if (paused_ || !game_ready()) {
            flush_pending_save();
            continue;
        }
        try {
            co_await run_give_jobs();
            delivery_errors_.reset();
        } catch (const std::exception& e) {
            // A cancellation has to pass through, or the loop would swallow it and carry on.
            if (is_cancellation(e)) throw;
            // Delivery must not end for the rest of the run: the jobs stay queued.
            if (delivery_errors_.due(e.what(), clock_.monotonic()))
                logger.error("Gift delivery failed (gifts stay queued): %s", std::string(e.what()));
        }
        flush_pending_save();
    }
}

Awaitable<void> HorrorApp::horror_loop() {
    double last = clock_.monotonic();
    std::int64_t n = 0;
    while (!stop_.is_set()) {
        co_await clock_.sleep(TICK_S);
        const double now = clock_.monotonic();
        const double dt = now - last;
        // Moved on before the tick runs, so time spent inside tick_reset falls into the next dt. A
        // pass that wakes after 0.4 s charges 0.4 s, not the nominal 0.25.
        last = now;
        ++n;
        try {
            co_await tick_reset(dt);
            // Four ticks of 0.25 s make roughly one save a second, so a crash loses about that
            // much of the countdown's progress. A tick that throws skips its save.
            if (n % 4 == 0 && reset_) {
                save_run();
                tick_errors_.reset();  // a failing write is told again only once it worked
            }
        } catch (const link::GameLinkError&) {
        } catch (const link::GameLinkTimeout&) {
        } catch (const std::exception& e) {
            if (is_cancellation(e)) throw;
            if (tick_errors_.due(e.what(), clock_.monotonic()))
                logger.error("SAVE ME countdown: %s", std::string(e.what()));
        }
    }
}

}  // namespace ostrel::horror
