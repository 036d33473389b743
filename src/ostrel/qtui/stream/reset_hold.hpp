#pragma once

// A SAVE ME countdown on hold: the engine stops counting while the game cannot be reset (not in
// a run, paused, no player, TikTok gone) and says why in the reset's "hold". Every place that shows
// the countdown (the SAVE ME window, the dashboards, the mode switch's refusal) reads it here, so a
// frozen figure never looks like a running one.
//
//   if (auto why = reset_hold(json_member(pk, "reset"))) note = hold_note(*why);

#include <QString>
#include <optional>
#include <string>

#include "ostrel/util/json.hpp"

namespace ostrel::qtui::stream {

// Why the pending countdown `reset` (a mode summary's "reset") stands still; none while it counts
// and when no countdown is pending.
std::optional<std::string> reset_hold(const Json& reset);

// "On hold: game not in a run".
QString hold_note(const std::string& why);

}  // namespace ostrel::qtui::stream
