#pragma once

// The switch of the game mode and of the parkour map. A mode (and a map) is fixed for a run, so a
// switch remembers the new choice on disk, starts a new instance of the program that first waits
// for this one to end ("--wait-pid"), and closes this window with its game stopped. GUI thread
// only; nothing here runs on the controller loop: the guard reads the window's last snapshot.
//
// Order of a switch: the choice is on disk before the new process starts, and the new process
// starts before this window begins to close. A failure on the way (the mode file, the map
// setting, both starts) shows its text in the action's error dialog and closes nothing; a choice
// already written stays written, so the next start opens in it.
//
//   ModeActions modes(window, deps);
//   if (!modes.switch_mode("blocks")) ...   // refused, declined or failed

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/util/json.hpp"

namespace ostrel::qtui {
class WindowServices;
namespace widgets {
class ModePicker;
}
}  // namespace ostrel::qtui

namespace ostrel::qtui::actions {

// Starts argv in `cwd` without waiting for it; `new_session` detaches it fully, false leaves it
// only a process group of its own. Returns the new process's id; throws std::system_error when the
// system refuses the start.
using StartProcess = std::function<pid_t(const std::vector<std::string>& argv,
                                         const std::filesystem::path& cwd, bool new_session)>;

// The options of this run that a relaunch carries over: "--simulate", "--no-server" and
// "--config" with the file made absolute (the new instance starts in the program's folder).
std::vector<std::string> relaunch_options(bool simulate, bool no_server, const std::optional<std::string>& config);

class ModeActions {
public:
    struct Deps {
        std::string mode;                 // the running mode's id
        std::function<bool()> resetting;  // a New World runs (the window's flag)
        std::function<void(bool)> close;  // the window's close sequence, on_close(stop_server)
        // The program's own executable, absolute (the updater's app_restart_command).
        std::function<std::filesystem::path()> restart_command;
        StartProcess start;                    // default: platform::start_detached
        std::function<void()> open_game_once;  // sets OPEN_GAME_KEY; default: the per-user settings
        // Whether the window is maximized now: the new instance opens the same (OPEN_MAXIMIZED_KEY).
        std::function<bool()> maximized;
        pid_t own_pid = 0;                     // 0: this process's id
        std::filesystem::path root;            // the new process's folder; empty: ROOT
        // The run's own options that the new instance keeps (relaunch_options): a simulated run
        // stays simulated and server-less, a run on its own configuration file stays on it.
        std::vector<std::string> keep;
        // The parkour map table (`MAPS`): the name of a map id, none for an id it lacks.
        std::function<std::optional<std::string>(const std::string& id)> map_name;
        // The parkour pages' settings op: merges the changes into the "parkour" section (file
        // first, then the running configuration, then the published copy). Throws on failure.
        std::function<void(const Json& changes)> save_parkour;
    };

    ModeActions(WindowServices& w, Deps deps);

    // The header's picker and the launcher's game entries: the mode at index `i` of MODE_ORDER
    // ("survival" outside it). A refused, declined or failed switch puts `picker` (when given)
    // back on the running mode without a second call of this handler.
    void _mode_clicked(int i, widgets::ModePicker* picker);
    // Why a switch may not happen now, none when it may.
    std::optional<std::string> switch_block_reason() const;
    // False when refused, declined or failed; otherwise the relaunch's answer.
    bool switch_mode(const std::string& target, bool confirm = true);
    bool pk_switch_map(const std::string& target, bool confirm = true);
    // Starts the new instance and runs the close with the server stopped; throws when both starts
    // fail (nothing is closed then).
    bool _relaunch(const std::string& what);

    const std::string& mode() const { return deps_.mode; }
    // How often _mode_clicked ran (tests).
    int clicks() const { return clicks_; }

private:
    std::string map_title(const std::string& id) const;

    WindowServices& w_;
    Deps deps_;
    int clicks_ = 0;
};

}  // namespace ostrel::qtui::actions
