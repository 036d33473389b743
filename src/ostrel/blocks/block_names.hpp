#pragma once

// The block-name dictionary of Block Destruction's chat vote: the block groups chat can name with
// their display names, the block ids a win deletes and their aliases, and the ids chat may never
// pick. Plain constant data; no Asio, nothing of the controller.

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ostrel::blocks {

// The nine wood kinds and the sixteen colours, in the order the generated group lists follow.
extern const std::array<std::string_view, 9> WOODS;
extern const std::array<std::string_view, 16> COLORS;

// Block ids that never become votable and never stand in a list of ids to delete (bedrock,
// portals, command and structure blocks, ...).
const std::unordered_set<std::string>& PROTECTED();
bool is_protected(std::string_view id);

// One group of the dictionary.
struct BlockGroup {
    std::string key;
    std::string display;
    std::vector<std::string> ids;      // what a win deletes
    std::vector<std::string> aliases;  // further names that vote the group
};

// The 33 groups in their fixed order (a later group's names win over an earlier one's).
const std::vector<BlockGroup>& GROUPS();

}  // namespace ostrel::blocks
