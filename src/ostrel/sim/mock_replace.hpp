#pragma once

// The Felnor plugin's Chunk Replacement family on the simulated server, behind mock_game's plugin
// version gate (1.13; the Black Hole 1.17):
// - "ttblocks rmaterials <page>": the world's material list in pages of 100
//   ("RMATERIALS page=<p> pages=<n> total=<t> <id>,<id>,...");
// - "ttblocks replace <player> <block> size=<n> ... grid=<0|1> ... premium=<0|1>": a job over the
//   square around the player (the grid square, or centred with grid=0) that finds size x size x
//   `column_height` blocks ("REPLACE state=running id=<n> found=<f> done=0 area=<x0>,<z0> size=<s>
//   world=<w> y=<lo>..<hi> superseded=<old id or ->"); an area a premium fill placed stays a paid
//   chunk until the world changes ("REPLACE state=done ... found=0 done=0 locked=<n> ...");
// - "ttblocks rjob <id>" (each query moves a running job on by `rjob_step` blocks), "ttblocks
//   rcancel", "ttblocks bhrelease <player>", "ttblocks bhlock <player>";
// - "ttblocks blackhole <player> radius=<r>" and "ttblocks bhstatus <player>": at most one Black
//   Hole per world, moving through forming, consuming, finishing and done over status polls; done
//   marks the world consumed.
// The terrain itself is counted, not changed. Records and knobs: MockWorldState::replace.

#include <string>
#include <string_view>
#include <vector>

#include "ostrel/sim/mock_server.hpp"

namespace ostrel::mock_replace {

// MockPaperServer's constructor calls it.
void install_replace_handlers(MockPaperServer& server);

// The default material list (what an empty MockReplaceRecords::materials stands for).
const std::vector<std::string>& default_materials();

// The world a dimension id belongs to: "minecraft:overworld" -> "world",
// "minecraft:the_nether" -> "world_nether", "minecraft:<name>" -> "<name>".
std::string world_of(std::string_view dimension);

}  // namespace ostrel::mock_replace
