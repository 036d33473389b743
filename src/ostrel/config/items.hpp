#pragma once

// What the game itself knows about items, as far as a give can go wrong on it: the enchantment ids
// it has, and how many of an item one stack holds. The configuration's checks refuse a give the
// game would refuse at every try; the simulated server answers by the same facts. An id outside
// these tables (a data pack's, a newer game's) is left to the server's reply at delivery.

#include <string_view>

namespace ostrel::items {

// One give command hands over at most this many stacks of an item.
inline constexpr int STACKS_PER_GIVE = 100;

// An enchantment id of the game, without its namespace ("sharpness").
bool is_known_enchantment(std::string_view id);

// How many of the item (an id without its namespace) one stack holds in the game the program
// installs (gamedata/stack_sizes.hpp, from the game's item list): 1, 16, else 64; 64 for an id
// that game does not have.
int max_stack(std::string_view id);

// The most of the item one give hands over: 100 stacks, or one stack into an equipment slot.
int most_at_once(std::string_view id, bool into_slot);

}  // namespace ostrel::items
