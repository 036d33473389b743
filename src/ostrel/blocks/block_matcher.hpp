#pragma once

// Block Destruction's chat matcher: one chat message -> the block type it votes for. Its names are
// the dictionary's groups (display names and aliases), the streamer's own aliases and, when allowed,
// every block id the game server reports. Built on the controller loop for the chat and on the GUI
// thread by the Blocks page's try-out field (at every keystroke), so building and asking are cheap.
//
//   BlockMatcher m(blocks::settings(cfg), vanilla);
//   if (auto key = m.match("grass block")) clock.add_vote(*key);   // "dirt"
//   m.name("dirt");     // "Dirt and Grass"
//   m.blocks("dirt");   // {"dirt", "grass_block"}

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ostrel/blocks/vote_matcher.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::blocks {

// A chat text as a name: lower-cased (Python's full lower-casing), "_" and every character outside
// a-z and 0-9 turned into blanks, runs of blanks made one, both ends trimmed. "Grass_Block!!" ->
// "grass block"; "!!!" -> "".
std::string norm(std::string_view text);

// The display name of a block id: "_" read as a blank, then title case by letters
// ("jack_o_lantern" -> "Jack O Lantern").
std::string block_display_name(std::string_view id);

class BlockMatcher final : public VoteMatcher {
    struct SvHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };

public:
    struct Type {
        std::string display;
        std::vector<std::string> ids;
    };

    // `settings` is the mode's merged settings (match_mode, disabled, any_vanilla_block,
    // extra_aliases; values of the wrong kind are left out); `vanilla` the server's block ids (empty
    // when unknown).
    explicit BlockMatcher(const Json& settings, const std::vector<std::string>& vanilla = {});

    std::optional<std::string> match(std::string_view text) const override;
    std::string name(std::string_view key) const override;
    std::vector<std::string> blocks(std::string_view key) const override;
    std::size_t type_count() const override { return types_.size(); }
    std::size_t name_count() const override { return names_.size(); }

    const std::string& mode() const { return mode_; }
    // Votable keys with what their win shows and deletes.
    const auto& types() const { return types_; }
    // Every name in the order it was first entered, with the key it votes for now.
    const std::vector<std::pair<std::string, std::string>>& names() const { return names_; }
    // All names, longest first; equal lengths keep the order of names().
    std::vector<std::string> by_len() const;

private:
    using NameIndex = std::unordered_map<std::string, std::size_t, SvHash, std::equal_to<>>;

    void enter(std::string name, const std::string& key);

    std::string mode_;
    bool contains_ = false;
    std::unordered_map<std::string, Type, SvHash, std::equal_to<>> types_;
    std::vector<std::pair<std::string, std::string>> names_;
    NameIndex index_;                  // name -> place in names_
    std::vector<std::size_t> by_len_;  // places in names_, longest first
    std::vector<std::size_t> rank_;    // place in names_ -> place in by_len_
    std::size_t max_words_ = 0;        // most words of a non-empty name
};

}  // namespace ostrel::blocks
