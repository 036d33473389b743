#pragma once

// The Playrooms mode's actions of the main window: the game's launch, the run in Slot 3, the SAVE
// ME countdown's cancel, the gift and follow tests, the notification previews (in the game and in
// the ball-notifications stream window), and the mod's installation, switch and removal in the
// streamer's game folder.
//
// The controller's actions first ask whether the running controller is the Playrooms one; without
// it (still starting, a failed start-up) the launch answers why, the buttons show why in their
// dialog and the follow-ups of a settings change do nothing. The notification window works without
// it. The mod actions need no controller, only the game folder of the last snapshot; their file
// work runs on the loop's worker pool as keyed jobs ("pr-mod-check", "pr-install",
// "pr-mod-toggle", "pr-uninstall"), so neither the window nor the loop waits on it.
//
//   PlayroomsActions pr(services, {overlays, factory, window});
//   pr.pr_test("add");          // job "pr-test-1": ADD BALLS 500 as a test gift
//   pr.pr_install_mod();        // checks, asks, then installs under "pr-install" (300 s)
//
// GUI thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ostrel/bridge/job.hpp"
#include "ostrel/playrooms/mod.hpp"
#include "ostrel/qtui/shell/stream_window_factory.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::actions {

class PlayroomsActions {
public:
    // `host`: the window's stream windows, their factory (it makes the ball-notifications window)
    // and their owner; all outlive the actions.
    PlayroomsActions(WindowServices& services, shell::StreamWindowHost host);

    // --- run, tests and notifications ---------------------------------------------------------
    // The running controller is the Playrooms one.
    bool _pr_app() const;
    // Has the controller start the game, waiting at most 10 s: "" when it went ahead, else the
    // reason or the failure's text ("no answer within 10 s"). Never throws.
    std::string pr_launch();
    // A new run (after a question) or the saved one continued, in Slot 3.
    void pr_start_run(bool fresh);
    void pr_cancel_reset();
    // One of the dashboard's tests: "add", "remove", "reset", "save", "instant".
    void pr_test(const std::string& kind);
    void pr_test_follow();
    // Shows (making it once) the ball-notifications window and raises it.
    void pr_notes_window();
    void pr_notes_preview(const std::string& text, const std::string& color);
    void pr_notes_restyle();
    void pr_game_preview(const std::string& text, bool add);
    void pr_refresh_game();

    // Test presses and in-game previews so far; each press takes the next number for its key.
    int _pr_test_n = 0;
    int _pr_prev_n = 0;

    // --- the mod ------------------------------------------------------------------------------
    // The game folder of the last snapshot's Playrooms summary; none when unknown.
    std::optional<std::filesystem::path> _pr_dir() const;
    void pr_install_mod();
    void pr_toggle_mod();
    void pr_uninstall_mod();

    // The launch's wait on the GUI thread, in seconds.
    double launch_wait_s = 10.0;
    // Where the installation backs the saves up (ROOT/backups).
    std::filesystem::path backups;
    // The host of the mod loader's download, named in the installation's question; empty (a build
    // that names no download source, host and digest): the question says nothing about a download.
    std::string loader_host =
        ostrel::playrooms::has_loader_source() ? std::string(ostrel::playrooms::loader_host()) : "";

    // The ops whose arguments tests look at (defaults: the real ones).
    struct Ops {
        std::function<jobs::Job<std::string>(bool fresh)> start_run;
        std::function<jobs::Job<std::string>(const std::string& label, const std::string& action,
                                             const Json& settings)>
            test_gift;
        std::function<jobs::Job<std::string>(const std::string& text, bool add)> notify_preview;
        std::function<jobs::Job<std::string>(const std::filesystem::path& dir,
                                             const std::filesystem::path& backups)>
            install_mod;
        std::function<jobs::Job<void>(const std::filesystem::path& dir, bool on)> set_mod_enabled;
    };
    Ops ops;

private:
    // The ball-notifications window, made on first use; null while the program has none.
    shell::StreamWindow* notes_window();
    // The mod steps after the game-running check.
    void install_ask(const std::filesystem::path& dir);
    void toggle_with(const std::filesystem::path& dir);
    void uninstall_in(const std::filesystem::path& dir);

    WindowServices& w_;
    shell::StreamWindowHost host_;
};

}  // namespace ostrel::qtui::actions
