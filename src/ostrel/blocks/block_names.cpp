/*
 * Holds the constant tables behind the chat vote: the groups with their ids and aliases, the ids
 * kept out of it, and the wood and colour stems. Stems are glued to suffixes such as "_log" to
 * fill the larger groups, and ids outside that pattern are appended by hand. The stem arrays are
 * constants, while the set and the group list are built on first use and then stay unchanged.
 * Nothing here checks a group's ids against the protected set, so a new entry must be kept clear
 * of it by hand.
 */
#include "ostrel/blocks/block_names.hpp"

namespace ostrel::blocks {

// These stems take "_log", "_leaves" and "_planks" alike, so a wood belongs here only if all three
// ids exist for it. Bamboo, crimson and warped don't fit and are added per group below.
const std::array<std::string_view, 9> WOODS{"oak",      "spruce",   "birch",  "jungle",  "acacia",
                                            "dark_oak", "mangrove", "cherry", "pale_oak"};

// Each stem must be valid with both "_wool" and "_terracotta", so a new colour widens two groups
// at once.
const std::array<std::string_view, 16> COLORS{"white", "orange", "magenta",    "light_blue", "yellow", "lime",
                                              "pink",  "gray",   "light_gray", "cyan",       "purple", "blue",
                                              "brown", "green",  "red",        "black"};

const std::unordered_set<std::string>& PROTECTED() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together, and doesn't depend on the order in which source files initialise.
    static const std::unordered_set<std::string> ids{"air",
                                                     "barrier",
                                                     "bedrock",
                                                     "cave_air",
                                                     "chain_command_block",
                                                     "command_block",
                                                     "end_gateway",
                                                     "end_portal",
                                                     "end_portal_frame",
                                                     "jigsaw",
                                                     "light",
                                                     "moving_piston",
                                                     "nether_portal",
                                                     "reinforced_deepslate",
                                                     "repeating_command_block",
                                                     "spawner",
                                                     "structure_block",
                                                     "structure_void",
                                                     "test_block",
                                                     "test_instance_block",
                                                     "trial_spawner",
                                                     "vault",
                                                     "void_air"};
    return ids;
}

// The set has no transparent hash, so the view must become a std::string first. The comparison is
// exact: "bedrock" is found, "Bedrock" and "minecraft:bedrock" are not.
bool is_protected(std::string_view id) { return PROTECTED().contains(std::string(id)); }

namespace {

// Keeps the order of the stems: WOODS with "_log" gives "oak_log", "spruce_log" and so on to
// "pale_oak_log".
template <std::size_t N>
std::vector<std::string> with_suffix(const std::array<std::string_view, N>& stems, std::string_view suffix) {
    std::vector<std::string> out;
    out.reserve(N);
    for (auto stem : stems) out.push_back(std::string(stem) + std::string(suffix));
    return out;
}

// Takes `a` by value so that a temporary from with_suffix is moved in, extended and moved out
// without copying its strings.
std::vector<std::string> joined(std::vector<std::string> a, std::initializer_list<const char*> tail) {
    for (const char* s : tail) a.emplace_back(s);
    return a;
}

std::vector<BlockGroup> make_groups() {
    // The plain block has no colour stem, so it goes in first and the sixteen coloured ids follow,
    // seventeen in all.
    std::vector<std::string> terracotta{"terracotta"};
    for (auto& id : with_suffix(COLORS, "_terracotta")) terracotta.push_back(id);
    // A key need not be a block id: "logs" stands for eleven ids, nine from WOODS and two stems.
    return {
        {"stone", "Stone", {"stone"}, {}},
        {"cobblestone", "Cobblestone", {"cobblestone"}, {"cobble"}},
        {"dirt",
         "Dirt and Grass",
         {"dirt", "grass_block"},
         {"grass block", "grass", "grassblock", "grass blocks", "dirt block", "dirt and grass",
          "grass and dirt"}},
        {"water", "Water", {"water", "bubble_column", "kelp", "kelp_plant", "seagrass", "tall_seagrass"}, {}},
        {"lava", "Lava", {"lava"}, {}},
        {"sand", "Sand", {"sand"}, {}},
        {"gravel", "Gravel", {"gravel"}, {}},
        {"deepslate", "Deepslate", {"deepslate"}, {}},
        {"netherrack", "Netherrack", {"netherrack"}, {}},
        {"end_stone", "End Stone", {"end_stone"}, {"endstone"}},
        {"coal_ore", "Coal Ore", {"coal_ore", "deepslate_coal_ore"}, {}},
        {"iron_ore", "Iron Ore", {"iron_ore", "deepslate_iron_ore"}, {}},
        {"copper_ore", "Copper Ore", {"copper_ore", "deepslate_copper_ore"}, {}},
        {"gold_ore", "Gold Ore", {"gold_ore", "deepslate_gold_ore", "nether_gold_ore"}, {}},
        {"redstone_ore", "Redstone Ore", {"redstone_ore", "deepslate_redstone_ore"}, {}},
        {"lapis_ore", "Lapis Ore", {"lapis_ore", "deepslate_lapis_ore"}, {"lapis lazuli ore"}},
        {"diamond_ore", "Diamond Ore", {"diamond_ore", "deepslate_diamond_ore"}, {"diamond ores"}},
        {"emerald_ore", "Emerald Ore", {"emerald_ore", "deepslate_emerald_ore"}, {}},
        {"nether_quartz_ore", "Nether Quartz Ore", {"nether_quartz_ore"}, {"quartz ore"}},
        {"ancient_debris", "Ancient Debris", {"ancient_debris"}, {"debris"}},
        {"logs",
         "All Logs",
         joined(with_suffix(WOODS, "_log"), {"crimson_stem", "warped_stem"}),
         {"logs", "log"}},
        {"leaves",
         "All Leaves",
         joined(with_suffix(WOODS, "_leaves"), {"azalea_leaves", "flowering_azalea_leaves"}),
         {"leaves", "leaf"}},
        {"planks",
         "All Planks",
         joined(with_suffix(WOODS, "_planks"), {"bamboo_planks", "crimson_planks", "warped_planks"}),
         {"planks", "wood planks", "wooden planks"}},
        {"wool", "All Wool", with_suffix(COLORS, "_wool"), {"wool"}},
        {"terracotta", "All Terracotta", terracotta, {"terracotta"}},
        {"snow", "Snow", {"snow", "snow_block", "powder_snow"}, {}},
        {"ice", "Ice", {"ice", "packed_ice", "blue_ice", "frosted_ice"}, {}},
        {"flowers",
         "All Flowers",
         {"dandelion",    "poppy",       "blue_orchid", "allium",      "azure_bluet", "red_tulip",
          "orange_tulip", "white_tulip", "pink_tulip",  "oxeye_daisy", "cornflower",  "lily_of_the_valley",
          "sunflower",    "lilac",       "rose_bush",   "peony",       "torchflower", "pitcher_plant",
          "wither_rose",  "pink_petals"},
         {"flowers", "flower"}},
        {"short_grass",
         "Tall Grass",
         {"short_grass", "tall_grass", "fern", "large_fern"},
         {"tall grass", "plants"}},
        {"dripstone", "Dripstone", {"dripstone_block", "pointed_dripstone"}, {}},
        {"moss", "Moss", {"moss_block", "moss_carpet"}, {}},
        {"glass", "Glass", {"glass", "glass_pane"}, {}},
        {"torch", "Torches", {"torch", "wall_torch"}, {"torches"}},
    };
}

}  // namespace

const std::vector<BlockGroup>& GROUPS() {
    static const std::vector<BlockGroup> groups = make_groups();
    return groups;
}

}  // namespace ostrel::blocks
