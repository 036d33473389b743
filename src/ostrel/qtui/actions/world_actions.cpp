/*
 * Runs the two world changes from the GUI thread: a quick switch to a world that is already
 * prepared, and a full replacement of the current one. The switch is judged from the last
 * snapshot, posted to the loop and not waited for. The replacement goes through bounded waits
 * (check, question, pause), starts a worker, then polls its shared outcome with a re-armed timer
 * until finish can do the wrap-up. The resetting flag and the outcome pointer together keep a
 * second replacement out, and the pause value read before the reset is carried through to be
 * restored at the end.
 */
#include "ostrel/qtui/actions/world_actions.hpp"

#include <QObject>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "ostrel/ops/worlds.hpp"
#include "ostrel/qtui/actions/action_texts.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::actions {

namespace {

// Returns null for a missing key and also when obj is not an object, so callers can probe a
// partial snapshot without checking its shape. The pointer aims into obj and is valid only while
// that document lives.
const Json* field(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

bool truthy_field(const Json& obj, const char* key) {
    const Json* v = field(obj, key);
    return v && py_truthy(*v);
}

// A missing or non-numeric value counts as 0: "ready": "3" as a string reads as no world ready,
// while 3 reads as 3.0.
double number_field(const Json& obj, const char* key) {
    const Json* v = field(obj, key);
    return v && v->is_number() ? v->get<double>() : 0.0;
}

constexpr const char* TITLE = "New World";

}  // namespace

WorldActions::WorldActions(QWidget* parent, WindowServices& services, WorldHost host, Options options)
    : parent_(parent),
      services_(services),
      host_(std::move(host)),
      options_(std::move(options)),
      context_(std::make_unique<QObject>()) {
    // The default captures this and reads parent_ at call time, so a parent destroyed meanwhile is
    // passed on as null, not as a stale pointer.
    if (!options_.ask)
        options_.ask = [this](const QString& title, const QString& text,
                              const std::vector<dialogs::Choice>& choices, const QString& tone,
                              const QString& checkbox, bool checked) {
            return dialogs::ask(parent_, title, text, choices, tone, checkbox, checked);
        };
}

WorldActions::~WorldActions() = default;

// Stricter than on_next_world, which looks at neither the player nor the resetting flag: here the
// server must also be online with a player present. For example, ready 1 with no player gives
// false.
bool WorldActions::can_next_world(const Json& s) const {
    const Json* pool = field(s, "pool");
    if (!pool || !py_truthy(*pool)) return false;
    const Json* mc = field(s, "mc");
    if (!mc || !truthy_field(*mc, "online") || !truthy_field(*mc, "player")) return false;
    if (number_field(*pool, "ready") <= 0) return false;
    if (truthy_field(*pool, "switching")) return false;
    return !resetting();
}

void WorldActions::on_next_world(std::optional<std::string> choose) {
    const std::shared_ptr<const Json> snap = services_.snapshot();
    const Json* pool = snap ? field(*snap, "pool") : nullptr;
    // Without the engine the pool's state is unknown: the reason is the start-up's.
    if (!(host_.controller_ready && host_.controller_ready())) {
        services_.info("Next World", engine_absent_text(snap));
        return;
    }
    // The pool is read from the last snapshot; the switch on the loop checks again.
    if (!pool || !py_truthy(*pool)) {
        services_.info("Next World", "The world pool is not running (see world_pool in config.json).");
        return;
    }
    // A switch already under way makes a repeated press do nothing, without a dialog.
    if (truthy_field(*pool, "switching")) return;
    if (number_field(*pool, "ready") <= 0) {
        std::string text = "No fresh world is ready yet.";
        if (number_field(*pool, "generating") != 0)
            text += " A new one is being generated - try again in a few seconds.";
        services_.info("Next World", text);
        return;
    }
    // A pool without a "confirm" entry still asks; only an entry that is present and falsy, such
    // as false, skips the question.
    const Json* confirm = field(*pool, "confirm");
    if ((!confirm || py_truthy(*confirm)) &&
        !services_.confirm(
            "Next World",
            "Move to a brand-new world now?\n\nYour inventory, ender chest, XP and effects are reset. "
            "The world you are in now is deleted afterwards (unless keep_backups is on in "
            "config.json; your original world is never deleted).\nTikTok stays connected; gifts "
            "sent meanwhile are kept.",
            "Next World"))
        return;
    // Turned off before the op is handed over, so a second press cannot queue another switch
    // before a snapshot shows this one.
    if (host_.disable_next) host_.disable_next();
    // Fire and forget: the op logs its answer, the buttons come back through the snapshots.
    Future<std::pair<bool, std::string>> done = services_.call(ops::worlds::next_world(std::move(choose)));
    // The callback captures nothing, so it stays valid even if this object is gone when the answer
    // arrives.
    done.on_ready_with([](Future<std::pair<bool, std::string>> f) {
        if (auto e = f.error()) gui_log().error("Next World: %s", error_message(e));
    });
}

std::pair<std::optional<std::string>, int> WorldActions::new_world_precheck() {
    ops::worlds::NewWorldCheck c =
        services_.wait(services_.call(ops::worlds::check()), options_.check_wait_s);
    return {std::move(c.reason), c.pending};
}

std::pair<bool, bool> WorldActions::ask_new_world(int pending) {
    const std::map<std::string, std::string> props =
        host_.server_props ? host_.server_props() : std::map<std::string, std::string>{};
    const auto level = props.find("level-name");
    // Without a level-name property the question names the world "world".
    const std::string text =
        new_world_question(level == props.end() ? std::string("world") : level->second, pending);
    // Any answer key other than "ok" counts as a refusal. The box starts ticked, so a plain
    // confirmation makes a backup.
    const dialogs::Answer a = options_.ask(TITLE, QString::fromStdString(text),
                                           {{"Cancel", "cancel", false}, {"Create New World", "ok", true}},
                                           "warn", "Back up the current world first (recommended)", true);
    return {a.key == "ok", a.checked};
}

void WorldActions::on_new_world(Confirm confirm) {
    // The outcome is tested as well because the host may supply no resetting flag, in which case
    // resetting() is always false.
    if (resetting() || outcome_) return;
    if (!engine_here(services_, host_.controller_ready && host_.controller_ready(), TITLE)) return;
    std::optional<std::string> reason;
    int pending = 0;
    try {
        std::tie(reason, pending) = new_world_precheck();
    } catch (...) {
        // A check that throws or times out becomes a refusal reason, so an unverified server is
        // never reset.
        reason = "Could not check the server: " + error_message(std::current_exception());
        pending = 0;
    }
    if (reason) {
        services_.error(TITLE, *reason);
        return;
    }
    const auto [go, backup] = confirm ? confirm(pending) : ask_new_world(pending);
    if (!go) return;

    // Set before the wait for the pause, so can_next_world refuses from here on; each path out of
    // the reset has to clear it again.
    set_resetting(true);
    if (host_.reset_status) host_.reset_status->set("");
    auto cell = std::make_shared<ops::worlds::PauseCell>();
    Future<bool> paused;
    try {
        paused = services_.call(ops::worlds::pause(cell));
        // The result is the pause state from before this call: if the controller was already
        // paused, it stays paused after the reset.
        was_paused_ = services_.wait(paused, options_.pause_wait_s);
    } catch (...) {
        // Nothing moved yet. A pause that still runs later is undone once it has run, so the
        // controller's pause stays what it was before.
        const std::string why = error_message(std::current_exception());
        set_resetting(false);
        // The future is invalid when the call itself threw, and then there is no pause to undo.
        // The guard keeps a failing post from swallowing the error dialog below.
        if (paused.valid())
            guarded("New World", [&] { services_.post(ops::worlds::undo_pause(cell, paused)); });
        services_.error(TITLE, "Could not pause the app: " + why);
        return;
    }
    start_reset(backup);
}

void WorldActions::start_reset(bool backup) {
    const ResetStatus status = host_.reset_status ? *host_.reset_status : ResetStatus();
    auto run = options_.run_reset ? options_.run_reset
                                  : ops::worlds::paper_new_world(host_.server ? &host_.server() : nullptr,
                                                                 services_.config(), options_.tune_reset);
    // From here until finish takes it, the outcome is shared between the worker and this object,
    // and reset_running() is true.
    outcome_ = ops::worlds::start_new_world(std::move(run), backup, status);
    schedule_finish();
}

// One shot per look, re-armed by finish only while the worker is still busy, so the polling ends
// by itself.
void WorldActions::schedule_finish() {
    services_.scheduler().single_shot(options_.finish_every_ms, context_.get(), "New World",
                                      [this] { finish(); });
}

void WorldActions::finish() {
    if (!outcome_) return;
    std::optional<world::NewWorldResult> ok;
    std::string error;
    {
        // The lock covers only the look and the copies. It is released before the outcome is
        // dropped, since that may destroy the mutex, and before the wait below, which can last
        // seconds.
        std::lock_guard lock(outcome_->mu);
        if (!outcome_->done) {
            schedule_finish();
            return;
        }
        ok = outcome_->ok;
        error = outcome_->error;
    }
    outcome_.reset();
    try {
        services_.wait(services_.call(ops::worlds::after_reset(ok.has_value(), was_paused_)),
                       options_.after_wait_s);
    } catch (...) {
        // The wrap-up did not run (or not yet): the pause still goes back, and the window is free
        // again whatever happened.
        gui_log().error("New World: %s", error_message(std::current_exception()));
        guarded("New World", [&] { services_.post(ops::worlds::set_paused(was_paused_)); });
    }
    // Cleared on success and failure alike, and before the closing dialog, so the window is usable
    // again whatever the reset returned.
    set_resetting(false);
    if (ok) {
        gui_log().info("New world ready (seed %s). Join localhost in Minecraft as usual.", ok->seed);
        const std::string backup =
            ok->backup ? "Old world backed up in:\n" + *ok->backup + "\n\n" : std::string();
        services_.info(TITLE, "Your new world is ready (seed " + ok->seed + ").\n\n" + backup +
                                  "Join localhost in Minecraft as usual.");
    } else {
        services_.error(TITLE, error);
    }
}

}  // namespace ostrel::qtui::actions
