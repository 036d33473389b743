#pragma once

// The parkour run's controls (100-Dedur Uzuvode and the Dropper), each driving the running
// controller's ParkourControl operations; a job meets any other controller with a failure. The
// text answers are the controller's: empty when it worked, else the reason for the streamer.
//
//   jobs.bg_err("pk-run", ops::parkour::new_run(), "Start New Run");
//   services.post(ops::parkour::cancel_reset());

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ostrel/bridge/job.hpp"
#include "ostrel/ops/save_claim.hpp"
#include "ostrel/server/java_finder.hpp"
#include "ostrel/util/json.hpp"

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

// "parkour.save_settings": the one entry through which the window saves the "parkour" section
// (the Parkour and Dropper pages, the map switch), with or without a controller. One save at a time
// (the settings lock the block modes' save shares): it claims the save (an abandoned one answers
// ABANDONED and writes nothing), writes the mode's file on the worker pool, then on the loop merges
// `values` into the engine's configuration and republishes it. Answers SAVED or the failure's
// text; a failure changes neither the file nor the configuration. A running controller reads the
// section at each use, so the next RESET or PUNCH takes the new values.
jobs::Job<std::string> save_settings(Json values, std::shared_ptr<SaveClaim> claim = nullptr);
inline constexpr const char* SAVED = "saved";
inline constexpr const char* ABANDONED = "abandoned";

// "parkour.setup_ready": whether the Parkour server folder `sd` holds everything `map_id` needs
// (parkour::ready: its files and a Java 25). Runs on the worker pool, since the Java search may
// probe candidates; needs no controller.
jobs::Job<bool> setup_ready(std::filesystem::path sd, std::string map_id);
// "parkour.setup_status": parkour::status of `sd` for `map_id` (what the folder holds, the EULA's
// acceptance among it), the Java search over `places`. On the worker pool, like setup_ready.
jobs::Job<Json> setup_status(std::filesystem::path sd, std::string map_id, java_finder::Places places);

}  // namespace ostrel::ops::parkour
