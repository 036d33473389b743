#pragma once

// The Felnor plugin's Survival commands on the simulated server, beside the game's own and the
// viewer-mob families: "ttbright <player> on|off" (Mining Brightness), "ttbright <player> end
// on|off" (Brighter End, 1.19), "ttgodpick area on|off", "ttmobs lifetime <seconds>",
// "ttlucky spawn <player> <viewer>" and "ttlucky test <player> <outcome> TEST" (the Lucky Block
// test: "LUCKY outcome ..." for an online player), behind mock_game's plugin version gate; and the
// game's own "title" command (the action-bar notices).
//
//   MockPaperServer server;
//   mock_survival::install_survival_handlers(server);
//   server.start();

#include <string>

#include "ostrel/sim/mock_server.hpp"

namespace ostrel::mock_survival {

// Where a Lucky Block stands, placed this far east of the player.
inline constexpr int LUCKY_OFFSET_X = 2;
// The block the simulated plugin places for a Lucky Block.
inline constexpr const char* LUCKY_BLOCK = "minecraft:sponge";

void install_survival_handlers(MockPaperServer& server);

}  // namespace ostrel::mock_survival
