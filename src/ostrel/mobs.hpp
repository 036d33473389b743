#pragma once

// The fixed catalogue of mobs viewers can bring into the game (entity ids of the game's Java
// edition 1.21.x, without the "minecraft:" namespace), the bosses among them, the spawn-space
// facts the gateway needs, and the built-in chat aliases. Built once, only read afterwards.

#include <array>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel::mobs {

// Only ALL_MOBS is made from these two; nothing else reads them.
inline constexpr std::array<std::string_view, 47> PASSIVE{
    "allay",
    "armadillo",
    "axolotl",
    "bat",
    "bee",
    "camel",
    "cat",
    "chicken",
    "cod",
    "copper_golem",
    "cow",
    "dolphin",
    "donkey",
    "fox",
    "frog",
    "glow_squid",
    "goat",
    "happy_ghast",
    "horse",
    "iron_golem",
    "llama",
    "mooshroom",
    "mule",
    "ocelot",
    "panda",
    "parrot",
    "pig",
    "polar_bear",
    "pufferfish",
    "rabbit",
    "salmon",
    "sheep",
    "skeleton_horse",
    "sniffer",
    "snow_golem",
    "squid",
    "strider",
    "tadpole",
    "trader_llama",
    "tropical_fish",
    "turtle",
    "villager",
    "wandering_trader",
    "wolf",
    "zombie_horse",
    "camel_husk",
    "nautilus",
};

inline constexpr std::array<std::string_view, 39> HOSTILE{
    "blaze",
    "bogged",
    "breeze",
    "cave_spider",
    "creaking",
    "creeper",
    "drowned",
    "elder_guardian",
    "endermite",
    "enderman",
    "evoker",
    "ghast",
    "giant",
    "guardian",
    "hoglin",
    "husk",
    "illusioner",
    "magma_cube",
    "phantom",
    "piglin",
    "piglin_brute",
    "pillager",
    "ravager",
    "shulker",
    "silverfish",
    "skeleton",
    "slime",
    "spider",
    "stray",
    "vex",
    "vindicator",
    "witch",
    "wither_skeleton",
    "zoglin",
    "zombie",
    "zombie_villager",
    "zombified_piglin",
    "parched",
    "zombie_nautilus",
};

// The boss types, in the order the leftover sweep visits them.
inline constexpr std::array<std::string_view, 3> BOSSES{"ender_dragon", "wither", "warden"};

// PASSIVE + HOSTILE + BOSSES: the 89 mob ids the program knows. Visit order carries no meaning.
const std::set<std::string, std::less<>>& ALL_MOBS();
bool is_known_mob(std::string_view id);
bool is_boss(std::string_view id);

// Blocks of free height a mob needs at its spawn spot, counted from the spot upwards; a mob
// missing from TALL needs DEFAULT_FREE_HEIGHT.
inline constexpr int DEFAULT_FREE_HEIGHT = 2;
inline constexpr std::array<std::pair<std::string_view, int>, 27> TALL{{
    {"iron_golem", 3}, {"enderman", 3}, {"ravager", 3},        {"giant", 12},       {"wither", 4},
    {"warden", 3},     {"ghast", 4},    {"happy_ghast", 4},    {"ender_dragon", 8}, {"elder_guardian", 2},
    {"polar_bear", 2}, {"camel", 3},    {"camel_husk", 3},     {"sniffer", 2},      {"hoglin", 2},
    {"zoglin", 2},     {"horse", 2},    {"skeleton_horse", 2}, {"zombie_horse", 2}, {"donkey", 2},
    {"mule", 2},       {"llama", 2},    {"trader_llama", 2},   {"creaking", 3},     {"wither_skeleton", 3},
    {"breeze", 2},     {"strider", 2},
}};
int free_height(std::string_view id);

// Mobs that may be spawned with nothing solid under them.
inline constexpr std::array<std::string_view, 12> FLYING{
    "bat",    "bee",   "happy_ghast", "ghast", "allay",   "parrot",
    "wither", "blaze", "breeze",      "vex",   "phantom", "ender_dragon",
};
bool is_flying(std::string_view id);

// Built-in chat aliases (already normalised phrases) and the mob each one names, in merge order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 43> MANUAL_ALIASES{{
    {"golem", "iron_golem"},
    {"irongolem", "iron_golem"},
    {"snowman", "snow_golem"},
    {"snow man", "snow_golem"},
    {"snowmen", "snow_golem"},
    {"pigman", "zombified_piglin"},
    {"pigmen", "zombified_piglin"},
    {"zombie pigman", "zombified_piglin"},
    {"zombie pigmen", "zombified_piglin"},
    {"zombified pigman", "zombified_piglin"},
    {"mushroom cow", "mooshroom"},
    {"skelly", "skeleton"},
    {"skellies", "skeleton"},
    {"wither skelly", "wither_skeleton"},
    {"brute", "piglin_brute"},
    {"puffer", "pufferfish"},
    {"magma", "magma_cube"},
    {"magma slime", "magma_cube"},
    {"endermen", "enderman"},
    {"wolves", "wolf"},
    {"dog", "wolf"},
    {"dogs", "wolf"},
    {"doggo", "wolf"},
    {"puppy", "wolf"},
    {"kitty", "cat"},
    {"kitten", "cat"},
    {"bunny", "rabbit"},
    {"bunnies", "rabbit"},
    {"sheep", "sheep"},
    {"fish", "cod"},
    {"fishes", "cod"},
    {"dragon", "ender_dragon"},
    {"enderdragon", "ender_dragon"},
    {"the wither", "wither"},
    {"witches", "witch"},
    {"foxes", "fox"},
    {"chick", "chicken"},
    {"chickens", "chicken"},
    {"cows", "cow"},
    {"piggy", "pig"},
    {"bees", "bee"},
    {"ghasty", "happy_ghast"},
    {"copper golem", "copper_golem"},
}};

}  // namespace ostrel::mobs
