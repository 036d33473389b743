#pragma once

// The Gameplay page's live settings on the engine's side. The limits travel file first: the window
// checks them and writes config.json itself (limits::save), then hands the clean values over with
// `apply_limits`, waiting at most 10 s. A gameplay switch is one job doing every step (`set`),
// which the window never waits for.
//
//   limits::save(cfg, values);                                             // GUI thread, the file
//   auto changes = services.wait(services.call(ops::gameplay::apply_limits(clean)), 10.0);
//   services.jobs().run_bg("gameplay-set-1", ops::gameplay::set("bright_end", true), on_done);

#include <string>
#include <vector>

#include "ostrel/bridge/job.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::ops::gameplay {

// "limits.apply": writes the clean limit values into the engine's configuration (with a running
// controller through limits::apply(app, ...): a new vote counter for a new round length, the job
// loop woken), starts the removal of surplus chat mobs when a controller runs and the chat-mob
// limit went down (never waited for), then republishes Backend::config(). Returns the change
// texts ("Maximum chat mobs 60 -> 80").
jobs::Job<std::vector<std::string>> apply_limits(const Json& values);

// How a gameplay switch went. Both empty: saved and (with a controller) sent.
struct SetOutcome {
    // The save failed (the file could not be read, parsed or written): the engine's configuration
    // holds its previous value again, the file was not changed.
    std::string save_error;
    // With a controller: saved, but the send to the game server failed; the controller's own
    // loops send the saved value later.
    std::string send_error;
};

// "gameplay.set": one switch of the "gameplay" section (`mining_brightness`, `bright_end`,
// `god_pickaxe_3x3`). With a controller its setter saves, logs and sends at once; without one
// brightness::save_gameplay saves. Then Backend::config() is republished. Any other key fails.
jobs::Job<SetOutcome> set(const std::string& key, bool on);

}  // namespace ostrel::ops::gameplay
