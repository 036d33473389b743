#pragma once

// Chunk Replacement: the mode's identity, the defaults of its "replace" settings section, its
// four chunk gift actions, the first configuration made from the Survival one, and the reading and
// saving of the section.
//
//   Json s = replace::settings(cfg);                       // any thread, on the copy it holds
//   replace::write_settings(block_settings::config_path(cfg), {{"area_size", 20}});   // worker pool
//   replace::merge_settings(cfg, {{"area_size", 20}});     // then where cfg lives (the loop)

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ostrel/util/json.hpp"

namespace ostrel::replace {

// Mode id, value of the configuration's "mode" key and name of the settings section.
inline constexpr const char* MODE = "replace";
inline constexpr const char* NAME = "Chunk Replacement";
// The mode's game-server folder, relative to the installation folder.
inline constexpr const char* SERVER_DIR = "replace_server";
inline constexpr int SETTINGS_REV = 1;

// The sides, in blocks, of the square area a round replaces; any other stored value reads as 16.
inline constexpr std::array<int, 4> AREA_SIZES{16, 20, 25, 30};
// The black hole's radius when its action carries none.
inline constexpr int BLACK_HOLE_RADIUS = 64;
// Retired keys: left out of settings(), kept in the file.
inline constexpr std::array<std::string_view, 2> REMOVED_SETTINGS{"shrine_fatal", "void_fatal"};

using FillTable = std::array<std::pair<std::string_view, std::string_view>, 3>;
using TitleTable = std::array<std::pair<std::string_view, std::string_view>, 4>;
// A premium chunk's fill -> the block it places (the black hole is another effect: no entry).
inline constexpr FillTable FILLS{{{"air", "air"}, {"lava", "lava"}, {"cobweb", "cobweb"}}};
// A chunk gift's fill -> its title in the game and the log.
inline constexpr TitleTable TITLES{{{"air", "AIR CHUNK!"},
                                    {"lava", "LAVA CHUNK!"},
                                    {"cobweb", "COBWEB CHUNK!"},
                                    {"black_hole", "BLACK HOLE!"}}};

// The entry of `fill` in FILLS or TITLES; none for a fill the table does not know.
template <class Table>
constexpr std::optional<std::string_view> lookup(const Table& table, std::string_view fill) {
    for (const auto& [key, value] : table) {
        if (key == fill) return value;
    }
    return std::nullopt;
}

// The 21 defaults of the "replace" section, "timer" being the 18-key countdown-window map.
const Json& DEFAULT_SETTINGS();
// air_chunk, lava_chunk, cobweb_chunk, black_hole (all of type "chunk").
const Json& ACTIONS();

// A new configuration for the mode built from the loaded Survival configuration (deep copies;
// the argument is left unchanged, nothing is written).
Json default_config(const Json& survival);

// The mode's settings: a new value, the stored "replace" section laid over a deep copy of
// DEFAULT_SETTINGS (retired keys left out, unknown keys kept, `area_size` outside AREA_SIZES read
// as 16, all 18 timer keys). Pure: reads only `cfg`.
Json settings(const Json& cfg);

// The save, file first: write_settings on the file `cfg` was loaded from, then merge_settings on
// `cfg`. A failure of the file step reaches the caller before memory is touched.
void save_settings(Json& cfg, const Json& values);
// The file step: merges `values` into the file's "replace" section under the file's write lock
// (`timer` key by key, every other key whole) and rewrites the file through its ".tmp". Only the
// keys in `values` reach the file. Any thread.
void write_settings(const std::filesystem::path& path, const Json& values);
// The memory step: the same merge into `cfg`'s "replace" section, where `cfg` lives.
void merge_settings(Json& cfg, const Json& values);

}  // namespace ostrel::replace
