/*
 * Runs the horror mode's actions from the GUI thread: each method looks the controller up first,
 * asks the streamer where a run or countdown could be lost, then hands an op to the services. The
 * launch alone waits for its answer; the new run and the level jump are keyed background jobs, and
 * the cancel is posted. Nothing about the run is kept here, as level and connection are read from
 * the snapshot at the press.
 */
#include "ostrel/qtui/actions/horror_actions.hpp"

#include <nlohmann/json.hpp>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/modes/horror.hpp"
#include "ostrel/ops/horror.hpp"
#include "ostrel/qtui/actions/action_texts.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"

namespace ostrel::qtui::actions {

HorrorActions::HorrorActions(WindowServices& services) : set_level_op(ops::horror::set_level), w_(services) {}

bool HorrorActions::_hz_app() const {
    const std::optional<ControllerInfo> c = w_.controller_info();
    return c && c->mode == "horror";
}

// The wait holds the calling thread for up to launch_wait_s. A time-out and a failure both arrive
// as exceptions and are turned into the returned text.
std::string HorrorActions::hz_launch() {
    if (!_hz_app()) return engine_absent_text(w_.snapshot());
    try {
        return w_.wait(w_.call(ops::horror::launch_game()), launch_wait_s);
    } catch (...) {
        // A late or failed launch is an answer like any other for the dashboard's line; the launch
        // may still go on on the loop.
        return error_message(std::current_exception());
    }
}

namespace {

constexpr const char* NEW_RUN_TITLE = "Start New Run";
constexpr const char* GOTO_TITLE = "Go to level";
constexpr const char* CANCEL_RESET_TITLE = "Cancel reset";

}  // namespace

void HorrorActions::hz_new_run() {
    if (!engine_here(w_, _hz_app(), NEW_RUN_TITLE)) return;
    SnapView snap(w_.snapshot());
    // A snapshot without a level gives 0, which the next test treats as unknown. Level 3 asks,
    // level 1 does not, and 0 asks only while the game is connected.
    const int level = static_cast<int>(snap.number("horror/level", 0.0));
    // Level 1 has nothing to lose; with no level reported, only a connected game may be mid-run.
    const bool ask = level > 1 || (level <= 0 && snap.truthy("horror/connected"));
    if (ask && !w_.confirm(NEW_RUN_TITLE,
                           "Start a new run at Level 1? The current run (Level " + std::to_string(level) +
                               ") ends. Gifts, sounds and settings stay.",
                           NEW_RUN_TITLE))
        return;
    w_.jobs().bg_err("hz-run", ops::horror::new_run(), NEW_RUN_TITLE);
}

// The engine is checked before the text, so without a horror controller even a valid level gets
// the reason why nothing runs.
void HorrorActions::hz_goto(const std::string& text) {
    const int levels = horror::LEVELS;
    if (!engine_here(w_, _hz_app(), GOTO_TITLE)) return;
    const std::optional<int> level = parse_whole(text);
    if (!level || *level < 1 || *level > levels) {
        w_.info(GOTO_TITLE, "Enter a level from 1 to " + std::to_string(levels) + ".");
        return;
    }
    w_.jobs().bg_err("hz-level", set_level_op(*level), GOTO_TITLE);
}

void HorrorActions::hz_cancel_reset() {
    if (!engine_here(w_, _hz_app(), CANCEL_RESET_TITLE)) return;
    if (!w_.confirm(CANCEL_RESET_TITLE, "Cancel the running SAVE ME countdown (the level stays as it is)?",
                    CANCEL_RESET_TITLE))
        return;
    w_.post(ops::horror::cancel_reset());
}

}  // namespace ostrel::qtui::actions
