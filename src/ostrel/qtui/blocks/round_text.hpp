#pragma once

// The round's texts the block modes' pages share (the dashboards, the Blocks page and the Chunk
// Replacement pages): the countdown as a short text and the one-line round state from the
// controller's "blocks" summary. No widgets, no Qt.
//
//   fmt_time(125.0);                 // "2:05"
//   state_line(snap["blocks"]);      // "Round 3: 42 s left to vote."

#include <string>
#include <vector>

#include "ostrel/util/json.hpp"

namespace ostrel::qtui::blocks {

// Whole seconds rounded up (a value within a microsecond above a second counts as that second),
// at least 0; "m:ss" from 60 on.
std::string fmt_time(double s);

// The round's state: the deletion under way, else the pause and its reasons, else the time left;
// "Starting…" for a missing or empty summary.
std::string state_line(const Json& b);

// A number or other summary value in the plain form of the page texts (a whole number without a
// decimal point, a text as it is).
std::string plain(const Json& v);

// `parts` with `sep` between them (the pages' lists of problems and of stored values).
std::string join(const std::vector<std::string>& parts, const std::string& sep);

}  // namespace ostrel::qtui::blocks
