#pragma once

// Chunk Replacement's block vocabulary: the gift-only ids and chat phrases chat can never vote, the
// display names that differ from an id's plain form, the built-in aliases and block list, and the
// pure text rules the vote matcher is made of. No Asio, no controller: the mode's page uses these on
// the GUI thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::replace {

// Blocks only a gift may place.
inline constexpr std::array<std::string_view, 6> PREMIUM_IDS{"air",    "cave_air", "void_air",
                                                             "cobweb", "lava",     "lava_cauldron"};

// Chat phrases (normalised) that ask for a gift-only effect, longest first; among phrases of equal
// length this order is the one the matcher cuts them out in.
inline constexpr std::array<std::string_view, 34> PREMIUM_WORDS{"delete the chunk",
                                                                "lava cauldron",
                                                                "cobweb block",
                                                                "cobweb chunk",
                                                                "delete chunk",
                                                                "remove chunk",
                                                                "lava bucket",
                                                                "lava source",
                                                                "molten lava",
                                                                "spider webs",
                                                                "lava block",
                                                                "lava chunk",
                                                                "spider web",
                                                                "spiderwebs",
                                                                "air block",
                                                                "air chunk",
                                                                "lava pool",
                                                                "spiderweb",
                                                                "web chunk",
                                                                "cave air",
                                                                "void air",
                                                                "cob web",
                                                                "deleted",
                                                                "nothing",
                                                                "cobweb",
                                                                "delete",
                                                                "remove",
                                                                "empty",
                                                                "hole",
                                                                "lava",
                                                                "none",
                                                                "void",
                                                                "air",
                                                                "web"};

using NamePair = std::pair<std::string_view, std::string_view>;

// Block id -> display name, where the plain title-cased id reads wrong.
inline constexpr std::array<NamePair, 3> DISPLAY{
    {{"tnt", "TNT"}, {"jack_o_lantern", "Jack o'Lantern"}, {"end_stone", "End Stone"}}};

// Common chat names (normalised) -> block id, in the order the matcher adds them.
extern const std::array<NamePair, 64> ALIASES;

// The block list used when the server reported none.
extern const std::array<std::string_view, 100> FALLBACK;

// Lower case (Unicode rules), "_" as a blank, apostrophes dropped, every other character outside
// a-z, 0-9 and the blank made a blank, blanks collapsed and trimmed: "Grass_Block" -> "grass block".
std::string norm(std::string_view text);

// Singular candidates of a normalised text (its last word changed), 0 to 3 of them in rule order:
// "berries" -> berry, berri, berrie.
std::vector<std::string> singular(std::string_view t);

// One letter apart: equal, one letter inserted, removed or changed, or two neighbours swapped.
bool dist1(std::string_view a, std::string_view b);

// "red_mushroom_block" -> "Red Mushroom Block"; DISPLAY first.
std::string display_name(std::string_view id);

// The whole message (or its singular) is a gift-only phrase or id: "lava", "Cobwebs", "cave air".
bool is_premium_text(std::string_view text);

// Thin blocks a streamer falls through, blocks that kill or trap, and scaffolding: never a vote.
bool never_votable(std::string_view id);
// Why chat can never pick the block, in words for the streamer ("it traps you"); none for a
// block that may be voted.
std::optional<std::string_view> never_votable_reason(std::string_view id);

bool is_premium_id(std::string_view id);
bool is_premium_word(std::string_view t);

// The ALIASES entry of a normalised name, or an empty view.
std::string_view alias_target(std::string_view name);

}  // namespace ostrel::replace
