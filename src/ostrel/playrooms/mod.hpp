#pragma once

// The Velmora plugin and its loader (BepInEx 6 for IL2CPP games) in the streamer's Playrooms
// folder: status, save backup, install (the loader downloaded only when missing, from a source the
// build names and checked against its pinned SHA-256 before anything of it is opened), the silent
// update after a program update, the switch, and the removal. A loader that is present is shared
// with other mods and never touched. Every call blocks; nothing keeps state.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ostrel/playrooms/steam.hpp"
#include "ostrel/server/download.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::playrooms {

// The largest loader download held in memory (the archive is about 34 MB).
inline constexpr std::size_t MAX_LOADER_BYTES = 256u * 1024 * 1024;
inline constexpr double LOADER_TIMEOUT_S = 120.0;

// Where the loader comes from: its address and its SHA-256 (64 lower-case hex digits). The build's
// comes from VELMORA_LOADER_HOST and VELMORA_LOADER_SHA256; tests name their own server.
struct LoaderSource {
    std::string url;
    std::string sha256;
    server_setup::Opener opener;  // empty: server_setup::curl_opener()
    bool usable() const { return !url.empty() && sha256.size() == 64; }
};
LoaderSource loader_source();
// Whether this build names a download source for the loader (the window's question and mod card).
bool has_loader_source();

// The source copy of the plugin: ROOT/games/playrooms_mod/VelmoraPlayrooms.dll, else
// ROOT/playrooms_mod/build/VelmoraPlayrooms.dll; the first when neither exists.
std::filesystem::path bundled_plugin();
// "6.0.0-be.788" from the first line of BepInEx/LogOutput.log; "" when there is none.
std::string loader_version(const std::filesystem::path& game_dir);
// The seven keys in order: game_dir, loader, loader_version, plugin, plugin_current,
// other_plugins, enabled. File errors leave a field at its default.
Json mod_status(const std::optional<std::filesystem::path>& game_dir);

// Copies the save folder (save_dir()) into dest_root/playrooms_saves_<YYYYmmdd_HHMMSS>[_n] without
// "Unity" and "*.log" entries, file times kept. None when the game has no save folder yet. `now`
// gives the wall clock in seconds (tests drive it).
std::optional<std::filesystem::path> backup_saves(const std::filesystem::path& dest_root,
                                                  const std::function<double()>& now = {},
                                                  const SteamPlaces& places = {});

// Installs or updates the plugin (saves backed up first); the report lines joined with "\n".
// Throws std::runtime_error with the message for the streamer.
std::string install_mod(const std::filesystem::path& game_dir, const std::filesystem::path& backups,
                        bool download_loader = true, const LoaderSource& source = loader_source(),
                        const SteamPlaces& places = {});

// Replaces an outdated plugin while the game is closed: "Velmora mod updated", else none. Errors
// are logged ("playrooms"), never thrown.
std::optional<std::string> update_mod_if_stale(const std::optional<std::filesystem::path>& game_dir,
                                               const SteamPlaces& places = {});

// Switches the plugin on or off in BepInEx/config/com.velmora.playrooms.cfg.
void set_mod_enabled(const std::filesystem::path& game_dir, bool on);

// Removes the plugin folder and the program's configuration files: "Removed: ...".
std::string uninstall_mod(const std::filesystem::path& game_dir);

}  // namespace ostrel::playrooms
