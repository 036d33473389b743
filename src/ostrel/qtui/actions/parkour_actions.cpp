/*
 * Carries out the parkour page's presses on the GUI thread by handing jobs to the window's job
 * runner. Whatever needs the engine asks _pk_app() first; what happens without it depends on the
 * caller: a dialog, the celebration test's callback, or nothing. Questions and range checks come
 * before the job starts, and answers return later through handlers, where an empty text means
 * success. The stream window functions need no engine and work from the last snapshot and the host
 * handed in at construction.
 */
#include "ostrel/qtui/actions/parkour_actions.hpp"

#include <exception>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/ops/parkour.hpp"
#include "ostrel/qtui/actions/action_texts.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::actions {

namespace {

constexpr const char* UNSTUCK_TITLE = "Emergency Unstuck";
// Serves as dialog title and also as the label of the confirming button.
constexpr const char* RUN_TITLE = "Start New Run";
constexpr const char* LEVEL_TITLE = "Go to level";

std::string no_answer(const std::exception_ptr& e) {
    return "No answer from the Parkour server (" + error_message(e) + ").";
}

}  // namespace

std::optional<int> parse_level(std::string_view text) {
    // The empty result is tested before the range, so text that is no number never gets
    // dereferenced. "0" and "101" parse but fall outside 1 to 100 and give none as well.
    const std::optional<int> v = parse_whole(text);
    if (!v || *v < 1 || *v > ParkourActions::MAX_LEVEL) return std::nullopt;
    return v;
}

// Only a reference to the services is kept, and running jobs hold a pointer to them, so they have
// to outlive this object and its jobs.
ParkourActions::ParkourActions(WindowServices& services, shell::StreamWindowHost host)
    : w_(services), host_(host) {}

bool ParkourActions::_pk_app() const {
    const std::optional<ControllerInfo> c = w_.controller_info();
    // No controller at all counts the same as one without parkour.
    return c && c->parkour;
}

void ParkourActions::pk_new_run() {
    if (!engine_here(w_, _pk_app(), RUN_TITLE)) return;
    // A snapshot without a level reads as 0, which is not past level 1, so the run starts without
    // a question; at level 7 the question names Level 7.
    const int level = static_cast<int>(SnapView(w_.snapshot()).number("parkour/level", 0.0));
    if (level > 1 && !w_.confirm(RUN_TITLE,
                                 "Start a new run at Level 1? The current run (Level " +
                                     std::to_string(level) + ") ends. Gifts, sounds and settings stay.",
                                 RUN_TITLE))
        return;
    // The run's start shows in Minecraft and in the Activity log; the streamer who pressed here is
    // told here, also when the level shown does not change (a run at Level 1 started again).
    WindowServices* w = &w_;
    // The handler captures the services and not this object, which it has no need of. The result
    // tells whether the job was accepted under its key.
    const bool started = w_.jobs().run_bg<std::string>(
        "pk-run", ops::parkour::new_run(),
        [w](JobResult<std::string> answer, std::exception_ptr e) {
            // Three outcomes: an exception, a refusal given as text, and an empty answer, which
            // alone means the run started.
            if (e)
                w->error(RUN_TITLE, error_message(e));
            else if (answer && !answer->empty())
                w->error(RUN_TITLE, *answer);
            else
                w->info(RUN_TITLE, "A new run started at Level 1.");
        },
        RUN_TIMEOUT_S);
    // A refused start means an earlier "pk-run" job still holds the key; its own handler will
    // report the result.
    if (!started) w_.info(RUN_TITLE, "The new run is still being started\u2026");
}

void ParkourActions::pk_goto(const std::string& text) {
    if (!engine_here(w_, _pk_app(), LEVEL_TITLE)) return;
    const std::optional<int> level = parse_level(text);
    if (!level) {
        // The limit is written out in this text, so a change of MAX_LEVEL has to be made here too.
        w_.info(LEVEL_TITLE, "Enter a level from 1 to 100.");
        return;
    }
    w_.jobs().bg_err("pk-level", ops::parkour::set_level(*level), LEVEL_TITLE, RUN_TIMEOUT_S);
}

void ParkourActions::pk_unstuck(const std::string& source) {
    // Any source other than "shortcut" is treated like the button and may open dialogs.
    const bool shortcut = source == "shortcut";
    if (!_pk_app()) {
        // The shortcut is pressed while the game has the screen: nothing opens over it.
        if (!shortcut) w_.info(UNSTUCK_TITLE, engine_absent_text(w_.snapshot()));
        return;
    }
    WindowServices* w = &w_;
    auto on_done = [w, shortcut](JobResult<std::string> answer, std::exception_ptr e) {
        // An exception wins over the answer; a missing answer becomes "" and stays as quiet as a
        // success.
        const std::string text = e ? no_answer(e) : answer.value_or("");
        // Success was logged by the controller and shows in the activity log.
        if (text.empty()) return;
        if (shortcut)
            gui_log().info("Emergency Unstuck shortcut: %s", text);
        else
            w->info(UNSTUCK_TITLE, text);
    };
    // A press while the job runs is ignored without a sign.
    w_.jobs().run_bg<std::string>("pk-unstuck", ops::parkour::unstuck(source), std::move(on_done),
                                  UNSTUCK_TIMEOUT_S);
}

void ParkourActions::pk_safety_changed() {
    if (_pk_app()) w_.post(ops::parkour::push_safety());
}

void ParkourActions::pk_victory_changed() {
    if (_pk_app()) w_.post(ops::parkour::push_victory());
}

void ParkourActions::pk_test_celebration(std::function<void(const std::string&)> done) {
    // Each path calls `done` once: here without an engine, in the handler after the job, or below
    // when the job was not accepted.
    if (!_pk_app()) {
        done(engine_absent_text(w_.snapshot()));
        return;
    }
    // `done` is captured by copy, so the original is still usable for the busy answer after the
    // handler has been moved away.
    auto on_done = [done](JobResult<std::string> answer, std::exception_ptr e) {
        done(e ? no_answer(e) : answer.value_or(""));
    };
    if (!w_.jobs().run_bg<std::string>("pk-celebration", ops::parkour::test_celebration(), std::move(on_done),
                                       CELEBRATION_TIMEOUT_S))
        done("The celebration test is still running\u2026");
}

void ParkourActions::pk_cancel_reset() {
    if (!engine_here(w_, _pk_app(), "Cancel reset")) return;
    if (!w_.confirm("Cancel reset",
                    "Cancel the running SAVE ME countdown (and any the level stays as it is)?",
                    "Cancel reset"))
        return;
    w_.post(ops::parkour::cancel_reset());
}

void ParkourActions::pk_overlay(const std::string& kind) {
    // One SAVE ME window serves Parkour, Dropper, the horror mode and Playrooms.
    Json summary = Json::object();
    const SnapView snap(w_.snapshot());
    // The order decides: the first section that is a non-empty object feeds the window. With none
    // of them the window gets an empty object.
    for (const char* key : {"parkour", "horror", "playrooms"}) {
        const Json* s = snap.find(key);
        if (s && s->is_object() && !s->empty()) {
            summary = *s;
            break;
        }
    }
    shell::toggle_stream_window(host_.overlays, host_.factory, kind, host_.owner, w_, summary, host_.area());
}

void ParkourActions::pk_overlay_restyle() { shell::repaint_stream_windows(host_.overlays); }

}  // namespace ostrel::qtui::actions
