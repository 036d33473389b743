/*
 * Answers item questions from two fixed tables: enchantment ids are matched exactly by a linear
 * search, while stack sizes come from a binary search that the give limit builds on.
 */
#include "ostrel/config/items.hpp"

#include <algorithm>
#include <array>

#include "ostrel/gamedata/stack_sizes.hpp"

namespace ostrel::items {

namespace {

// The size must equal the number of names: a missing name would leave an empty entry, and an empty
// id would then count as known.
constexpr std::array<std::string_view, 42> ENCHANTMENTS{
    "aqua_affinity",
    "bane_of_arthropods",
    "binding_curse",
    "blast_protection",
    "breach",
    "channeling",
    "density",
    "depth_strider",
    "efficiency",
    "feather_falling",
    "fire_aspect",
    "fire_protection",
    "flame",
    "fortune",
    "frost_walker",
    "impaling",
    "infinity",
    "knockback",
    "looting",
    "loyalty",
    "luck_of_the_sea",
    "lure",
    "mending",
    "multishot",
    "piercing",
    "power",
    "projectile_protection",
    "protection",
    "punch",
    "quick_charge",
    "respiration",
    "riptide",
    "sharpness",
    "silk_touch",
    "smite",
    "soul_speed",
    "sweeping_edge",
    "swift_sneak",
    "thorns",
    "unbreaking",
    "vanishing_curse",
    "wind_burst",
};

bool listed(std::string_view id, const auto& names) {
    return std::find(std::begin(names), std::end(names), id) != std::end(names);
}

}  // namespace

bool is_known_enchantment(std::string_view id) { return listed(id, ENCHANTMENTS); }

int max_stack(std::string_view id) {
    const auto* end = std::end(gamedata::SMALL_STACKS);
    // Needs SMALL_STACKS sorted by id in byte order; a misplaced row could be missed and its item
    // reported as 64.
    const auto* it =
        std::lower_bound(std::begin(gamedata::SMALL_STACKS), end, id,
                         [](const gamedata::StackSize& row, std::string_view k) { return row.id < k; });
    // The search yields the first row not below the id, possibly another item's or the end, hence
    // both tests.
    return it != end && it->id == id ? it->size : 64;
}

int most_at_once(std::string_view id, bool into_slot) {
    // A stack size of 16 gives 16 into a slot, otherwise 1600.
    return into_slot ? max_stack(id) : max_stack(id) * STACKS_PER_GIVE;
}

}  // namespace ostrel::items
