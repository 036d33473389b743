#pragma once

// The parkour run's controls (100-Dedur Uzuvode and the Dropper), each driving the running
// controller's ParkourControl operations; a job meets any other controller with a failure. The
// text answers are the controller's: empty when it worked, else the reason for the streamer.
//
//   jobs.bg_err("pk-run", ops::parkour::new_run(), "Start New Run");
//   services.post(ops::parkour::cancel_reset());

#include <string>

#include "ostrel/bridge/job.hpp"

namespace ostrel::ops::parkour {

// "parkour.new_run": a new run at level 1.
jobs::Job<std::string> new_run();
// "parkour.set_level": the player to `level`, clamped by the controller to the map's levels.
jobs::Job<std::string> set_level(int level);
// "parkour.unstuck": the player back at the start of the current level; `source` ("button",
// "shortcut") goes into the controller's log line.
jobs::Job<std::string> unstuck(std::string source);
// "parkour.push_safety" / "parkour.push_victory": the saved switches to the plugin.
jobs::Job<void> push_safety();
jobs::Job<void> push_victory();
// "parkour.test_celebration": the whole victory show without touching the run.
jobs::Job<std::string> test_celebration();
// "parkour.cancel_reset": drops a pending SAVE ME countdown; nothing without one.
jobs::Job<void> cancel_reset();

}  // namespace ostrel::ops::parkour
