// The Playrooms mod's installation, switch and removal (PlayroomsActions, second part).
//
// Each first asks the worker pool whether the game runs, under the action's own key, and goes on
// in that job's handler; the steps that follow keep the key busy, so a second press while one
// runs starts nothing. A failure of a step shows its text in the action's own dialog.

#include <nlohmann/json.hpp>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/ops/playrooms.hpp"
#include "ostrel/qtui/actions/action_texts.hpp"
#include "ostrel/qtui/actions/playrooms_actions.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::actions {

namespace {

// The report's lines on one log line.
std::string one_line(std::string text) {
    // "Saves backed up\nMod copied" becomes "Saves backed up | Mod copied", so a report stays a
    // single log entry.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += " | ";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::optional<std::filesystem::path> PlayroomsActions::_pr_dir() const {
    const std::string dir = SnapView(w_.snapshot()).text("playrooms/game_dir");
    // An empty text must not become an empty path, which the mod steps would take for a folder.
    if (dir.empty()) return std::nullopt;
    return std::filesystem::path(dir);
}

// Runs in three jobs: is the game running, what is installed already, then the installation after
// the question. Unlike the switch and the removal, it tells the user when no game folder is known.
void PlayroomsActions::pr_install_mod() {
    const std::optional<std::filesystem::path> dir = _pr_dir();
    if (!dir) {
        w_.error("Install mod", "Playrooms was not found. Install it through Steam (or choose its folder).");
        return;
    }
    // The path is copied into the handler, since the local optional is gone by the time it runs.
    // The handler also holds this object, which has to live until then.
    w_.jobs().run_bg<long long>("pr-mod-check", ops::playrooms::game_running(),
                                [this, dir = *dir](JobResult<long long> pid, std::exception_ptr e) {
                                    if (e) return w_.error("Install mod", error_message(e));
                                    // Any process id other than 0 means the game is running. The
                                    // result is read only after the exception check, as a failed
                                    // job has no value to read.
                                    if (*pid)
                                        return w_.error("Install mod",
                                                        "Close Playrooms first, then install the mod.");
                                    install_ask(dir);
                                });
}

void PlayroomsActions::install_ask(const std::filesystem::path& dir) {
    // Started from the handler of the previous job under the same key, so it relies on that key
    // being free again once a handler runs.
    w_.jobs().run_bg<Json>(
        "pr-mod-check", ops::playrooms::mod_status(dir),
        [this, dir](JobResult<Json> status, std::exception_ptr e) {
            if (e) return w_.error("Install mod", error_message(e));
            std::string extra;
            // The download is mentioned only when the loader is missing and a host is known; an
            // installed loader or an empty loader_host leaves the sentence out.
            if (!py_truthy(json_member(*status, "loader")) && !loader_host.empty())
                extra +=
                    "\n\nBepInEx 6 (the free, open-source mod loader for Unity games) is not installed yet: "
                    "it will be downloaded from " +
                    loader_host + " (about 34 MB).";
            const Json& others = json_member(*status, "other_plugins");
            if (others.is_array() && !others.empty()) {
                std::string names;
                for (const Json& name : others) {
                    if (!names.empty()) names += ", ";
                    // An entry that is no string is shown as its JSON text, because reading it as
                    // a string would throw. Two entries "A" and "B" give "A, B".
                    names += name.is_string() ? name.get<std::string>() : name.dump();
                }
                extra += "\n\nOther mods found (kept as they are): " + names + ".";
            }
            // Up to this question the steps have only looked at the folder; declining ends the
            // action with nothing installed.
            if (!w_.confirm("Install mod",
                            "Install the Velmora mod into\n" + dir.string() +
                                "?\n\nYour Playrooms saves are backed up first (to the Velmora backups "
                                "folder)." +
                                extra,
                            "Install"))
                return;
            // The installation has a key of its own and a far longer limit than the checks, since
            // it may include the saves' backup and the loader's download.
            w_.jobs().run_bg<std::string>(
                "pr-install", ops.install_mod(dir, backups),
                [this](JobResult<std::string> report, std::exception_ptr e) {
                    if (e) return w_.error("Install mod", "Could not install the mod: " + error_message(e));
                    gui_log().info("Playrooms mod: %s", one_line(*report));
                    // The controller is asked to look at the game again before the dialog opens,
                    // so its view doesn't wait for the user to close the report.
                    pr_refresh_game();
                    w_.info("Install mod", *report + "\n\nNow click Launch game on the Dashboard.");
                },
                300.0);
        });
}

void PlayroomsActions::pr_toggle_mod() {
    const std::optional<std::filesystem::path> dir = _pr_dir();
    // Without a known folder there is no mod to switch, and the press does nothing.
    if (!dir) return;
    w_.jobs().run_bg<long long>("pr-mod-toggle", ops::playrooms::game_running(),
                                [this, dir = *dir](JobResult<long long> pid, std::exception_ptr e) {
                                    if (e) return w_.error("Playrooms mod", error_message(e));
                                    if (*pid) return w_.error("Playrooms mod", "Close Playrooms first.");
                                    toggle_with(dir);
                                });
}

// Reads the present state first and then sets the opposite, so the new state follows from what is
// on disk and not from what the page last showed.
void PlayroomsActions::toggle_with(const std::filesystem::path& dir) {
    w_.jobs().run_bg<Json>(
        "pr-mod-toggle", ops::playrooms::mod_status(dir),
        [this, dir](JobResult<Json> status, std::exception_ptr e) {
            if (e) return w_.error("Playrooms mod", error_message(e));
            // A plugin without its switch runs: only an explicit off turns it back on.
            const Json& enabled = json_member(*status, "enabled");
            // `on` is the state to set, not the present one: enabled false gives true and switches
            // the mod on, while enabled true or a missing entry gives false and switches it off.
            const bool on = !enabled.is_null() && !py_truthy(enabled);
            // `on` is copied into the handler as well, so the log line names the state that was
            // asked for.
            w_.jobs().run_bg<void>(
                "pr-mod-toggle", ops.set_mod_enabled(dir, on),
                [this, on](JobResult<void>, std::exception_ptr e) {
                    if (e) return w_.error("Playrooms mod", error_message(e));
                    gui_log().info(
                        "Playrooms mod %s",
                        std::string(on ? "enabled" : "disabled (Playrooms now starts without it)"));
                    // Success opens no dialog; the log line and the refreshed game state are its
                    // only signs.
                    pr_refresh_game();
                });
        });
}

void PlayroomsActions::pr_uninstall_mod() {
    const std::optional<std::filesystem::path> dir = _pr_dir();
    if (!dir) return;
    // The check and the removal share this key, and the question is asked between them, after the
    // game is known to be closed.
    w_.jobs().run_bg<long long>("pr-uninstall", ops::playrooms::game_running(),
                                [this, dir = *dir](JobResult<long long> pid, std::exception_ptr e) {
                                    if (e) return w_.error("Uninstall mod", error_message(e));
                                    if (*pid) return w_.error("Uninstall mod", "Close Playrooms first.");
                                    uninstall_in(dir);
                                });
}

void PlayroomsActions::uninstall_in(const std::filesystem::path& dir) {
    // The question comes before the job is started, so declining leaves the game folder untouched.
    if (!w_.confirm(
            "Uninstall mod",
            "Remove the Velmora mod from Playrooms? Only Velmora's files are removed; BepInEx and other "
            "mods stay. Your saves are not touched (Slot 3 keeps its last Playrooms Velmora run).",
            "Uninstall"))
        return;
    w_.jobs().run_bg<std::string>("pr-uninstall", ops::playrooms::uninstall_mod(dir),
                                  [this](JobResult<std::string> report, std::exception_ptr e) {
                                      if (e) return w_.error("Uninstall mod", error_message(e));
                                      // Runs only after a removal without an exception: the report
                                      // goes to the log, the game state is refreshed, and the
                                      // dialog comes last.
                                      gui_log().info("Playrooms mod: %s", *report);
                                      pr_refresh_game();
                                      w_.info("Uninstall mod", *report);
                                  });
}

}  // namespace ostrel::qtui::actions
