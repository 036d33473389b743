#pragma once

// Finding Playrooms in the streamer's Steam libraries, telling whether its program runs, and
// starting it through Steam. Nothing here keeps state, writes or logs; every call blocks on files
// and /proc, so the game object calls find_game and game_running on a worker thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/platform/outside_game.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::playrooms {

// Where the answers come from; the defaults are this machine's. Tests hand in their own.
struct SteamPlaces {
    std::vector<std::filesystem::path> steam{};  // Steam folder candidates; empty: the defaults
    std::function<std::vector<platform::ProcessEntry>()> processes{};  // empty: /proc
    std::optional<std::filesystem::path> opener{};                     // none: xdg-open along PATH
    double opener_wait_s = 5.0;
};

// Steam's folder: the first existing folder of the places, else none.
std::optional<std::filesystem::path> steam_root(const SteamPlaces& places = {});
// The Steam folder, then every existing folder named by a "path" entry of its
// steamapps/libraryfolders.vdf, each once (the same folder on disk counts once).
std::vector<std::filesystem::path> steam_libraries(const SteamPlaces& places = {});
// The flat map of steamapps/appmanifest_5037510.acf in `lib` (a later key wins); {} without one.
std::map<std::string, std::string> manifest(const std::filesystem::path& lib);

struct GameLocation {
    std::optional<std::filesystem::path> dir;
    std::string build;  // Steam's build id, "" when unknown
    bool operator==(const GameLocation&) const = default;
};
// The configured "playrooms"."game_dir" when it holds Playrooms.exe, else the first library whose
// manifest's game folder holds it; (none, "") when nothing is found.
GameLocation find_game(const Json* cfg = nullptr, const SteamPlaces& places = {});

// The process id of the first process whose program is Playrooms.exe (any letter case); 0 when
// none runs or the list cannot be read.
std::uint32_t game_running(const SteamPlaces& places = {});

// Hands "steam://rungameid/5037510" to the link opener; "" when it was handed over, else the
// message for the streamer.
std::string launch_through_steam(const SteamPlaces& places = {});

// The game's save folder: below USERPROFILE when set, else below the first compatibility prefix
// of the game (<library>/steamapps/compatdata/5037510/pfx/drive_c/users/steamuser), else below
// $HOME. Worked out at each call: the prefix appears only after the game's first start.
std::filesystem::path save_dir(const SteamPlaces& places = {});

}  // namespace ostrel::playrooms
