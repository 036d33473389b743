#pragma once

// The simulated LIVE's side, driven from the window's Simulated TikTok card: the network events
// (a dropped connection, the end of the LIVE) and the viewers' chat and gifts. Every job runs on
// the loop and does nothing while the simulated LIVE does not exist (no --simulate, or the
// controller is still starting). What is sent takes the road of real TikTok events: every open
// simulated connection receives it, and with none open nobody does.
//
//   services.post(ops::sim::drop());
//   services.post(ops::sim::comment(1001, "SimViewer1", "zombie"));

#include <array>
#include <cstdint>
#include <string>

#include "ostrel/bridge/job.hpp"

namespace ostrel::ops::sim {

// "sim.drop": every open simulated connection breaks unexpectedly; the LIVE goes on.
jobs::Job<void> drop();

// "sim.end_live": the end-of-LIVE message goes to every open simulated connection and the
// simulated room is offline.
jobs::Job<void> end_live();

// "sim.comment": one chat comment, the text sent as given.
jobs::Job<void> comment(std::int64_t user_id, std::string nickname, std::string text);

// "sim.gift": one gift with the simulated LIVE's defaults for the rest (a repeat count of 1, the
// streak ended, not streakable, no message id, group 0).
jobs::Job<void> gift(std::int64_t user_id, std::string nickname, std::string gift_name, std::int64_t gift_id);

// The flood's comments: FLOOD_COUNT, one right after the other, each from "Flood" with a user id
// of FLOOD_FIRST_ID plus a draw from 0 to FLOOD_SPREAD (both included) and one of FLOOD_WORDS,
// drawn with an ordinary pseudo-random source.
constexpr int FLOOD_COUNT = 100;
constexpr std::int64_t FLOOD_FIRST_ID = 5000;
constexpr std::int64_t FLOOD_SPREAD = 2000;
constexpr const char* FLOOD_NICKNAME = "Flood";
constexpr std::array<const char*, 8> FLOOD_WORDS{"zombie", "creeper",    "skeleton", "pig",
                                                 "cow",    "iron golem", "lol",      "hi"};

// "sim.flood": the flood, drawn and sent in one step of the loop.
jobs::Job<void> flood();

}  // namespace ostrel::ops::sim
