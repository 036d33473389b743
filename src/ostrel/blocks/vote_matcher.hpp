#pragma once

// What a block-vote controller holds its chat matcher through. Block Destruction and Chunk
// Replacement each have their own matcher; the controller, its summary and its log lines read only
// this. A matcher is built whole and never changed, so it is shared as a
// `std::shared_ptr<const VoteMatcher>` and replaced whole (the GUI thread may build its own).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::blocks {

class VoteMatcher {
public:
    virtual ~VoteMatcher() = default;

    // The block key a chat message votes for, or none.
    virtual std::optional<std::string> match(std::string_view text) const = 0;
    // The display name of a key (keys that cannot be voted get one too).
    virtual std::string name(std::string_view key) const = 0;
    // The block ids a win of `key` changes: a new list, empty for a key that cannot be voted.
    virtual std::vector<std::string> blocks(std::string_view key) const = 0;
    // How many block keys can be voted and how many names vote for them.
    virtual std::size_t type_count() const = 0;
    virtual std::size_t name_count() const = 0;
};

}  // namespace ostrel::blocks
