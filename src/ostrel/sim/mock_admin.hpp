#pragma once

// The server's own administration commands on the simulated server, answered as the vanilla
// server answers them over RCON: "seed", "save-all" (with "flush"), "gamerule", "time set",
// "weather" and "stop". "stop" only counts in the world state: the test that owns the simulated
// server decides what a stop does to it.

#include "ostrel/sim/mock_server.hpp"

namespace ostrel::mock_admin {

// Installs the handlers; MockPaperServer's constructor calls it.
void install_admin_handlers(MockPaperServer& server);

}  // namespace ostrel::mock_admin
