#pragma once

// The game's own commands and the Felnor plugin's on the simulated server's world model: the
// replies a Paper server gives to what the program sends (summon with execute conditions, give,
// item replace, clear, tag, ride, tp, kill, scoreboard, data get, forceload, fill, tellraw, tick,
// mspt, tps) and the plugin's ttkit and "ttworld credits". Replies keep the server's colour codes.
//
// Plugin commands sit behind a version gate: a word the world's plugin is too old for (or any word
// when no plugin is installed) gets the game's unknown-command error; a newer subcommand of a known
// word gets the plugin's own "ERR" reply. Families added later register through on_plugin_command.

#include <string>
#include <string_view>
#include <vector>

#include "ostrel/sim/mock_server.hpp"

namespace ostrel::mock_game {

// Installs every command family of this file; MockPaperServer's constructor calls it.
void install_game_handlers(MockPaperServer& server);

// Runs one of the game's commands on the world as the server console does and returns the reply.
// For handlers of other families (the world lock is already held there).
std::string run_command(MockWorldState& world, std::string_view command);

// The plugin version (1.<minor>) that brings a plugin command: its subcommand's when that came
// later than its word, else its word's; 0 when the command's word is not the plugin's.
int plugin_since(std::string_view command);

// Registers `handler` for the plugin command `prefix` (a word and usually a subcommand, such as
// "ttboss expire") behind the version gate; `since_minor` 0 takes the version from plugin_since.
void on_plugin_command(MockPaperServer& server, const std::string& prefix, MockPaperServer::Handler handler,
                       int since_minor = 0);

// The words of a plugin command, split at runs of spaces as the plugin splits its arguments.
std::vector<std::string> command_words(std::string_view command);

// "minecraft:ender_dragon" -> "Ender Dragon".
std::string display_name(std::string_view id);

// Java's Double.toString: 64.0, 0.5, -2.25, 1.0E-5, 1.0E7.
std::string java_double(double v);

}  // namespace ostrel::mock_game
