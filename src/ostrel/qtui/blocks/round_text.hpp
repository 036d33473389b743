#pragma once

// The round's texts the block modes' pages share (the dashboards, the Blocks page and the Chunk
// Replacement pages): the countdown as a short text and the one-line round state from the
// controller's "blocks" summary. No widgets, no Qt.
//
//   fmt_time(125.0);                 // "2:05"
//   state_line(snap["blocks"]);      // "Round 3: 42 s left to vote."

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/util/json.hpp"

namespace ostrel::qtui::blocks {

// Whole seconds rounded up (a value within a microsecond above a second counts as that second),
// at least 0; "m:ss" from 60 on.
std::string fmt_time(double s);

// The round's state: the deletion under way, else the pause and its reasons, else the time left;
// "Starting…" for a missing or empty summary.
std::string state_line(const Json& b);

// What pauses the countdown, from the summary's "reasons", joined by ", ": the streamer's own pause
// (the reason "paused") reads "by you", so no line says "paused: paused". Empty without reasons.
std::string pause_reasons(const Json& b);
// The paused countdown's line: "Countdown paused: <reasons>.", or "Countdown paused." without any.
std::string paused_line(const Json& b);

// A round whose winner could not be deleted (`verb` "placed" for Chunk Replacement), whatever the
// server replied: "<name> won but could not be <verb>: " then the record's "reason" (what the
// streamer can act on: the plugin missing or too old, with its advice) alone, or without one the
// server's "error" reply cut at a word to REPLY_SHOWN characters ("the server gave no answer" for
// an empty one). Empty for a round without an "error".
inline constexpr std::size_t REPLY_SHOWN = 60;
std::string failed_round(const Json& last, std::string_view verb = "deleted");
// The same with the reply whole (after the reason, as "(server: <reply>)"), for the tooltip; empty
// for a round without an "error".
std::string failed_round_tip(const Json& last, std::string_view verb = "deleted");

// The first `n` characters of `text`, cut at the last blank before them, with "…"; the text itself
// when it is no longer (a word longer than `n` is cut inside).
std::string cut_at_word(std::string_view text, std::size_t n);

// A number or other summary value in the plain form of the page texts (a whole number without a
// decimal point, a text as it is).
std::string plain(const Json& v);

// `parts` with `sep` between them (the pages' lists of problems and of stored values).
std::string join(const std::vector<std::string>& parts, const std::string& sep);

}  // namespace ostrel::qtui::blocks
