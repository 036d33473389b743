#pragma once

// The state document of the overlay pages, built from the running mode's summary (the snapshot's
// "parkour", "horror" or "playrooms" entry) at each request.

#include "ostrel/util/json.hpp"

namespace ostrel::overlay {

// `summary`: the mode summary, or null when the window has none yet. The document (level, level
// count, completion, reset countdown, notes, the SAVE gift, the time) comes with the overlay
// pages; until then it is the summary as it stands, null without one.
Json web_state(const Json* summary);

}  // namespace ostrel::overlay
