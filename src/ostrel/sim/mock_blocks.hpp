#pragma once

// The Felnor plugin's Block Destruction family on the simulated server, behind mock_game's plugin
// version gate (1.11), with the Lucky Block table reload and events and the Warden switches:
//   "ttblocks delete <player> <ids> physics=<0|1> fx=<0|1> budget=<n> size=<n>" counts the listed
//     ids in the square of that size around the player's column over the dimension's whole height,
//     turns them to air and answers "DELETE found=<n> done=0 id=<job> chunk=<cx>,<cz>
//     area=<x0>,<z0> size=<n> world=<world>";
//   "ttblocks job <id>": "JOB state=running removed=<k>" for MockBlocksRecords::job_polls polls,
//     then "JOB state=done removed=<n> ms=<ms>"; "JOB unknown id=<id>" for an unknown id;
//   "ttblocks announce ...": "ANNOUNCE ok";
//   "ttblocks chunk <player>": "CHUNK world=<w> cx=<cx> cz=<cz> env=<NORMAL|NETHER|THE_END> dead=<0|1>";
//   "ttblocks enable": "BLOCKS enabled"; "ttblocks materials <page>": "MATERIALS page=<p> pages=<n>
//     total=<t> <id>,<id>,...";
//   "ttlucky reload": "LUCKY RELOAD <n> ok[ bad=<id>,...]" from the table file under server_dir;
//   "ttlucky events <seq>": "EVENTS last=<N> <n>:<outcome>:<tone>:<viewer>:<player> ...";
//   "ttwarden mode <mode>": "WARDEN mode=<mode>"; "ttwarden bringback off": "WARDEN bringback=off".
// A player who is not online gets "ERR no player". The test's knobs are MockWorldState::blocks_plugin.
//
//   MockPaperServer server;
//   mock_blocks::install_blocks_handlers(server);

#include <string>

#include "ostrel/sim/mock_server.hpp"

namespace ostrel::mock_blocks {

void install_blocks_handlers(MockPaperServer& server);

// A Lucky Block opened in the game: the next event number, recorded for "ttlucky events".
long open_lucky_block(MockWorldState& w, const std::string& outcome, const std::string& tone,
                      const std::string& viewer, const std::string& player);

}  // namespace ostrel::mock_blocks
