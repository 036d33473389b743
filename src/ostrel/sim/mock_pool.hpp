#pragma once

// The Felnor plugin's world-pool commands on the simulated server, behind mock_game's plugin
// version gate: "ttperf" ("PERF mspt=<n> tps=<n> ..." from the world's mspt and tps, which a test
// sets), "ttworld genpause" ("GENPAUSED") and "ttworld genresume" ("GENRESUMED"). A second
// instance stands for the generator. A test replaces any reply with set_reply.
//
//   MockPaperServer server;
//   mock_pool::install_pool_handlers(server);
//   server.start();

#include "ostrel/sim/mock_server.hpp"

namespace ostrel::mock_pool {

void install_pool_handlers(MockPaperServer& server);

}  // namespace ostrel::mock_pool
