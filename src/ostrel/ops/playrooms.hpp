#pragma once

// The Playrooms operations the window hands over. The controller's (launch, run, countdown,
// previews, notification look, game folder refresh) need the Playrooms controller on the loop and
// fail with the mode's "not available yet" text until this build has one; the gift and follow
// tests use only what every controller inherits, so they run now. The mod jobs (playrooms/mod.hpp)
// work on the game folder with blocking file work and run on the loop's worker pool, never on the
// loop; a failure comes back with the function's text.
//
//   services.jobs().bg_err("pr-run", ops::playrooms::start_run(true), "Playrooms Velmora");
//   services.jobs().run_bg<std::string>("pr-install", ops::playrooms::install_mod(dir, backups),
//                                       on_done, 300.0);

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "ostrel/bridge/job.hpp"
#include "ostrel/ops/save_claim.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::ops::playrooms {

// --- the controller (on the loop) -----------------------------------------------------------------

// "playrooms.launch_game": has Steam start the game (or continues the run when the connected
// game sits in its menu); "" when it went ahead, else a sentence for the streamer.
jobs::Job<std::string> launch_game();

// "playrooms.start_run": a new run (`fresh`) or the saved one continued in Slot 3; "" when it
// started, else the refusal. A link failure fails the job.
jobs::Job<std::string> start_run(bool fresh);

// "playrooms.cancel_reset": drops a pending SAVE ME countdown; nothing without one.
jobs::Job<void> cancel_reset();

// "playrooms.test_check": why a test cannot run now (the controller's test_block_reason), ""
// when it can.
jobs::Job<std::string> test_check();

// "playrooms.test_gift": queues `action` with `settings` as a test gift labelled `label`, no
// sound; "" when queued, else the reason it was not.
jobs::Job<std::string> test_gift(const std::string& label, const std::string& action, const Json& settings);

// "playrooms.follow_test": the test check, then the saved follow action as a test follow of
// "TEST"; "" when it ran, else the check's reason.
jobs::Job<std::string> follow_test();

// "playrooms.notify_preview": one sample line shown in the game (`add`: an ADD line, else a
// REMOVE line); "" once sent, else the reason.
jobs::Job<std::string> notify_preview(const std::string& text, bool add);

// "playrooms.push_notify_style": sends the in-game notification look; the controller drops its
// own send failures.
jobs::Job<void> push_notify_style();

// "playrooms.refresh_game": the game folder and the mod state are looked up anew at the next game
// poll.
jobs::Job<void> refresh_game();

// --- the mod in the game folder (on the worker pool) ---------------------------------------------

// "playrooms.game_running": the process id of a running game, 0 when none.
jobs::Job<long long> game_running();

// "playrooms.mod_status": the mod state of `game_dir` (empty: none): an object with game_dir, loader,
// loader_version, plugin, plugin_current, other_plugins (a list of names) and enabled.
jobs::Job<Json> mod_status(const std::filesystem::path& game_dir);

// "playrooms.install_mod": backs up the saves into `backups`, installs the loader when none is
// there, installs or updates the plugin and switches it on; the report lines joined with "\n".
// Fails with the reason.
jobs::Job<std::string> install_mod(const std::filesystem::path& game_dir,
                                   const std::filesystem::path& backups);

// "playrooms.set_mod_enabled": switches the installed plugin on or off in its configuration file.
jobs::Job<void> set_mod_enabled(const std::filesystem::path& game_dir, bool on);

// "playrooms.uninstall_mod": removes the mod's own files; "Removed: ..." with what went.
jobs::Job<std::string> uninstall_mod(const std::filesystem::path& game_dir);

// --- the pages' settings (with or without a controller) --------------------------------------------

// "playrooms.save_settings": the one entry through which the window saves keys of the "playrooms"
// section. One save at a time: it claims the save (an abandoned one answers ABANDONED and writes
// nothing), writes config_playrooms.json on the worker pool, then on the loop sets the same keys in
// the engine's configuration, which the controller reads when it acts, and republishes it. Answers
// SAVED or the failure's text; a failure changes neither the file nor the configuration.
//
//   auto claim = std::make_shared<ops::SaveClaim>();
//   std::string answer = services.wait(services.call(ops::playrooms::save_settings(v, claim)), 10.0);
jobs::Job<std::string> save_settings(Json values, std::shared_ptr<SaveClaim> claim = nullptr);
// "playrooms.save_follow": the same for the top-level `follow` value, {"action": action, "qty": qty};
// the controller reads it at the next follow.
jobs::Job<std::string> save_follow(std::string action, std::int64_t qty,
                                   std::shared_ptr<SaveClaim> claim = nullptr);
inline constexpr const char* SAVED = "saved";
inline constexpr const char* ABANDONED = "abandoned";

}  // namespace ostrel::ops::playrooms
