#pragma once

// The main window's actions of 100-Dedur Uzuvode and the Dropper: a new run, go to a level,
// Emergency Unstuck (buttons and the global shortcut), the plugin's safety and victory settings,
// the celebration test, the cancel of a SAVE ME countdown, and the SAVE ME stream window, which
// the horror and Playrooms pages open too. GUI thread only; they never wait for the engine. The
// controller is looked up anew on every call (whether the bridge's controller offers the parkour
// operations) and never held.
//
//   ParkourActions pk(services, {overlays, factory, window});
//   pk.pk_goto(" 42 ");
//   pk.pk_unstuck("shortcut");   // nothing ever opens over the game from the shortcut

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/qtui/shell/stream_window_factory.hpp"

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::actions {

// The level typed into "Go to level": a whole decimal number from 1 to MAX_LEVEL between blanks;
// none otherwise.
std::optional<int> parse_level(std::string_view text);

class ParkourActions {
public:
    static constexpr int MAX_LEVEL = 100;
    static constexpr double RUN_TIMEOUT_S = 20.0;
    static constexpr double UNSTUCK_TIMEOUT_S = 10.0;
    static constexpr double CELEBRATION_TIMEOUT_S = 10.0;

    ParkourActions(WindowServices& services, shell::StreamWindowHost host);

    // The bridge's controller offers the parkour operations.
    bool _pk_app() const;

    // Asks first when the run is past level 1.
    void pk_new_run();
    void pk_goto(const std::string& text);
    // `source`: "button" or "shortcut"; from the shortcut answers only reach the log.
    void pk_unstuck(const std::string& source = "button");
    void pk_safety_changed();
    void pk_victory_changed();
    // `done` is called exactly once on the GUI thread: "" when the show plays, else the reason.
    void pk_test_celebration(std::function<void(const std::string&)> done);
    void pk_cancel_reset();
    // Opens (once), feeds, shows and raises the SAVE ME window kept under `kind`.
    void pk_overlay(const std::string& kind = shell::SAVEME);
    // A repaint of every open stream window (they read their look when they paint).
    void pk_overlay_restyle();

private:
    WindowServices& w_;
    shell::StreamWindowHost host_;
};

}  // namespace ostrel::qtui::actions
