#pragma once

// The Felnor plugin's nuke family on the simulated server, behind mock_game's plugin version gate
// (1.2): "ttnuke prepare" (PREPARED), "ttnuke tracked" (TRACKED a/b, counting up), "ttnuke
// preload", "ttnuke queue" (QUEUED), "ttnuke start" (STARTED, the player in spectator mode),
// "ttnuke boom" (the held commands run, the crater, the finish: "BOOM DONE <n> | Killed <player>"),
// "ttnuke detonate" (DONE or CARVING), "ttnuke status", "ttnuke finish" (FINISHED ... dead=true)
// and "ttnuke idle". The plugin's crater is worked out and counted, not carved into the terrain.
// Its records and knobs are MockWorldState::nuke; a test replaces any reply with set_reply.
//
//   MockPaperServer server;
//   mock_nuke::install_nuke_handlers(server);
//   server.start();

#include "ostrel/sim/mock_server.hpp"

namespace ostrel::mock_nuke {

void install_nuke_handlers(MockPaperServer& server);

}  // namespace ostrel::mock_nuke
