// The built-in Lucky Block table and the plugin's built-in outcomes. The default weights are real
// percentages with the default shares: a weight of 3.5 is 3.5 % of all Lucky Blocks.

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "ostrel/blocks/lucky.hpp"

namespace ostrel::blocks::lucky {

// The keys are what a "preset" outcome names in its `preset` field, and lucky::preset finds them
// by exact text. The array size is fixed in the header as well: with fewer entries than 16 the
// rest would be empty, and a lookup of an empty key would then succeed. The entries are views of
// string literals, so they stay valid for the whole run.
const std::array<Preset, 16> PRESETS{{
    {"wolf_bodyguards", "helpful",
     "2 tamed wolves that follow and protect you (5 minutes; at most 6 at a time)"},
    {"iron_golem", "helpful",
     "1 friendly Iron Golem that fights hostile mobs (5 minutes; at most 2; no room: wolves)"},
    {"baby_zombies", "harmful", "2 Baby Zombies"},
    {"ghast", "harmful", "1 Ghast above you where there is room and you can see it (else 2 Blazes)"},
    {"ravager", "harmful", "1 Ravager (no room for it: a Vindicator)"},
    {"phantoms", "harmful", "3 Phantoms in the open air above you (a cave: Cave Spiders)"},
    {"tnt", "harmful", "1 primed TNT next to you, about a 3-second fuse"},
    {"double_tnt", "harmful", "2 primed TNT next to you, about a 3-second fuse"},
    {"falling_anvil", "harmful", "an Anvil drops on you from 5 blocks up"},
    {"cobweb_trap", "harmful", "Cobwebs around you (feet and head), removed after 8 s"},
    {"lava_trap", "harmful", "2 lava blocks 2-3 blocks from you, removed after 6 s"},
    {"floor_collapse", "harmful",
     "a 3x3 hole under you, 3 deep (1 deep over a big cave); never protected blocks"},
    {"knockback_blast", "harmful", "a small blast (no broken blocks) that throws you back"},
    {"arrow_volley", "harmful", "6 real arrows shot at you from above"},
    {"falling_gravel", "harmful", "8 falling Gravel / Sand blocks around you"},
    {"lightning", "harmful", "a real lightning strike next to you"},
}};

namespace {

using ItemPairs = std::initializer_list<std::pair<const char*, int>>;

// The common keys of a built-in outcome, in the table's order.
Json outcome(const char* id, const char* name, const char* type, bool helpful, double weight) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array. Each outcome starts enabled, and the builders below add their own keys behind
    // these six.
    return Json{{"id", id},           {"name", name},     {"type", type},
                {"helpful", helpful}, {"weight", weight}, {"enabled", true}};
}

// A helpful item outcome; `equip` only on armour (put on when that slot is free).
Json _i(const char* id, const char* name, double weight, ItemPairs items, bool equip = false) {
    // The type "item" is what makes the checks look at `items`; helpful is fixed to true, so a
    // harmful item outcome can't be built with this function.
    Json e = outcome(id, name, "item", true, weight);
    // Starts as an explicit array so that even an empty list of items would be stored as a list
    // and not as null.
    Json list = Json::array();
    // Each pair is stored as a two-element array, for example ["torch", 16], which is the shape
    // the item checks demand. Json::array is spelled out because nested braces around a text and a
    // number could be read as an object instead. The pairs live in a temporary of the calling
    // expression, so they must be copied here and not kept.
    for (const auto& [item, n] : items) list.push_back(Json::array({item, n}));
    e["items"] = std::move(list);
    // The key is written only when it is true; other item outcomes lack it altogether, so a reader
    // has to treat a missing `equip` as false.
    if (equip) e["equip"] = true;
    return e;
}

// A harmful mob outcome.
Json _m(const char* id, const char* name, double weight, const char* mob, int count) {
    // The type "mob" selects the checks on `mob` and `count`, and false places the outcome in the
    // harmful group.
    Json e = outcome(id, name, "mob", false, weight);
    // Must be one of the names in MOBS, spelled exactly. Nothing checks this when the table is
    // built; a wrong name shows up only when problems is asked.
    e["mob"] = mob;
    // An int is stored as a JSON integer, which the check for 1 to 20 mobs requires. The largest
    // count in the built-in table is 8, for the silverfish.
    e["count"] = count;
    return e;
}

// One of the plugin's built-in outcomes.
Json _p(const char* id, const char* name, double weight, const char* key, bool helpful = false) {
    // `helpful` defaults to false because only the wolves and the Iron Golem among the built-in
    // outcomes are helpful. This flag, not the group word in PRESETS, decides which share the
    // outcome draws on in odds, so the two have to be kept in step by hand.
    Json e = outcome(id, name, "preset", helpful, weight);
    // Has to match a key in PRESETS. In the table below the outcome's id happens to be the same
    // text, but the two are separate: the id identifies the row, the key selects the built-in
    // outcome.
    e["preset"] = key;
    return e;
}

}  // namespace

// Hands out a reference to one shared table. Code that wants to edit the rows needs its own copy,
// which defaults and table provide.
const Json& DEFAULTS() {
    // Built once, on the first call, with the helpful rows ahead of the harmful ones; odds keeps
    // this order. Ids must be unique, or problems reports the later row. The helpful weights add
    // up to 70 and the harmful ones to 30, so with the default shares the creeper's 1.8 gives 30 /
    // 100 * 1.8 / 30 = 0.018. Raising it to 3.3 makes the harmful sum 31.5: the creeper then gets
    // about 0.0314, not 0.033, and the zombies' 2.2 drops to about 0.0210. A changed weight
    // therefore needs balancing within its group.
    static const Json table = Json::array({
        _i("full_gold_armor", "Full Gold Armor", 4.0,
           {{"golden_helmet", 1}, {"golden_chestplate", 1}, {"golden_leggings", 1}, {"golden_boots", 1}},
           true),
        _i("iron_helmet", "Iron Helmet", 3.0, {{"iron_helmet", 1}}, true),
        _i("iron_chestplate", "Iron Chestplate", 3.5, {{"iron_chestplate", 1}}, true),
        _i("iron_leggings", "Iron Leggings", 3.0, {{"iron_leggings", 1}}, true),
        _i("iron_boots", "Iron Boots", 3.5, {{"iron_boots", 1}}, true),
        _i("diamond_helmet", "Diamond Helmet", 2.0, {{"diamond_helmet", 1}}, true),
        _i("diamond_chestplate", "Diamond Chestplate", 2.5, {{"diamond_chestplate", 1}}, true),
        _i("diamond_leggings", "Diamond Leggings", 2.0, {{"diamond_leggings", 1}}, true),
        _i("diamond_boots", "Diamond Boots", 2.5, {{"diamond_boots", 1}}, true),
        _i("iron_pickaxe", "Iron Pickaxe", 3.5, {{"iron_pickaxe", 1}}),
        _i("iron_sword", "Iron Sword", 3.5, {{"iron_sword", 1}}),
        _i("iron_axe", "Iron Axe", 2.5, {{"iron_axe", 1}}),
        _i("iron_shovel", "Iron Shovel & Torches", 2.0, {{"iron_shovel", 1}, {"torch", 16}}),
        _i("stone_tools", "Stone Tool Kit", 1.5,
           {{"stone_pickaxe", 1}, {"stone_axe", 1}, {"stone_sword", 1}}),
        _i("diamond_pickaxe", "Diamond Pickaxe", 0.8, {{"diamond_pickaxe", 1}}),
        _i("diamond_axe", "Diamond Axe", 0.5, {{"diamond_axe", 1}}),
        _i("diamond_sword", "Diamond Sword", 0.8, {{"diamond_sword", 1}}),
        _i("bow_arrows", "Bow & Arrows", 1.5, {{"bow", 1}, {"arrow", 24}}),
        _i("crossbow", "Crossbow & Arrows", 1.0, {{"crossbow", 1}, {"arrow", 16}}),
        _i("sword_shield", "Iron Sword & Shield", 1.0, {{"iron_sword", 1}, {"shield", 1}}),
        _i("wood_supply", "Wood Supply", 3.5, {{"oak_log", 32}}),
        _i("stone_supply", "Stone Supply", 3.5, {{"cobblestone", 64}}),
        _i("plank_supply", "Plank Supply", 1.0, {{"oak_planks", 64}}),
        _i("dirt_supply", "Dirt Supply", 0.5, {{"dirt", 48}}),
        _i("ladder_supply", "Ladder Supply", 0.8, {{"ladder", 32}, {"oak_planks", 16}}),
        _i("scaffolding_supply", "Scaffolding Supply", 0.7, {{"scaffolding", 32}}),
        _i("torch_supply", "Torch Supply", 1.0, {{"torch", 24}, {"coal", 12}}),
        _i("starter_station", "Starter Station", 1.0, {{"crafting_table", 1}, {"furnace", 1}, {"coal", 12}}),
        _i("bread_supply", "Bread Supply", 1.2, {{"bread", 16}}),
        _i("steak_supply", "Steak Supply", 1.2, {{"cooked_beef", 12}}),
        _i("chicken_supply", "Chicken Supply", 1.0, {{"cooked_chicken", 12}}),
        _i("golden_carrots", "Golden Carrots", 1.0, {{"golden_carrot", 16}}),
        _i("golden_apple", "Golden Apple", 1.0, {{"golden_apple", 1}}),
        _i("double_golden_apple", "Double Golden Apple", 0.5, {{"golden_apple", 2}}),
        _i("enchanted_golden_apple", "Enchanted Golden Apple", 0.3, {{"enchanted_golden_apple", 1}}),
        _i("totem", "Totem of Undying", 0.4, {{"totem_of_undying", 1}}),
        _i("water_bucket", "Water Bucket", 1.0, {{"water_bucket", 1}}),
        _i("lava_bucket", "Lava Bucket", 0.5, {{"lava_bucket", 1}}),
        _i("iron_supplies", "Iron Supplies", 1.0, {{"iron_ingot", 12}, {"coal", 16}}),
        _i("diamonds", "Diamonds", 0.4, {{"diamond", 3}}),
        _i("gold_supplies", "Gold Supplies", 0.4, {{"gold_ingot", 12}}),
        _i("obsidian", "Obsidian", 0.5, {{"obsidian", 10}}),
        _i("portal_supplies", "Portal Supplies", 0.4, {{"flint_and_steel", 1}, {"obsidian", 6}}),
        _i("ender_pearls", "Ender Pearls", 0.6, {{"ender_pearl", 2}}),
        _i("eye_of_ender", "Eye of Ender", 0.3, {{"ender_eye", 1}}),
        _i("blaze_rods", "Blaze Rods", 0.3, {{"blaze_rod", 2}}),
        _i("beds", "Beds", 0.5, {{"red_bed", 4}}),
        _p("wolf_bodyguards", "Wolf Bodyguards", 0.6, "wolf_bodyguards", true),
        _p("iron_golem", "Iron Golem", 0.3, "iron_golem", true),
        _m("creeper", "Creeper", 1.8, "creeper", 1),
        _m("creeper_pair", "Creeper Pair", 1.2, "creeper", 2),
        _m("creeper_ambush", "Creeper Ambush", 0.5, "creeper", 3),
        _m("zombies", "Zombies", 2.2, "zombie", 3),
        _m("zombie_horde", "Zombie Horde", 0.8, "zombie", 6),
        _p("baby_zombies", "Baby Zombies", 0.8, "baby_zombies"),
        _m("skeletons", "Skeletons", 2.2, "skeleton", 3),
        _m("skeleton_squad", "Skeleton Squad", 0.8, "skeleton", 5),
        _m("spiders", "Spiders", 1.3, "spider", 4),
        _m("cave_spiders", "Cave Spiders", 0.8, "cave_spider", 3),
        _m("silverfish", "Silverfish", 0.8, "silverfish", 8),
        _m("endermites", "Endermites", 0.6, "endermite", 6),
        _m("slimes", "Slimes", 0.7, "slime", 2),
        _m("magma_cubes", "Magma Cubes", 0.6, "magma_cube", 2),
        _m("drowned", "Drowned", 0.7, "drowned", 2),
        _m("husks", "Husks", 1.0, "husk", 3),
        _m("strays", "Strays", 1.0, "stray", 3),
        _m("bogged", "Bogged", 0.7, "bogged", 3),
        _m("witch", "Witch", 0.7, "witch", 1),
        _m("blazes", "Blazes", 0.6, "blaze", 2),
        _p("ghast", "Ghast", 0.4, "ghast"),
        _m("wither_skeleton", "Wither Skeleton", 0.6, "wither_skeleton", 1),
        _m("piglin_brute", "Piglin Brute", 0.4, "piglin_brute", 1),
        _m("hoglins", "Hoglins", 0.4, "hoglin", 2),
        _m("pillagers", "Pillagers", 0.6, "pillager", 3),
        _m("vindicator", "Vindicator", 0.4, "vindicator", 1),
        _p("ravager", "Ravager", 0.15, "ravager"),
        _p("phantoms", "Phantoms", 0.6, "phantoms"),
        _m("shulker", "Shulker", 0.4, "shulker", 1),
        _m("breeze", "Breeze", 0.4, "breeze", 1),
        _p("tnt", "TNT", 0.4, "tnt"),
        _p("double_tnt", "Double TNT", 0.1, "double_tnt"),
        _p("falling_anvil", "Falling Anvil", 0.7, "falling_anvil"),
        _p("cobweb_trap", "Cobweb Trap", 1.0, "cobweb_trap"),
        _p("lava_trap", "Lava Trap", 0.3, "lava_trap"),
        _p("floor_collapse", "Floor Collapse", 0.3, "floor_collapse"),
        _p("knockback_blast", "Knockback Blast", 1.05, "knockback_blast"),
        _p("arrow_volley", "Arrow Volley", 1.0, "arrow_volley"),
        _p("falling_gravel", "Falling Gravel", 0.7, "falling_gravel"),
        _p("lightning", "Lightning Strike", 0.3, "lightning"),
    });
    // The reference stays valid until the program ends, and as the table is const, threads can
    // read it at the same time.
    return table;
}

}  // namespace ostrel::blocks::lucky
