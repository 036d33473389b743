#pragma once

// Block Destruction: the mode's identity, the defaults of its "blocks" settings section, its
// built-in gift actions, the first configuration made from the Survival one, and the reading and
// saving of the section. Chunk Replacement's controller and pages are built on Block Destruction's,
// so defaults, settings and save_settings hand over to replace:: for a configuration whose "mode"
// is "replace".
//
//   Json s = blocks::settings(cfg);                    // any thread, on the copy it holds
//   blocks::save_settings(cfg, {{"area_size", 20}});   // file first, then memory

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "ostrel/util/json.hpp"

namespace ostrel::blocks {

// Mode id, value of the configuration's "mode" key and name of the settings section.
inline constexpr const char* MODE = "blocks";
inline constexpr const char* NAME = "Block Destruction";
// The mode's game-server folder, relative to the installation folder.
inline constexpr const char* SERVER_DIR = "blocks_server";
inline constexpr int SETTINGS_REV = 1;

// The sides, in blocks, of the square deletion area; any other stored value reads as 16.
inline constexpr std::array<int, 4> AREA_SIZES{16, 20, 25, 30};
// The built-in actions' display labels, in the order of ACTIONS.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> LABELS{
    {{"lucky_block", "Lucky Block"}, {"ghast_1", "1 Ghast"}, {"wither_skeleton_1", "1 Wither Skeleton"}}};

// The 23 defaults of the "blocks" section, "timer" being the 18-key countdown-window map.
const Json& DEFAULT_SETTINGS();
// lucky_block, ghast_1, wither_skeleton_1.
const Json& ACTIONS();

// A new configuration for the mode built from the loaded Survival configuration (deep copies;
// the argument is left unchanged, nothing is written).
Json default_config(const Json& survival);

// True when `cfg` belongs to Chunk Replacement: its "mode" is exactly the text "replace".
bool hands_over(const Json& cfg);

// The defaults table of the mode `cfg` belongs to (Chunk Replacement's or this one's), read-only.
const Json& defaults(const Json& cfg);

// The mode's settings as a new value: Chunk Replacement's for its configuration; otherwise the
// stored "blocks" section laid over a deep copy of DEFAULT_SETTINGS (unknown keys such as
// "lucky_table" kept, `area_size` outside AREA_SIZES read as 16, all 18 timer keys). Pure.
Json settings(const Json& cfg);

// The save, file first: Chunk Replacement's save for its configuration; otherwise write_settings
// on the file `cfg` was loaded from, then merge_settings on `cfg`. A failure of the file step
// reaches the caller before memory is touched.
void save_settings(Json& cfg, const Json& values);
// The file step: merges `values` into the file's "blocks" section under the file's write lock
// (`timer` key by key, every other key whole) and rewrites the file through its ".tmp". Only the
// keys in `values` reach the file. Any thread.
void write_settings(const std::filesystem::path& path, const Json& values);
// The memory step: the same merge into `cfg`'s "blocks" section, where `cfg` lives.
void merge_settings(Json& cfg, const Json& values);

}  // namespace ostrel::blocks
