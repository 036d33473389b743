/*
 * Turns the Playrooms page's presses into jobs and posts for the running controller. Actions that
 * need it check _pr_app() first, then ask or validate, and only then start work; results come back
 * through handlers that stay quiet on an empty text. pr_launch() is the exception, as it waits for
 * its answer on the GUI thread. The ball-notifications window is reached through the host and
 * needs no controller, while a restyle also posts the style to the game when the controller is
 * there.
 */
#include "ostrel/qtui/actions/playrooms_actions.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/ops/playrooms.hpp"
#include "ostrel/qtui/actions/action_texts.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/paths.hpp"

namespace ostrel::qtui::actions {

namespace {

// One row per dashboard test, looked up by `kind` in pr_test().
struct TestKind {
    std::string_view kind;
    // Names both the entry under "actions" in the configuration and the action handed to the test
    // gift.
    std::string_view action;
    std::string_view label;
    bool ball_count;  // the test carries 500 balls whatever the configured count
};

constexpr std::array<TestKind, 5> TEST_KINDS{{
    {"add", "pr_add_balls", "ADD BALLS 500", true},
    {"remove", "pr_remove_balls", "REMOVE BALLS 500", true},
    {"reset", "pr_reset", "RESET", false},
    {"save", "pr_save", "SAVE RESET", false},
    {"instant", "pr_instant_reset", "INSTANT RESET", false},
}};

// The labels of the two ball tests spell this number out, so the two have to change together.
constexpr int TEST_BALLS = 500;

// A test's answer: a failure or a non-empty text shows in the information dialog `title`.
OnDone<std::string> show_answer(WindowServices& w, std::string title) {
    // Holds the services by reference, so they must outlive the job; the title is moved in because
    // the handler runs after the caller has returned.
    return [&w, title = std::move(title)](JobResult<std::string> r, std::exception_ptr e) {
        if (e)
            w.info(title, error_message(e));
        else if (r && !r->empty())
            w.info(title, *r);
    };
}

}  // namespace

// `ops` is filled by position, so its entries must follow the order of the fields in Ops. Tests
// can replace single entries afterwards.
PlayroomsActions::PlayroomsActions(WindowServices& services, shell::StreamWindowHost host)
    : backups(ROOT() / "backups"),
      ops{ops::playrooms::start_run, ops::playrooms::test_gift, ops::playrooms::notify_preview,
          ops::playrooms::install_mod, ops::playrooms::set_mod_enabled},
      w_(services),
      host_(host) {}

bool PlayroomsActions::_pr_app() const {
    const std::optional<ControllerInfo> c = w_.controller_info();
    // Compares the mode's id, so a controller running another mode counts as absent.
    return c && c->mode == "playrooms";
}

std::string PlayroomsActions::pr_launch() {
    if (!_pr_app()) return engine_absent_text(w_.snapshot());
    try {
        // Blocks the GUI thread for at most launch_wait_s; running out of time arrives as an
        // exception and is turned into text below.
        return w_.wait(w_.call(ops::playrooms::launch_game()), launch_wait_s);
    } catch (...) {
        // A late or failed launch is an answer like any other for the dashboard's line; the launch
        // may still go on on the loop.
        return error_message(std::current_exception());
    }
}

void PlayroomsActions::pr_start_run(bool fresh) {
    if (!engine_here(w_, _pr_app(), fresh ? "Start New Run" : "Continue run")) return;
    // The controller can be running while the game is not connected; a run can't be started or
    // continued until it is.
    if (!SnapView(w_.snapshot()).truthy("playrooms/connected")) {
        w_.info("Playrooms", "Playrooms is not running yet. Click Launch game first.");
        return;
    }
    if (fresh) {
        // A missing setting counts as on, so only a stored value that is falsy, such as false,
        // gives the "off (Cozy)" wording.
        const Json* monsters = SnapView(w_.config()).find("playrooms/monsters");
        const std::string wording =
            !monsters || py_truthy(*monsters) ? "on (they can't end the run)" : "off (Cozy)";
        if (!w_.confirm(
                "Start New Run",
                "Start a new Playrooms Velmora run in Slot 3? The current Slot 3 run ends (balls, pits "
                "and money start over). Your own saves in slots 1 and 2 are not touched.\n\nMonsters: " +
                    wording + ".",
                "Start New Run"))
            return;
    }
    // A new and a continued run share one key, so the two can't be under way together.
    w_.jobs().bg_err("pr-run", ops.start_run(fresh), "Playrooms Velmora");
}

void PlayroomsActions::pr_cancel_reset() {
    if (!engine_here(w_, _pr_app(), "Cancel reset")) return;
    if (!w_.confirm("Cancel reset", "Cancel the running SAVE ME countdown (the run stays as it is)?",
                    "Cancel reset"))
        return;
    w_.post(ops::playrooms::cancel_reset());
}

void PlayroomsActions::pr_test(const std::string& kind) {
    if (!engine_here(w_, _pr_app(), "Test")) return;
    const TestKind* test = nullptr;
    for (const TestKind& k : TEST_KINDS)
        if (k.kind == kind) test = &k;
    // An unknown kind ends here without a message.
    if (!test) return;
    // A copy: the test's ball count must never reach the configuration.
    const std::string action(test->action);
    Json settings = json_member(json_member(*w_.config(), "actions"), action);
    // An action with no stored settings, or with something other than an object there, is tested
    // with an empty object, so the assignment of "n" below always has an object to write to.
    if (!settings.is_object()) settings = Json::object();
    // With "add" and a configured n of 20 the test gift carries 500, while the configuration keeps
    // 20.
    if (test->ball_count) settings["n"] = TEST_BALLS;
    // Each press gets a key of its own ("pr-test-1", "pr-test-2"), so quick presses run side by
    // side and none is turned away as busy. The follow test draws from the same counter, which
    // keeps the keys distinct between them.
    const std::string key = "pr-test-" + std::to_string(++_pr_test_n);
    w_.jobs().run_bg<std::string>(key, ops.test_gift(std::string(test->label), action, settings),
                                  show_answer(w_, "Test"), 10.0);
}

void PlayroomsActions::pr_test_follow() {
    if (!engine_here(w_, _pr_app(), "Test follow")) return;
    const Json& follow = json_member(*w_.config(), "follow");
    const Json& action = json_member(follow, "action");
    // The follow test takes no settings from here, so it is the stored action that has to be
    // present, hence the hint to save first.
    if (!py_truthy(action)) {
        w_.info("Test follow", "Choose what a follow does and click Save first.");
        return;
    }
    const std::string key = "pr-test-" + std::to_string(++_pr_test_n);
    w_.jobs().run_bg<std::string>(key, ops::playrooms::follow_test(), show_answer(w_, "Test follow"), 10.0);
}

shell::StreamWindow* PlayroomsActions::notes_window() {
    const Json& summary = json_member(*w_.snapshot(), "playrooms");
    return shell::open_stream_window(host_.overlays, host_.factory, shell::BALL_NOTES, host_.owner, w_,
                                     summary.is_object() ? summary : Json::object(), host_.area());
}

void PlayroomsActions::pr_notes_window() {
    const Json& summary = json_member(*w_.snapshot(), "playrooms");
    shell::toggle_stream_window(host_.overlays, host_.factory, shell::BALL_NOTES, host_.owner, w_,
                                summary.is_object() ? summary : Json::object(), host_.area());
}

void PlayroomsActions::pr_notes_preview(const std::string& text, const std::string& color) {
    // The cast gives null both for a missing window and for one that can't take notes; either way
    // the preview is dropped.
    if (auto* notes = dynamic_cast<shell::NotesPush*>(notes_window())) notes->push(text, color);
}

void PlayroomsActions::pr_notes_restyle() {
    // Looks the window up without making one, so a change of style never opens it.
    if (auto* win =
            dynamic_cast<shell::Restylable*>(shell::find_stream_window(host_.overlays, shell::BALL_NOTES)))
        win->restyle();
    if (_pr_app()) w_.post(ops::playrooms::push_notify_style());
}

void PlayroomsActions::pr_game_preview(const std::string& text, bool add) {
    if (!engine_here(w_, _pr_app(), "Preview")) return;
    // Previews count separately from tests and use their own key prefix.
    const std::string key = "pr-prev-" + std::to_string(++_pr_prev_n);
    w_.jobs().run_bg<std::string>(key, ops.notify_preview(text, add), show_answer(w_, "Preview"), 10.0);
}

void PlayroomsActions::pr_refresh_game() {
    // Also called by the mod's handlers after a change, where a missing controller is normal and
    // must not raise a dialog.
    if (_pr_app()) w_.post(ops::playrooms::refresh_game());
}

}  // namespace ostrel::qtui::actions
