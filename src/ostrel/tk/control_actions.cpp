// The controls of the Tk control window (Save, Connect, Disconnect, pause, Next World, Remove
// viewer mobs, Start server) and New World, on the ops the Qt window uses.

#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/server_view.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/bridge/username.hpp"
#include "ostrel/ops/connection.hpp"
#include "ostrel/ops/worlds.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/tk/control_window.hpp"
#include "ostrel/tk/gui_log.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::tk {

namespace {

constexpr const char* NEW_WORLD = "New World";

}  // namespace

// Written once by the "new-world" thread, read by `finish` on the Tk thread.
bool MainWindow::on_save() {
    std::string name = py_strip(tk.get_var(username));
    if (!valid_username(name)) {
        message_box(&tk, Box{root, "Username", "Enter your TikTok username (letters, numbers, _ and . only).",
                             "error"});
        return false;
    }
    if (name.front() == '@') name.erase(0, 1);
    try {
        // The file is written here, under its lock; the running configuration takes the name on
        // the loop.
        Json copy = *b.config();
        save_username(copy, name);
    } catch (const std::exception& e) {
        message_box(&tk,
                    Box{root, "Username", std::string("Could not save config.json: ") + e.what(), "error"});
        return false;
    }
    saved_username_ = name;
    b.post(ops::connection::set_username(name));
    tk.set_var(username, name);
    gui_log().info("Saved TikTok username @%s", name);
    return true;
}

void MainWindow::on_connect() {
    std::string name = py_strip(tk.get_var(username));
    name.erase(0,
               name.find_first_not_of('@') == std::string::npos ? name.size() : name.find_first_not_of('@'));
    if (name != saved_username_) {
        if (!on_save()) return;
        name = saved_username_;
    }
    if (name.empty()) {
        message_box(&tk, Box{root, "TikTok", "Enter your TikTok username first.", "info"});
        return;
    }
    // Before the controller made its connection there is nothing to connect.
    if (!engine_here("TikTok", b.has_controller() && b.source())) return;
    b.post(ops::connection::connect(name));
}

void MainWindow::on_disconnect() {
    // Without the controller's connection there is nothing to end: said, not swallowed.
    if (engine_here("Disconnect", b.source() != nullptr)) b.post(ops::connection::disconnect());
}

void MainWindow::on_pause() {
    if (engine_here("Pause", b.has_controller())) b.post(ops::connection::toggle_pause("the control window"));
}

void MainWindow::on_clear() {
    // Its line reaches the log shown beside the buttons; a failure is logged like a posted job's.
    if (!engine_here("Remove viewer mobs", b.has_controller())) return;
    b.call(ops::connection::remove_mobs()).on_ready_with([](Future<std::string> f) {
        if (const std::exception_ptr e = f.error()) gui_log().error("Remove viewer mobs failed: %s", error_message(e));
    });
}

void MainWindow::on_start_server() {
    if (server_start_ && !server_start_->ready()) return;  // the start under way logs its own text
    // While the start-up runs the loop answers nothing else: say so rather than wait in silence (after
    // a failed start-up the start works without the engine).
    if (!engine_here("Start server", b.has_controller() || b.error().has_value())) return;
    // The start runs on the loop's worker pool (it may wait minutes for an old server); the op logs
    // its text. Its failure is looked for on a Tk timer.
    server_start_ = b.call(ops::connection::start_server());
    tk.poll_until(200, [this] {
        if (!server_start_) return true;
        if (!server_start_->ready()) return false;
        if (auto e = server_start_->error()) {
            gui_log().error("Start server: %s", error_text(e));
        } else if (const auto r = server_start_->take(); !r.started) {
            // A start that began nothing says why where it was pressed.
            message_box(&tk, Box{root, "Start server", r.text, "info"});
        }
        return true;
    });
}

void MainWindow::on_next_world() {
    const SnapView s(snap_);
    const Json* pool = s.find("pool");
    // Without the engine the pool's state is unknown: the reason is the start-up's.
    if (!engine_here("Next World", b.has_controller())) return;
    // The pool is read from the last snapshot; the switch on the loop checks again.
    if (!pool || !pool->is_object()) {
        message_box(&tk, Box{root, "Next World",
                             "The world pool is not running (see world_pool in config.json).", "info"});
        return;
    }
    if (s.truthy("pool/switching")) return;
    if (s.number("pool/ready") <= 0) {
        std::string text = "No fresh world is ready yet.";
        if (s.number("pool/generating") != 0)
            text += " A new one is being generated - try again in a few seconds.";
        message_box(&tk, Box{root, "Next World", text, "info"});
        return;
    }
    const Json confirm = s.value("pool/confirm", true);
    if (py_truthy(confirm) &&
        message_box(
            &tk,
            Box{root, "Next World",
                "Move to a brand-new world now?\n\nYour inventory, ender chest, XP and effects are reset. "
                "The world you are in now is deleted afterwards (unless keep_backups is on in "
                "config.json; your original world is never deleted).\nTikTok stays connected; gifts "
                "sent meanwhile are kept.",
                "question", "yesno", "yes"}) != "yes")
        return;
    set_state(next_btn, false);
    // Fire and forget: the op logs its answer; the button comes back through the status display.
    b.call(ops::worlds::next_world()).on_ready_with([](Future<std::pair<bool, std::string>> f) {
        if (auto e = f.error()) gui_log().error("Next World: %s", error_message(e));
    });
}

// --- New World ---------------------------------------------------------------------------------------

std::pair<std::optional<std::string>, int> MainWindow::new_world_precheck() {
    ops::worlds::NewWorldCheck c = b.call(ops::worlds::check()).wait_for(options_.check_wait_s);
    return {std::move(c.reason), c.pending};
}

std::pair<bool, bool> MainWindow::ask_new_world(int pending) {
    const auto props = b.server().props();
    const auto level = props.find("level-name");
    const std::string top = tk.child(root, "newworld");
    new_world_dialog = top;
    tk.call({"toplevel", top});
    tk.call({"wm", "title", top, NEW_WORLD});
    tk.call({"wm", "transient", top, root});
    const std::string f = top + ".f";
    tk.call({"ttk::frame", f, "-padding", 12});
    tk.call({"pack", f, "-fill", "both", "-expand", 1});
    tk.call({"ttk::label", f + ".text", "-text",
             world::new_world_paragraphs(level == props.end() ? std::string("world") : level->second),
             "-wraplength", 460, "-justify", "left"});
    tk.call({"pack", f + ".text", "-anchor", "w"});
    if (pending != 0) {
        tk.call({"ttk::label", f + ".pending", "-text", "\n" + world::new_world_pending(pending),
                 "-wraplength", 460, "-justify", "left", "-foreground", "#a86b00"});
        tk.call({"pack", f + ".pending", "-anchor", "w"});
    }
    const std::string backup_var = "::ostrel_new_world_backup";
    tk.set_var(backup_var, "1");
    tk.call({"ttk::checkbutton", f + ".backup", "-text", "Back up the current world first (recommended)",
             "-variable", backup_var});
    tk.call({"pack", f + ".backup", "-anchor", "w", "-pady", 8});
    tk.call({"ttk::frame", f + ".row"});
    tk.call({"pack", f + ".row", "-fill", "x"});
    bool go = false;
    const std::string close = tk.command([this, top] { tk.call({"destroy", top}); }, "nwcancel");
    const std::string create = tk.command(
        [this, top, &go] {
            go = true;
            tk.call({"destroy", top});
        },
        "nwgo");
    tk.call({"ttk::button", f + ".row.cancel", "-text", "Cancel", "-command", close});
    tk.call({"pack", f + ".row.cancel", "-side", "right"});
    tk.call({"ttk::button", f + ".row.create", "-text", "Create New World", "-command", create});
    tk.call({"pack", f + ".row.create", "-side", "right", "-padx", 6});
    tk.call({"wm", "protocol", top, "WM_DELETE_WINDOW", close});
    try {
        tk.call({"grab", "set", top});
    } catch (const TclError&) {
        // Not viewable yet on a slow display: the dialog still answers, only not modally.
    }
    tk.call({"tkwait", "window", top});  // Tk's events go on meanwhile
    new_world_dialog.clear();
    tk.delete_command(close);
    tk.delete_command(create);
    return {go, tk.get_var(backup_var) == "1"};
}

void MainWindow::on_new_world(Confirm confirm) {
    if (resetting || outcome_ || !engine_here(NEW_WORLD, b.has_controller())) return;
    // Another program's server on the folder's ports is refused before the question, not after it:
    // its world is never the program's to change.
    if (const ServerView server = server_view(SnapView(snap_).value("mc", Json())); server.state == "other") {
        message_box(
            &tk,
            Box{root, NEW_WORLD,
                server.text + "\n\nNew World changes only the world of this folder's own server.", "error"});
        return;
    }
    std::optional<std::string> reason;
    int pending = 0;
    try {
        std::tie(reason, pending) = new_world_precheck();
    } catch (...) {
        reason = "Could not check the server: " + error_message(std::current_exception());
        pending = 0;
    }
    if (reason) {
        message_box(&tk, Box{root, NEW_WORLD, *reason, "error"});
        return;
    }
    const auto [go, backup] = confirm ? confirm(pending) : ask_new_world(pending);
    if (!go) return;

    resetting = true;
    reset_status.set("");
    auto cell = std::make_shared<ops::worlds::PauseCell>();
    Future<bool> paused;
    try {
        paused = b.call(ops::worlds::pause(cell));
        was_paused_ = paused.wait_for(options_.pause_wait_s);
    } catch (...) {
        // Nothing moved yet. A pause that still runs later is undone once it has run, so the
        // controller's pause stays what it was before.
        const std::string why = error_message(std::current_exception());
        resetting = false;
        if (paused.valid()) b.post(ops::worlds::undo_pause(cell, paused));
        message_box(&tk, Box{root, NEW_WORLD, "Could not pause the app: " + why, "error"});
        return;
    }
    start_reset(backup);
}

void MainWindow::start_reset(bool backup) {
    auto run =
        options_.run_reset ? options_.run_reset : ops::worlds::paper_new_world(&b.server(), b.config());
    outcome_ = ops::worlds::start_new_world(std::move(run), backup, reset_status);
    tk.after(options_.finish_every_ms, [this] { finish(); });
}

void MainWindow::finish() {
    if (!outcome_) return;
    std::optional<world::NewWorldResult> ok;
    std::string error;
    {
        std::lock_guard lock(outcome_->mu);
        if (!outcome_->done) {
            tk.after(options_.finish_every_ms, [this] { finish(); });
            return;
        }
        ok = outcome_->ok;
        error = outcome_->error;
    }
    outcome_.reset();
    try {
        b.call(ops::worlds::after_reset(ok.has_value(), was_paused_)).wait_for(options_.after_wait_s);
    } catch (...) {
        // The wrap-up did not run (or not yet): the pause still goes back, and the window is free
        // again whatever happened.
        gui_log().error("New World: %s", error_message(std::current_exception()));
        b.post(ops::worlds::set_paused(was_paused_));
    }
    resetting = false;
    if (ok) {
        last_reset = *ok;
        gui_log().info("New world ready (seed %s). Join localhost in Minecraft as usual.", ok->seed);
        const std::string kept =
            ok->backup ? "Old world backed up in:\n" + *ok->backup + "\n\n" : std::string();
        message_box(&tk, Box{root, NEW_WORLD,
                             "Your new world is ready (seed " + ok->seed + ").\n\n" + kept +
                                 "Join localhost in Minecraft as usual.",
                             "info"});
    } else {
        last_reset = error;
        message_box(&tk, Box{root, NEW_WORLD, error, "error"});
    }
}

}  // namespace ostrel::tk
