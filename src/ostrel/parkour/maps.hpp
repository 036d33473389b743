#pragma once

// The worlds the Parkour server can run: the four parkour maps of 100-Dedur Uzuvode and the two
// Dropper worlds, fixed at build time; the default map's texts read from the catalogue; and the
// level table `velmora_levels.json` the VelmoraParkour plugin reads from a map's world (built here
// for the parkour maps, handed to the Dropper's writer for the Dropper worlds).
//
// Addresses, creators and sites of the outside maps are build settings (map_sources.cpp), empty
// unless the build sets them: an empty `url` means the map cannot be downloaded.
//
//   const MapInfo& m = map_info(map_of(cfg));
//   write_tables(m.id, server_dir / m.world);

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/util/json.hpp"

namespace ostrel::parkour {

// The author and site of the three Parkour Paradise maps: the defaults of `creator` and `site`.
const std::string& DEFAULT_CREATOR();
const std::string& DEFAULT_SITE();

// One world of the Parkour server. Function references are "namespace:path".
struct MapInfo {
    std::string id;         // its key in MAPS; per-map file names are built from it
    std::string name;       // the title shown to the streamer
    std::string zip_top;    // the archive's top folder that holds the world
    std::string page;       // the map's web page
    std::string url;        // the archive's download address; empty: the streamer downloads it
    std::string world;      // the world folder inside the Parkour server folder
    std::string levels_fn;  // the map's function that sets the "level" score from its level areas
    std::string creator = DEFAULT_CREATOR();
    std::string site = DEFAULT_SITE();          // host name of the site it comes from
    std::string start_fn = "main:tp/to_start";  // teleports a player to the course's start
    std::string zip_glob = "";                  // the browser's file name ("*" wildcard); empty: downloaded by the program
    std::string made_for = "26.2";              // the Minecraft version it was made for
    bool operator==(const MapInfo&) const = default;
};

// The catalogue, in the order "pp1", "pp2", "pp3", "l100_2", "dropper", "dropper_short".
const std::vector<MapInfo>& MAPS();
inline constexpr std::array<std::string_view, 4> ORDER{"pp1", "pp2", "pp3", "l100_2"};
inline constexpr std::array<std::string_view, 2> DROPPER_ORDER{"dropper", "dropper_short"};
inline constexpr std::string_view DEFAULT = "pp3";
// ROOT/parkour_plugin/maps: the shipped level tables, "<id>.json" per parkour map.
std::filesystem::path MAPS_DIR();

bool is_dropper(std::string_view map_id);
// The row of `map_id`; std::out_of_range naming the id when the catalogue has none.
const MapInfo& map_info(std::string_view map_id);
// The row of `map_id`, or nullptr.
const MapInfo* find_map(std::string_view map_id);

// The default map ("pp3") and its credits. MAP_NAME, MAP_PAGE and MAP_URL are the catalogue row's.
const std::string& MAP_NAME();
const std::string& MAP_AUTHOR();
const std::string& MAP_PAGE();
const std::string& MAP_URL();
const std::string& MAP_TERMS();    // the site's terms of use, linked by the parkour pages
const std::string& ATTRIBUTION();  // the credits line the parkour pages show

// --- level tables --------------------------------------------------------------------------------

// One level's selector volume in the map's level function.
inline constexpr std::string_view AREA_RE =
    R"(@[as]\[x=(-?\d+),y=(-?\d+),z=(-?\d+),dx=(-?\d+),dy=(-?\d+),dz=(-?\d+)\](?: run scoreboard players set @s)? level (\d+)\b)";

using Area = std::array<long long, 6>;   // x, y, z, dx, dy, dz; extents never negative
using Teleport = std::array<long long, 4>;  // x, y, z, yaw

// <map_dir>/datapacks/main/data/<namespace>/function/<path>.mcfunction, split at the first ":";
// std::invalid_argument for a reference without ":".
std::filesystem::path function_file(const std::filesystem::path& map_dir, std::string_view ref);

// The 100 level areas of the map's level function, level 1 first (`fn` without ":" means
// "main:" + fn). std::invalid_argument "<world>: <n> of 100 level areas found in <fn>" unless the
// levels found are exactly 1 to 100, or naming the function for a number beyond 64 bits, or
// naming the function's file when it is not UTF-8 text.
std::vector<Area> level_areas(const std::filesystem::path& map_dir, std::string_view fn);

// Where the map's start function puts a player: the first "tp @s x y z yaw", truncated toward zero.
Teleport start_teleport(const std::filesystem::path& map_dir, std::string_view start_fn = "main:tp/to_start");

// The shipped level table MAPS_DIR/<map_id>.json, parsed (strict UTF-8, no byte-order mark).
// std::invalid_argument naming the file for an empty file, a byte-order mark, text that is not
// UTF-8 and text that is not JSON ("<file> is not valid JSON: Expecting value: line 1 column 1").
Json table(std::string_view map_id);

// The 100 checked starts [x, y, z, yaw, 0], values copied as they stand; std::invalid_argument
// "<id>.json has <n> starts" for any other count.
Json checked_starts(std::string_view map_id);

// Writes velmora_levels.json into `world_dir` and returns its path: for a parkour map from its
// level function and shipped starts (one line, written in place), for "pp3" removes it (that map
// carries its own levels), for a Dropper world through the Dropper's writer. An id outside MAPS
// fails before anything is touched; a failing map keeps its previous file.
std::filesystem::path write_tables(std::string_view map_id, const std::filesystem::path& world_dir);

}  // namespace ostrel::parkour
