/*
 * Decides whether the game mode or the Parkour map may change now, stores the choice and replaces
 * this program with a fresh process. Both switches take the same path: switch_block_reason reads
 * the last snapshot, a question follows unless confirm is false, the choice is saved, and
 * _relaunch starts the successor before closing this window. A refusal, a declined question or a
 * failure returns false and leaves the window open. The surroundings (process start, closing,
 * saving, map names) come in through deps_, so they can be replaced.
 */
#include "ostrel/qtui/actions/mode_actions.hpp"

#include <unistd.h>

#include <QSettings>
#include <QSignalBlocker>
#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/qtui/actions/action_texts.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/widgets/mode_picker.hpp"
#include "ostrel/qtui/shell/main_window.hpp"
#include "ostrel/qtui/shell/tables.hpp"
#include "ostrel/qtui/stream/reset_hold.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/paths.hpp"

namespace ostrel::qtui::actions {

namespace {

const char* const TIKTOK_REASON =
    "TikTok is connected. Click Disconnect first: switching the game mode never interrupts a LIVE.";

std::string mode_title(const std::string& id) {
    const std::string t = modes::title(id);
    return t.empty() ? id : t;
}

// sync() writes the flag out at once, because the process started next reads its settings from
// storage and not from this one's memory.
void remember_open_game() {
    QSettings settings;
    settings.setValue(MainWindow::OPEN_GAME_KEY, true);
    settings.sync();
}

}  // namespace

// Only these three get a default, as they are called without a test. The other callbacks may stay
// empty and are tested where they are used.
ModeActions::ModeActions(WindowServices& w, Deps deps) : w_(w), deps_(std::move(deps)) {
    if (!deps_.start) deps_.start = platform::start_detached;
    if (!deps_.open_game_once) deps_.open_game_once = remember_open_game;
    if (!deps_.resetting) deps_.resetting = [] { return false; };
}

// An index outside MODE_ORDER counts as "survival". A click on the running mode does nothing; a
// switch that was refused, declined or failed puts the picker back on the running mode. picker may
// be null, then nothing is put back.
void ModeActions::_mode_clicked(int i, widgets::ModePicker* picker) {
    ++clicks_;
    const std::string target = i >= 0 && i < static_cast<int>(shell::MODE_ORDER.size())
                                   ? std::string(shell::MODE_ORDER[i])
                                   : "survival";
    if (target == deps_.mode) return;
    if (switch_mode(target)) return;
    if (!picker) return;
    // Blocked, or the picker's own change signal would bring this handler back.
    const QSignalBlocker block(picker);
    picker->select(std::max(0, shell::mode_index(deps_.mode)));
}

// The first reason found wins: the TikTok connection, then undelivered paid gifts, then a SAVE ME
// countdown, then a world being created. A snapshot without a TikTok state counts as disconnected,
// while any state other than DISCONNECTED blocks.
std::optional<std::string> ModeActions::switch_block_reason() const {
    const SnapView s(w_.snapshot());
    if (s.text("tiktok/state", "DISCONNECTED") != "DISCONNECTED") return std::string(TIKTOK_REASON);
    // A test job and one from the simulated LIVE are nobody's paid gift; the engine counts the rest.
    const Json paid_v = s.value_or("queue/paid", Json(0));
    // A missing count or one that is not an integer is taken as 0 and blocks nothing.
    const long long paid = paid_v.is_number_integer() ? paid_v.get<long long>() : 0;
    if (paid != 0)
        return std::to_string(paid) +
               " paid gift action(s) are still waiting to be delivered in this mode. Join the server so they "
               "are delivered (or wait), then switch.";
    // Each of these summaries carries its countdown under "reset"; an absent or falsy entry means
    // none is running there.
    for (const char* summary : {"parkour", "horror", "playrooms"}) {
        const Json entry = s.value_or(summary, Json::object());
        if (!entry.is_object() || !entry.contains("reset") || !py_truthy(entry["reset"])) continue;
        // A held countdown will not end by itself: waiting is no advice then.
        if (const std::optional<std::string> hold = stream::reset_hold(entry["reset"]))
            return "A SAVE ME countdown is on hold (" + *hold +
                   "). Cancel it (Cancel reset on the Dashboard), then switch.";
        return std::string(
            "A SAVE ME countdown is running. Wait until it is saved or done (or cancel it), then "
            "switch.");
    }
    if (deps_.resetting())
        return std::string("A new world is being created. Please wait until it is finished.");
    return std::nullopt;
}

// confirm = false skips only the question; the block reasons hold either way.
bool ModeActions::switch_mode(const std::string& target, bool confirm) {
    if (const auto reason = switch_block_reason()) {
        w_.error("Game mode", *reason);
        return false;
    }
    const std::string name = mode_title(target);
    // The outside games have no server of Velmora's to save and stop: only the window closes.
    const bool outside = deps_.mode == modes::HORROR || deps_.mode == modes::PLAYROOMS;
    const std::string how = outside ? "Velmora closes and opens again in " + name + "."
                                    : "Velmora saves and stops the " + mode_title(deps_.mode) +
                                          " server and opens again in " + name +
                                          " (up to a minute while the world is saved).";
    if (confirm && !w_.confirm("Game mode",
                               "Switch to " + name + "?\n\n" + how +
                                   " Each mode keeps its own gifts, sounds, settings and world.",
                               "Switch"))
        return false;
    // The mode is stored before the new process starts. If either step throws, the error is shown
    // and this window stays, since closing is the last thing _relaunch does.
    try {
        modes::set_current(target);
        gui_log().info("Switching the game mode to %s", name);
        return _relaunch(name);
    } catch (...) {
        w_.error("Game mode", error_message(std::current_exception()));
        return false;
    }
}

// Without a map_name callback, or when it knows no name, the id itself is shown.
std::string ModeActions::map_title(const std::string& id) const {
    if (deps_.map_name)
        if (auto name = deps_.map_name(id)) return *name;
    return id;
}

// Shares the mode switch's block reasons and rewords them: "switching the game mode never
// interrupts a LIVE" becomes "changing the map never interrupts a LIVE". The replacement does not
// contain the searched words, so the loop ends.
bool ModeActions::pk_switch_map(const std::string& target, bool confirm) {
    if (auto reason = switch_block_reason()) {
        const std::string from = "switching the game mode";
        for (std::size_t at = reason->find(from); at != std::string::npos; at = reason->find(from, at))
            reason->replace(at, from.size(), "changing the map");
        w_.error("Parkour map", *reason);
        return false;
    }
    // Stands in when the configuration names no map or an empty one. The current map is used only
    // for the question and the log line; it does not decide whether the switch goes ahead.
    std::string current = "pp3";
    if (const std::shared_ptr<const Json> cfg = w_.config();
        cfg && cfg->is_object() && cfg->contains("parkour")) {
        const Json& pk = (*cfg)["parkour"];
        if (pk.is_object() && pk.contains("map") && pk["map"].is_string() &&
            !pk["map"].get<std::string>().empty())
            current = pk["map"].get<std::string>();
    }
    const std::string from_name = map_title(current);
    const std::string to_name = map_title(target);
    if (confirm &&
        !w_.confirm("Parkour map",
                    "Play " + to_name + "?\n\nVelmora saves " + from_name +
                        " (your progress there stays), stops its server and opens again with the other "
                        "map. Your gifts, sounds and settings are the same on every map.",
                    "Change map"))
        return false;
    try {
        // Thrown inside the try so that a missing save callback ends in the same dialog as a
        // failed save, before anything is restarted.
        if (!deps_.save_parkour) throw UserError("The parkour settings cannot be saved in this mode.");
        deps_.save_parkour(Json{{"map", target}});
        gui_log().info("Parkour map: %s -> %s", from_name, to_name);
        return _relaunch(to_name);
    } catch (...) {
        w_.error("Parkour map", error_message(std::current_exception()));
        return false;
    }
}

// The config path is made absolute against the current directory, because _relaunch may start the
// new process in another one: "my.json" given in /home/a becomes "/home/a/my.json". If that fails,
// the path is passed on as given.
std::vector<std::string> relaunch_options(bool simulate, bool no_server, const std::optional<std::string>& config) {
    std::vector<std::string> out;
    if (simulate) out.push_back("--simulate");
    if (no_server) out.push_back("--no-server");
    if (config && !config->empty()) {
        out.push_back("--config");
        std::error_code ec;
        const std::filesystem::path abs = std::filesystem::absolute(*config, ec);
        out.push_back(ec ? *config : abs.string());
    }
    return out;
}

// Returns true or throws, never false; callers need the try around it. The order matters: window
// flags first, so the new process can find them, then the start, and the close last, so a failed
// start leaves the streamer with a window.
bool ModeActions::_relaunch(const std::string& what) {
    try {
        deps_.open_game_once();
        if (deps_.maximized) {
            QSettings settings;
            settings.setValue(MainWindow::OPEN_MAXIMIZED_KEY, deps_.maximized());
            settings.sync();
        }
    } catch (...) {
        // Without the flags the new window opens on the launcher's home at its first size: nothing
        // worse.
    }
    const std::filesystem::path exe =
        deps_.restart_command ? deps_.restart_command() : std::filesystem::path();
    // The successor is told this process's id through --wait-pid, since both are alive for a
    // while. An own_pid of 0 means the real one.
    const pid_t self = deps_.own_pid ? deps_.own_pid : ::getpid();
    std::vector<std::string> argv{exe.string(), "--wait-pid", std::to_string(self)};
    argv.insert(argv.end(), deps_.keep.begin(), deps_.keep.end());
    const std::filesystem::path cwd = deps_.root.empty() ? ROOT() : deps_.root;
    pid_t pid = 0;
    // Only a std::system_error earns the second try; another exception, or a failure of that try,
    // goes to the caller's dialog.
    try {
        pid = deps_.start(argv, cwd, true);
    } catch (const std::system_error&) {
        // A session of its own may be refused where a process group is not: try once without.
        pid = deps_.start(argv, cwd, false);
    }
    // Joined for the log line only; the start gets the separate arguments, so a space in a path
    // does not split it.
    std::string joined;
    for (const std::string& a : argv) joined += (joined.empty() ? "" : " ") + a;
    gui_log().info("Restarting in %s (new process %d): %s", what, static_cast<long long>(pid), joined);
    if (deps_.close) deps_.close(true);
    return true;
}

}  // namespace ostrel::qtui::actions
