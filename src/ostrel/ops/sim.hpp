#pragma once

// The simulated LIVE's network side, driven from the window's Simulated TikTok card. Both run on
// the loop and do nothing while the simulated LIVE does not exist (no --simulate, or the
// controller is still starting).
//
//   services.post(ops::sim::drop());

#include "ostrel/bridge/job.hpp"

namespace ostrel::ops::sim {

// "sim.drop": every open simulated connection breaks unexpectedly; the LIVE goes on.
jobs::Job<void> drop();

// "sim.end_live": the end-of-LIVE message goes to every open simulated connection and the
// simulated room is offline.
jobs::Job<void> end_live();

}  // namespace ostrel::ops::sim
