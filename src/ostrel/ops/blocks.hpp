#pragma once

// The block modes' controls (Block Destruction and Chunk Replacement): the round countdown's
// pause, a round restart, the save of the mode's settings, the hand-over of saved settings and the
// Lucky Block test. The pause, the restart and the hand-over drive the running BlockControl
// controller and fail on any other; the save runs with or without a controller; the test needs
// only the controller's game gateway.
//
//   services.post(ops::blocks::toggle_timer("shortcut"));
//   jobs.run_bg("bd-lucky", ops::blocks::lucky_test("tnt"), on_done, 10.0);
//   auto claim = std::make_shared<ops::SaveClaim>();
//   std::string answer = services.wait(services.call(ops::blocks::save_settings(values, claim)), 10.0);

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ostrel/bridge/job.hpp"
#include "ostrel/ops/save_claim.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::ops::blocks {

// "blocks.toggle_timer": flips the countdown's manual pause; the controller's log names `source`.
jobs::Job<void> toggle_timer(std::string source);
// "blocks.restart_round": the current round again from its full length, its votes dropped.
jobs::Job<void> restart_round();
// "blocks.apply_settings": the controller takes the mode's settings from the configuration again.
jobs::Job<void> apply_settings();

// The test tools of the Blocks page, on the running BlockApp (Block Destruction or Chunk
// Replacement, whose own operations take effect); each fails at once on any other controller.
// "blocks.start_test": a test round from the full time, TikTok not needed.
jobs::Job<void> start_test();
// "blocks.toggle_test_timer": toggle_timer from the Blocks page's test card; true when the
// countdown is paused by hand now.
jobs::Job<bool> toggle_test_timer();
// "blocks.end_test": ends a running test round; nothing without one.
jobs::Job<void> end_test();
// "blocks.simulate_votes": `n` (1..500) chat messages of `text` along the chat path; the block's
// display name (none when the text names no block) and the votes counted.
using SimulatedVotes = std::pair<std::optional<std::string>, std::int64_t>;
jobs::Job<SimulatedVotes> simulate_votes(std::string text, std::int64_t n);
// "blocks.delete_now": deletes the named block type around the player at once; the answer text for
// the streamer. An RconError fails the job with its text.
jobs::Job<std::string> delete_now(std::string text);

// "blocks.save_settings": the one entry through which the window saves the block modes' settings
// (the Block Destruction and Chunk Replacement pages, the countdown card and window). One save at a
// time: it claims the save (an abandoned one answers "abandoned" and writes nothing), refuses in
// any mode but "blocks" and "replace" (SAVE_REFUSED), writes the mode's file on the worker pool,
// then on the loop merges `values` into the engine's configuration and republishes it. Answers
// "saved" or the failure's text; a failure changes neither the file nor the configuration. The
// live hand-over to a running controller stays apply_settings.
jobs::Job<std::string> save_settings(Json values, std::shared_ptr<SaveClaim> claim = nullptr);
inline constexpr const char* SAVE_REFUSED = "The Block Destruction settings cannot be saved in this mode.";
inline constexpr const char* SAVED = "saved";
inline constexpr const char* ABANDONED = "abandoned";

// Test hook: runs at the start of every file step, on the worker pool (tests hold it on a latch).
// Empty: none.
void set_file_step_hook_for_tests(std::function<void()> hook);

// "blocks.lucky_test": has the plugin run the Lucky Block outcome `outcome` for the gateway's
// player at once and gives its reply (colour codes removed); none when no player is online when
// the job runs. An outcome key that is not a plain id fails the job without sending anything; an
// RCON failure fails it with the RconError.
jobs::Job<std::optional<std::string>> lucky_test(std::string outcome);

// "ttlucky test <player> <outcome> TEST".
std::string lucky_test_command(std::string_view player, std::string_view outcome);
// A key the command may carry: one or more ASCII letters, digits, "_" or "-".
bool lucky_outcome_key(std::string_view outcome);

// "blocks.narrator_preview": the Blocks page's Preview. On the loop, with a running block
// controller, speaks the display name of the block `text` names (else `text` as given) at `volume`
// percent into the controller's narrator folder; nothing without one. Returns once `say` has taken
// it (the voice is made and played on the narrator's own thread); posted, never awaited.
jobs::Job<void> narrator_preview(std::string text, double volume);

}  // namespace ostrel::ops::blocks
