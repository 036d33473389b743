#pragma once

// The Felnor plugin's viewer-mob commands on the simulated server: "ttboss expire <uid> <seconds>"
// stores a boss's deadline, "ttboss expired" reports the bosses removed at their deadline,
// "ttnuke removals" reports why tagged entities left the world. They sit behind the plugin version
// gate of mock_game (ttboss since 1.7, removals since 1.4), so an older plugin answers with the
// game's unknown-command error.
//
// The plugin's own time (deadlines, removal times) is MockMobRecords::now when set, else the system
// clock. Tests drive the plugin's deadline pass and chunk unloads with the helpers below, under
// the world lock:
//   server.world().with([&](MockWorldState& w) { return mock_mobs::expire_due(w, now); });

#include <string>
#include <string_view>

#include "ostrel/sim/mock_server.hpp"

namespace ostrel::mock_mobs {

// Installs the three commands; MockPaperServer's constructor calls it.
void install_mob_handlers(MockPaperServer& server);

// The plugin's deadline pass at wall time `now`: every entity (loaded or unloaded) whose stored
// deadline has passed leaves the world and is reported by the next "ttboss expired" with `how`,
// except adopted ones ("ttlive_adopted"), which keep living. Returns how many left.
int expire_due(MockWorldState& world, double now, std::string_view how = "deadline");

// Takes an entity out of the loaded world as a chunk unload does: selectors no longer find it,
// the plugin records "<uid>;cause=UNLOAD" and still removes it at its deadline. False when there
// is no such entity.
bool unload(MockWorldState& world, long id);

// The viewer-mob uid among an entity's tags ("ttlive_<sid>_<n>"), else empty.
std::string uid_of(const MockEntity& entity);

}  // namespace ostrel::mock_mobs
