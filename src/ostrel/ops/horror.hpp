#pragma once

// The horror controller's operations the window hands over: launching the game, a new run, a
// level jump and the cancel of a SAVE ME countdown. Each needs the horror controller on the loop;
// until this build has one they fail at once with the mode's "not available yet" text.
//
//   std::string why = services.wait(services.call(ops::horror::launch_game()), 10.0);
//   services.jobs().bg_err("hz-level", ops::horror::set_level(7), "Go to level");

#include <memory>
#include <string>

#include "ostrel/bridge/job.hpp"
#include "ostrel/ops/save_claim.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::ops::horror {

// "horror.launch_game": starts the game program with the link's port and token; "" when it went
// ahead, else the reason ("The game is already connected.", ...).
jobs::Job<std::string> launch_game();

// "horror.new_run": a new run at level 1; "" when started, else the refusal.
jobs::Job<std::string> new_run();

// "horror.set_level": moves the run to `level` (clamped to the course); "" when moved, else the
// refusal.
jobs::Job<std::string> set_level(int level);

// "horror.cancel_reset": drops a pending SAVE ME countdown; nothing without one.
jobs::Job<void> cancel_reset();

// "horror.save_settings": the window's save of "horror" settings, with or without a controller
// (the Gameplay page also saves after a failed start-up). One save at a time: it claims the save
// (an abandoned one answers ABANDONED and writes nothing), writes the file on the worker pool, then
// on the loop sets the keys in the engine's configuration, where the controller reads them at its
// next use, and republishes it. Answers SAVED or the failure's text; a failure changes neither the
// file nor the configuration.
jobs::Job<std::string> save_settings(Json values, std::shared_ptr<SaveClaim> claim = nullptr);
inline constexpr const char* SAVED = "saved";
inline constexpr const char* ABANDONED = "abandoned";

}  // namespace ostrel::ops::horror
