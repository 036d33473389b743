#pragma once

// The Murkfall (horror) mode's actions of the main window: launch the game, a new run, a level
// jump and the cancel of a SAVE ME countdown. Each first asks whether the running controller is
// the horror one; without it (still starting, a failed start-up, or another mode) the launch
// answers why and the others show why in their dialog. The work runs on the loop through the ops; the
// answers come back as dialogs, the launch's returned text, and the following snapshots.
//
//   HorrorActions hz(services);
//   std::string why = hz.hz_launch();     // "" when the game is starting
//   hz.hz_goto(" 7 ");                    // job "hz-level", level 7
//
// GUI thread only.

#include <functional>
#include <string>

#include "ostrel/bridge/job.hpp"

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::actions {

class HorrorActions {
public:
    explicit HorrorActions(WindowServices& services);

    // The running controller is the horror one.
    bool _hz_app() const;
    // Starts the game program, waiting at most 10 s: "" when it went ahead, else the reason or
    // the failure's text ("no answer within 10 s"). Never throws.
    std::string hz_launch();
    // A new run at level 1, after a question when a run could be lost.
    void hz_new_run();
    // Moves the run to the typed level (1 to LEVELS).
    void hz_goto(const std::string& text);
    // Cancels the SAVE ME countdown after a question.
    void hz_cancel_reset();

    // The launch's wait on the GUI thread, in seconds.
    double launch_wait_s = 10.0;
    // The level jump's op; tests replace it to see the level.
    std::function<jobs::Job<std::string>(int)> set_level_op;

private:
    WindowServices& w_;
};

}  // namespace ostrel::qtui::actions
