#pragma once

// The fixed catalogue of mobs viewers can bring into the game (entity ids of the game's Java
// edition 1.21.x, without the "minecraft:" namespace), the bosses among them, the spawn-space
// facts the gateway needs, and the built-in chat aliases. Built once, only read afterwards.

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// ---- Names in chat ----------------------------------------------------------------------------

// The words of a text: Unicode lower-casing, "_" and "-" become blanks, then every maximal run of
// a-z and 0-9 in order. Everything else (punctuation, emoji, letters such as "é") only separates.
std::vector<std::string> normalize(std::string_view text);

// The plural of one word (always exactly one form): "-es" after s/x/ch/sh, "-ies" for a consonant
// + y in words of more than 2 characters, else "-s". Naive on purpose: aliases cover the rest.
std::vector<std::string> _plurals(std::string_view word);

// Phrase (normalised words joined by one blank) -> mob id.
using AliasTable = std::map<std::string, std::string, std::less<>>;
// Configured extra aliases in their configured order: alias text as written -> mob id.
using ExtraAliases = std::vector<std::pair<std::string, std::string>>;

// The phrases that name the mobs of `allowed`: every id's generated names (words joined by a blank
// and joined by nothing, each also with the last word in the plural), overridden by the built-in
// aliases and then the extra ones (a later alias with the same phrase wins). An extra alias whose
// text equals a built-in alias's replaces that alias's target; an alias naming an unknown mob is
// skipped. Filtering by `allowed` comes last, so an alias that took a phrase over for a mob outside
// `allowed` hides it.
AliasTable build_alias_table(const std::set<std::string, std::less<>>& allowed,
                             const ExtraAliases& extra = {});

// Reads the mob named by a viewer comment, among the allowed mobs only.
//   "exact":    the whole comment must be one alias phrase (case, punctuation, "_", "-" ignored);
//   otherwise ("contains"): the leftmost mention wins, and at one position the longest phrase
//               (up to MAX_WORDS words), so "wither skeleton" names wither_skeleton, not wither.
// Only the first MAX_COMMENT_WORDS words of a comment count.
class MobMatcher {
public:
    static constexpr std::size_t MAX_WORDS = 3;
    static constexpr std::size_t MAX_COMMENT_WORDS = 60;

    // Throws std::invalid_argument "Unknown mob ids in config: ['a', 'b']" (sorted) when `allowed`
    // holds ids that are not mobs.
    explicit MobMatcher(const std::vector<std::string>& allowed, ExtraAliases extra_aliases = {},
                        std::string mode = "contains");

    // The mob can no longer be named (e.g. the server does not know it). Unknown ids are ignored.
    void disable(std::string_view mob);
    std::optional<std::string> match(std::string_view comment) const;

    const std::set<std::string, std::less<>>& allowed() const { return allowed_; }
    const std::string& mode() const { return mode_; }
    const ExtraAliases& extra() const { return extra_; }
    const AliasTable& table() const { return table_; }

private:
    std::set<std::string, std::less<>> allowed_;
    std::string mode_;
    ExtraAliases extra_;
    AliasTable table_;
};

}  // namespace ostrel::mobs
