#pragma once

// The window start-up sequence: the application object, the single-instance lock with the focus
// request to a running window, the setup check, the bridge and the main window, the update
// notices, the event loop and the exit code.
//
//   return run_qt(cfg, args.simulate, !args.no_server);   // 0, 1, 3 or 4

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ostrel/util/json.hpp"

class QApplication;

namespace ostrel::qtui {

class Updater;

// The process's own arguments, for an application made without any (set once by the entry).
void set_process_args(int argc, char** argv);

// The one application object: made (a VelmoraApplication) from `argv`, or the process's own
// arguments when it is empty, unless one exists; its names set to PRODUCT_NAME, the look installed
// (once per process), the window icon set when ROOT holds "velmora.ico".
QApplication& make_app(const std::vector<std::string>& argv = {});

// True when an application can be made: a Qt platform is named (QT_QPA_PLATFORM) or a display is
// (DISPLAY, WAYLAND_DISPLAY). Without one Qt would abort the process.
bool display_available();

// The same as make_app, after a display check: throws std::runtime_error "no display to show the
// window on (DISPLAY is not set)" when display_available() is false.
QApplication& make_window_app();

// True when the application runs on a real display (not "offscreen" or "minimal"): only there may
// a modal box wait for a person.
bool real_display();

// The single-instance lock of the Survival configuration file `lock_path`, which the start takes
// before it writes anything (the remembered mode, a mode's configuration file): 0 when this process
// holds it (also when it already did), else 3 once the running window was asked forward or, when
// none answered or no lock file could be opened, the streamer was told (the application made for
// that box when a display is there).
int hold_instance_lock(const std::filesystem::path& lock_path);

struct RunQtOptions {
    Updater* updater = nullptr;  // null: app_updater()
    // The setup check; empty: setup::needed over the system's places.
    std::function<bool(const Json& cfg)> needed{};
    // The run's options that a mode switch's relaunch carries over (actions::relaunch_options).
    std::vector<std::string> relaunch_keep{};
};

// The start-up sequence; returns the exit code once the event loop has ended (0 after the main
// window's own close sequence, else 1), or early: 3 (another window of the same Survival
// configuration file runs), 4 (the setup guide was not completed).
int run_qt(const Json& cfg, bool simulate = false, bool start_server = true,
           const RunQtOptions& options = {});

}  // namespace ostrel::qtui
