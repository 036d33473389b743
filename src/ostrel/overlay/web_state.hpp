#pragma once

// The state document of the overlay pages, cut from the running mode's summary (the snapshot's
// "parkour", "horror" or "playrooms" entry) at each request: only what the pages show, no file
// paths. A key the summary lacks takes its default (level 1, levels 100, not completed, no reset,
// no notes, no SAVE gift).

#include "ostrel/util/json.hpp"

namespace ostrel::overlay {

// `summary`: the mode summary, or null when the window has none yet. Null for no summary or an
// empty one; `t` is the wall clock's time.
Json web_state(const Json* summary);
// The same with a given time (seconds since the epoch).
Json web_state_at(const Json* summary, double now);

}  // namespace ostrel::overlay
