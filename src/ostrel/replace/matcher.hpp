#pragma once

// ReplaceMatcher: one chat message -> the block id it votes for in Chunk Replacement, or no vote.
// It forgives case, punctuation, plurals, common names and (when on) one-letter typos, and never
// returns a gift-only block or one chat can never pick, whatever the block list or the streamer's
// own names say: every result is a key of `types`, an id that passed the id pattern.
//
// Built whole from the mode settings and the server's votable block list and never changed; share
// it as a `std::shared_ptr<const ReplaceMatcher>` and replace it whole.
//
//   ReplaceMatcher m(replace::settings(cfg), vanilla);
//   if (auto id = m.match("watter")) clock.add_vote(*id);   // "water"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ostrel/blocks/vote_matcher.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::replace {

// Lets the maps below be asked with a string_view without making a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A text -> text map that keeps the order in which keys were first added; writing a key again
// replaces its value in place.
class OrderedNames {
public:
    void set(const std::string& key, const std::string& value);
    // Adds only when the key is new.
    void add(const std::string& key, const std::string& value);
    const std::string* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    void erase_if_present(std::string_view key);
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }

private:
    std::vector<std::pair<std::string, std::string>> items_;
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> index_;
};

class ReplaceMatcher final : public blocks::VoteMatcher {
public:
    // `settings`: the mode's settings (reads "match_mode", "typo_tolerance", "disabled",
    // "extra_aliases"); `allowed`: the server's votable block list, FALLBACK when empty. Values of
    // the wrong kind in a hand-edited file are left out, so a matcher is always built.
    explicit ReplaceMatcher(const Json& settings, const std::vector<std::string>& allowed = {});

    std::optional<std::string> match(std::string_view text) const override;
    // The id of the first of `t` (normalised) and its singular candidates that is a name.
    std::optional<std::string> exact(std::string_view t) const;
    // "never votable: <why>" when the whole message (or its singular) names a block chat can
    // never pick, by its id, its name or a built-in short name ("honey"); none otherwise.
    std::optional<std::string> refusal(std::string_view text) const override;
    std::string name(std::string_view key) const override;
    std::vector<std::string> blocks(std::string_view key) const override;
    std::size_t type_count() const override { return types.size(); }
    std::size_t name_count() const override { return names.size(); }

    std::string mode;    // "match_mode"; only "contains" differs from "exact"
    bool typos = true;   // "typo_tolerance"
    OrderedNames types;  // votable id -> display name, in block-list order
    OrderedNames names;  // normalised name -> votable id

    // Longest first, stable among equal lengths.
    const std::vector<std::string>& premium() const { return premium_; }
    const std::vector<std::string>& banned() const { return banned_; }
    const std::vector<std::string>& contains_order() const { return contains_order_; }

private:
    using Buckets = std::vector<std::vector<std::size_t>>;  // by text length: indexes into a list
    bool near(std::string_view t, const std::vector<std::string>& list, const Buckets& by_length) const;
    struct Decision {
        bool decided = false;
        std::optional<std::string> id;
    };
    Decision contains_match(std::string_view t) const;
    std::optional<std::string> typo_match(std::string_view t) const;

    std::vector<std::string> premium_;
    OrderedNames never_names_;                  // normalised name or alias of a never-votable block -> its id
    std::vector<std::string> premium_needles_;  // " phrase ", in premium_ order
    std::vector<std::string> banned_;
    std::unordered_set<std::string, TextHash, std::equal_to<>> banned_set_;
    std::vector<std::string> contains_order_;
    // The typo steps compare only texts within one character of the message's length.
    Buckets premium_by_length_;
    Buckets banned_by_length_;
    Buckets names_by_length_;  // into names.items(), names of at least 4 characters
};

}  // namespace ostrel::replace
