#pragma once

// The main window's actions of the two block modes (Block Destruction and Chunk Replacement): the
// round countdown's pause (page buttons and the pause shortcut), a round restart, the hand-over of
// saved settings, the Lucky Block test and the capturable countdown window. GUI thread only; they
// never wait for the engine. The controller is looked up anew on every call (its mode, as the
// bridge reports it) and never held.
//
//   BlocksActions bd(services, {overlays, factory, window});
//   bd.bd_toggle_pause("shortcut");
//   bd.bd_lucky_test("tnt", [](const std::string& why) { /* "" on success */ });

#include <functional>
#include <string>

#include "ostrel/qtui/shell/stream_window_factory.hpp"

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::actions {

class BlocksActions {
public:
    static constexpr const char* LUCKY_KEY = "bd-lucky";
    static constexpr double LUCKY_TIMEOUT_S = 10.0;
    // The reply of a test the plugin carried out begins with this.
    static constexpr const char* LUCKY_OK = "LUCKY outcome";

    BlocksActions(WindowServices& services, shell::StreamWindowHost host);

    // A block controller ("blocks" or "replace") runs.
    bool _bd_app() const;

    // Pauses or resumes the round countdown; the controller's log line names `source`.
    void bd_toggle_pause(const std::string& source = "button");
    void bd_restart_round();
    // After the pages saved the mode's settings: the controller re-reads them and the open
    // stream windows that can restyle do so (also without a controller).
    void bd_settings_changed();
    // Has the plugin run `outcome` for the player at once. `done` is called exactly once, at once
    // or later on the GUI thread: "" on success, else the reason.
    void bd_lucky_test(const std::string& outcome, std::function<void(const std::string&)> done);
    // Opens (once), feeds, shows and raises the countdown window.
    void bd_countdown();

private:
    WindowServices& w_;
    shell::StreamWindowHost host_;
};

}  // namespace ostrel::qtui::actions
