#include "ostrel/config/items.hpp"

#include <algorithm>
#include <array>

namespace ostrel::items {

namespace {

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

// Whole families by the end of their ids: tools, weapons, armour, filled buckets, boats, carts, beds,
// bowls, potions (a single stack) and signs and banners (16).
constexpr std::string_view SINGLE_ENDINGS[] = {
    "_sword",    "_pickaxe",     "_axe",         "_shovel", "_hoe",   "_helmet", "_chestplate",
    "_leggings", "_boots",       "_horse_armor", "_bucket", "_boat",  "_raft",   "_minecart",
    "_bed",      "_shulker_box", "_stew",        "_soup",   "potion", "_bundle",
};
constexpr std::string_view SINGLE[] = {
    "bow",
    "bundle",
    "cake",
    "carrot_on_a_stick",
    "crossbow",
    "debug_stick",
    "elytra",
    "enchanted_book",
    "fishing_rod",
    "flint_and_steel",
    "goat_horn",
    "knowledge_book",
    "mace",
    "minecart",
    "saddle",
    "shears",
    "shield",
    "shulker_box",
    "spyglass",
    "brush",
    "totem_of_undying",
    "trident",
    "warped_fungus_on_a_stick",
    "wolf_armor",
    "writable_book",
};
constexpr std::string_view SIXTEEN_ENDINGS[] = {"_sign", "_banner"};
constexpr std::string_view SIXTEEN[] = {"armor_stand", "blue_egg",     "brown_egg", "bucket",      "egg",
                                        "ender_pearl", "honey_bottle", "snowball",  "written_book"};

bool listed(std::string_view id, const auto& names) {
    return std::find(std::begin(names), std::end(names), id) != std::end(names);
}

bool ends_in(std::string_view id, const auto& endings) {
    return std::any_of(std::begin(endings), std::end(endings),
                       [id](std::string_view end) { return id.ends_with(end); });
}

}  // namespace

bool is_known_enchantment(std::string_view id) { return listed(id, ENCHANTMENTS); }

int max_stack(std::string_view id) {
    if (id.starts_with("music_disc_") || listed(id, SINGLE) || ends_in(id, SINGLE_ENDINGS)) return 1;
    if (listed(id, SIXTEEN) || ends_in(id, SIXTEEN_ENDINGS)) return 16;
    return 64;
}

int most_at_once(std::string_view id, bool into_slot) {
    return into_slot ? max_stack(id) : max_stack(id) * STACKS_PER_GIVE;
}

}  // namespace ostrel::items
