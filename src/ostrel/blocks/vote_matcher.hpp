#pragma once

// What a block-mode controller holds its chat matcher through: Block Destruction's BlockMatcher and
// Chunk Replacement's own vocabulary both implement it, and the controller swaps the whole matcher
// (a shared_ptr<const VoteMatcher>) when the settings or the server's block list change. A matcher
// never changes after its constructor, so any thread may read one it holds.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::blocks {

class VoteMatcher {
public:
    virtual ~VoteMatcher() = default;

    // The key one chat message votes for, or none.
    virtual std::optional<std::string> match(std::string_view text) const = 0;
    // Why the message can never be a vote, in the streamer's words, where the matcher knows a
    // reason beyond "not a block name"; none otherwise.
    virtual std::optional<std::string> refusal(std::string_view) const { return std::nullopt; }
    // The key's display name (a readable form of the key when it has no entry).
    virtual std::string name(std::string_view key) const = 0;
    // A new list of the block ids a win of the key deletes; empty for an unknown key.
    virtual std::vector<std::string> blocks(std::string_view key) const = 0;
    // How many keys can be voted, and how many texts count as a vote.
    virtual std::size_t type_count() const = 0;
    virtual std::size_t name_count() const = 0;
};

}  // namespace ostrel::blocks
