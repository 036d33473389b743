#pragma once

// The Dropper world on the Parkour server: a 2048-block tall world made by a small data pack, and
// the two level tables from which the parkour plugin builds the levels (world_tables.cpp). The
// Parkour setup prepares a Dropper map through `prepare`, writes the tables before every start
// through `write_tables`, and takes `installed` as its test whether a Dropper map is prepared.
//
// Every file here goes through a ".tmp" sibling and a rename, so the server, the plugin and the
// Parkour setup read a whole old file or a whole new one.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/dropper/levels.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::dropper::world {

// The data pack's folder inside the world's datapacks folder.
inline constexpr std::string_view PACK = "velmora_dropper";
// The world spans y MIN_Y .. MIN_Y + HEIGHT - 1.
inline constexpr int MIN_Y = -1024;
inline constexpr int HEIGHT = 2048;

// The game's overworld dimension type, only taller: 14 keys with an attributes object of 8, in
// the game's order. A fresh object at every call.
Json dimension_type();

// Writes the pack into `world` (made when missing): overworld.json first and pack.mcmeta last, so
// that `installed` holds only once both files are whole.
void install_pack(const std::filesystem::path& world);

// Whether the world's pack.mcmeta exists; nothing else is looked at.
bool installed(const std::filesystem::path& world);

// `data` as compact JSON (ASCII escapes, no blanks, no final line break) through `path` with its
// extension replaced by ".tmp" and a rename over `path`.
void _write(const std::filesystem::path& path, const Json& data);

// The generator settings from which the server makes a Dropper world empty: one layer of air in
// the void biome.
inline constexpr std::string_view VOID_SETTINGS =
    R"({"layers":[{"block":"minecraft:air","height":1}],"biome":"minecraft:the_void"})";

// The Classic map's table shipped with an installation: ROOT/parkour_plugin/dropper_levels.json.
std::filesystem::path SHIPPED();
// Variant id to its shipped table ("dropper_short": dropper_short_levels.json beside SHIPPED).
std::map<std::string, std::filesystem::path, std::less<>> SHIPPED_BY_VARIANT();

// The text the design key is the hash of: the design version, for the Short variant also its own
// version and id, the variant's plan and the sorted texts of every palette, as Python prints
// them. The versions are parameters so that a test can see what a change of one of them changes.
std::string design_key_text(std::string_view variant = MAP_ID, int design_version = DESIGN_VERSION,
                            int short_version = SHORT_DESIGN_VERSION);
// The first 16 hexadecimal digits of the SHA-1 of design_key_text(variant): when it differs from
// a world table's "key", the table is out of date. Throws std::invalid_argument for a variant
// that is not in VARIANTS.
std::string design_key(std::string_view variant = MAP_ID);

// Designs a variant's levels: variant id -> its level specs in play order.
using Designer = std::function<std::vector<Json>(std::string_view variant)>;

// Writes the world's dropper_levels.json and velmora_levels.json when needed and returns the
// levels they describe: the level objects of a current world or shipped table, or the full specs
// of levels that were designed (by `designer`; empty: the Dropper designer) or given. A level
// whose route check failed stops the call before either table is written. One writer per world at
// a time: a second caller waits and then finds the first one's table current.
Json write_tables(const std::filesystem::path& world, std::optional<std::vector<Json>> specs = std::nullopt,
                  std::string_view variant = MAP_ID, const Designer& designer = {});

// Installs the pack, writes the tables, then the map info file beside the world; returns the
// streamer's message ("Dropper: 100 levels designed; ...").
std::string prepare(const std::filesystem::path& world, std::string_view variant = MAP_ID,
                    const Designer& designer = {});

}  // namespace ostrel::dropper::world
