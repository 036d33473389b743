#pragma once

// The block modes' controls (Block Destruction and Chunk Replacement): the round countdown's
// pause, a round restart, the hand-over of saved settings and the Lucky Block test. The first three
// drive the running BlockControl controller and fail on any other; the test needs only the
// controller's game gateway.
//
//   services.post(ops::blocks::toggle_timer("shortcut"));
//   jobs.run_bg("bd-lucky", ops::blocks::lucky_test("tnt"), on_done, 10.0);

#include <optional>
#include <string>
#include <string_view>

#include "ostrel/bridge/job.hpp"

namespace ostrel::ops::blocks {

// "blocks.toggle_timer": flips the countdown's manual pause; the controller's log names `source`.
jobs::Job<void> toggle_timer(std::string source);
// "blocks.restart_round": the current round again from its full length, its votes dropped.
jobs::Job<void> restart_round();
// "blocks.apply_settings": the controller takes the mode's settings from the configuration again.
jobs::Job<void> apply_settings();

// "blocks.lucky_test": has the plugin run the Lucky Block outcome `outcome` for the gateway's
// player at once and gives its reply (colour codes removed); none when no player is online when
// the job runs. An outcome key that is not a plain id fails the job without sending anything; an
// RCON failure fails it with the RconError.
jobs::Job<std::optional<std::string>> lucky_test(std::string outcome);

// "ttlucky test <player> <outcome> TEST".
std::string lucky_test_command(std::string_view player, std::string_view outcome);
// A key the command may carry: one or more ASCII letters, digits, "_" or "-".
bool lucky_outcome_key(std::string_view outcome);

}  // namespace ostrel::ops::blocks
