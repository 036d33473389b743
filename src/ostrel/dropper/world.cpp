/*
 * Builds the data pack that makes the world taller and tells whether a world has it. The dimension
 * type is put together in memory as JSON, then written with the pack's description into the
 * world's datapacks folder. The presence of the description file is the sole mark of an installed
 * pack, which is why the writing order matters.
 */
#include "ostrel/dropper/world.hpp"

#include <nlohmann/json.hpp>

#include "ostrel/util/files.hpp"

namespace ostrel::dropper::world {

namespace fs = std::filesystem;

Json dimension_type() {
    Json error = Json::object();
    error["translate"] = "block.minecraft.bed.no_sleep";
    Json bed = Json::object();
    bed["can_set_spawn"] = "always";
    bed["can_sleep"] = "when_dark";
    bed["error_message"] = std::move(error);
    Json attributes = Json::object();
    attributes["minecraft:gameplay/bed_rule"] = std::move(bed);
    attributes["minecraft:gameplay/nether_portal_spawns_piglin"] = false;
    attributes["minecraft:gameplay/respawn_anchor_works"] = false;
    attributes["minecraft:visual/ambient_light_color"] = "#0a0a0a";
    attributes["minecraft:visual/cloud_color"] = "#ccffffff";
    attributes["minecraft:visual/cloud_height"] = 192.33;
    attributes["minecraft:visual/fog_color"] = "#c0d8ff";
    attributes["minecraft:visual/sky_color"] = "#78a7ff";

    Json dim = Json::object();
    dim["ambient_light"] = 0.0;
    dim["attributes"] = std::move(attributes);
    dim["coordinate_scale"] = 1.0;
    dim["default_clock"] = "minecraft:overworld";
    dim["has_ceiling"] = false;
    dim["has_ender_dragon_fight"] = false;
    dim["has_skylight"] = true;
    // With min_y -1024 the top layer is 1023. The game takes heights and min_y in multiples of 16
    // only, and no logical_height above height.
    dim["height"] = HEIGHT;
    dim["infiniburn"] = "#minecraft:infiniburn_overworld";
    dim["logical_height"] = HEIGHT;
    dim["min_y"] = MIN_Y;
    dim["monster_spawn_block_light_limit"] = 0;
    dim["monster_spawn_light_level"] = 0;
    dim["timelines"] = "#minecraft:in_overworld";
    return dim;
}

void install_pack(const fs::path& world) {
    const fs::path pack = world / "datapacks" / PACK;
    // The game's own namespace and the name overworld.json make the file replace the built-in
    // overworld type instead of adding a new one.
    const fs::path dims = pack / "data" / "minecraft" / "dimension_type";
    // Makes the pack folder on the way, so pack.mcmeta has its place too; folders that already
    // exist are no error.
    fs::create_directories(dims);
    Json inner = Json::object();
    inner["min_format"] = 107;
    inner["max_format"] = 107;
    inner["description"] = "Velmora Dropper: a 2048-block tall world for long drops";
    Json mcmeta = Json::object();
    mcmeta["pack"] = std::move(inner);
    // pack.mcmeta last: `installed` looks at it alone, so it must not stand before the dimension
    // type is whole (the server would make a world of the ordinary height).
    write_atomic(dims / "overworld.json", dump_indented(dimension_type(), 1));
    write_atomic(pack / "pack.mcmeta", dump_indented(mcmeta, 1));
}

bool installed(const fs::path& world) { return fs::exists(world / "datapacks" / PACK / "pack.mcmeta"); }

void _write(const fs::path& path, const Json& data) { write_atomic(path, dump_compact(data)); }

}  // namespace ostrel::dropper::world
