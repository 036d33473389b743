#pragma once

// Playrooms Velmora: the mode's identity, the ball amounts, the built-in gift actions and their
// ops, the defaults of the "playrooms" settings section and the first configuration made from the
// Survival one. The Steam functions are in playrooms/steam.hpp.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "ostrel/util/json.hpp"

namespace ostrel::log {
class Logger;
}

namespace ostrel::playrooms {

inline constexpr std::string_view GAME_NAME = "Playrooms";
inline constexpr std::string_view MODE_NAME = "Playrooms Velmora";
inline constexpr std::uint32_t APP_ID = 5037510;
inline constexpr std::string_view EXE_NAME = "Playrooms.exe";
// Zero-based: the game's third save slot ("Slot 3"), never the streamer's own two.
inline constexpr int RUN_SLOT = 2;
// The Steam build the mod was tested with, compared as text.
inline constexpr std::string_view TESTED_BUILD = "26547504";
inline constexpr std::string_view PLUGIN_DIR = "VelmoraPlayrooms";
inline constexpr std::string_view PLUGIN_DLL = "VelmoraPlayrooms.dll";
// The path of the BepInEx 6 IL2CPP loader's ZIP (build be.788) on the loader's build server.
inline constexpr std::string_view BEPINEX_PATH =
    "/projects/bepinex_be/788/BepInEx-Unity.IL2CPP-win-x64-6.0.0-be.788%2B5b766a3.zip";
// The loader's build server, from the build setting VELMORA_LOADER_HOST; empty: none is known.
std::string_view loader_host();
// "https://" + loader_host() + BEPINEX_PATH; empty when the build names no host.
std::string bepinex_url();
// The game's save folder below the user profile (the profile itself is worked out by save_dir()
// in playrooms/steam.hpp).
inline constexpr std::string_view SAVE_SUBDIR =
    "AppData/LocalLow/Two Pixels UG (haftungsbeschränkt)/Playrooms";

// The built-in actions' labels, by action name.
const std::map<std::string, std::string>& LABELS();
// The ops that carry an amount.
const std::set<std::string>& AMOUNT_OPS();
// The mode's logger, "playrooms".
const ostrel::log::Logger& logger();

// The most balls one add or remove action may carry; a playrooms action's "n" may be 1 to it.
inline constexpr int MAX_AMOUNT = 100000;
// The ball amount of the two built-in amount actions.
inline constexpr int DEFAULT_AMOUNT = 100;
inline constexpr int SETTINGS_REV = 1;

// The 27 defaults of the "playrooms" section, "_rev" first.
const Json& DEFAULT_SETTINGS();
// The five pr_* actions of type "playrooms".
const Json& ACTIONS();
// The op names a playrooms action may carry.
const std::set<std::string>& OPS();

// A new configuration for the mode built from the loaded Survival configuration (deep copies;
// the argument is left unchanged, nothing is written).
Json default_config(const Json& survival);

// --- the pages' settings writers: the file first, then the configuration in memory --------------
// Every step runs where its caller says: the file steps on any thread (they hold the file's write
// lock for their whole re-read and rename), the memory steps only where `cfg` lives and only after
// the file step succeeded, so a failed save changes neither.
//
//   playrooms::save_settings(cfg, {{"monsters", false}});   // config_playrooms.json, then cfg

// Throws std::invalid_argument unless `cfg` holds a "playrooms" object.
void check_settings(const Json& cfg);
// The file step: sets the keys of `values` (an object) in the file's "playrooms" object, made at the
// end of the document when missing (a "playrooms" that is no object is a ConfigError), and writes
// the whole document (indent 2, \u escapes, no final line break) through config_playrooms.tmp.
void write_settings(const std::filesystem::path& path, const Json& values);
// The memory step: the same keys in `cfg`'s "playrooms" section (check_settings first).
void merge_settings(Json& cfg, const Json& values);
// check_settings, write_settings on the file `cfg` was loaded from ("_path"), merge_settings.
void save_settings(Json& cfg, const Json& values);

// The follow action, the top-level `follow` value ({"action", "qty"}): the file step (an existing
// key keeps its place, a new one goes last) and the memory step, which replaces the value whole.
void write_follow(const std::filesystem::path& path, const Json& value);
void merge_follow(Json& cfg, const Json& value);
void save_follow(Json& cfg, const Json& value);

}  // namespace ostrel::playrooms
