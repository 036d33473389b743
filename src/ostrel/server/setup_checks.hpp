#pragma once

// Whether the installation is ready to run the game server: the first-run setup guide opens when
// it is not. Blocks while the Java search probes (it runs before any window or engine exists).
//
//   if (ostrel::setup::needed(cfg)) ... run the setup guide

#include <filesystem>

#include "ostrel/server/java_finder.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::setup {

// The configuration's server folder: "minecraft" "server_dir" ("server" when absent), under ROOT
// when relative.
std::filesystem::path server_folder(const Json& cfg);

// True when `server_dir`/eula.txt is missing or holds no "eula=true" (compared in lower case).
bool needed_eula(const std::filesystem::path& server_dir);

// True when no 64-bit Java 21 or newer is found over `places`, the server folder holds no
// "paper.jar", or its "eula.txt" is missing or holds no "eula=true" (compared in lower case).
bool needed(const Json& cfg, const java_finder::Places& places = java_finder::linux_places());

}  // namespace ostrel::setup
