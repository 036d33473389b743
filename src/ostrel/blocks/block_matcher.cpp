#include "ostrel/blocks/block_matcher.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <numeric>
#include <unordered_set>

#include "ostrel/blocks/block_names.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::blocks {

namespace {

bool name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Keeps a-z and 0-9, one blank for every run of anything else, no blank at either end.
std::string squeeze(std::string_view lowered) {
    std::string out;
    out.reserve(lowered.size());
    bool gap = false;
    for (char c : lowered) {
        if (name_char(c)) {
            if (gap && !out.empty()) out += ' ';
            gap = false;
            out += c;
        } else {
            gap = true;
        }
    }
    return out;
}

std::string blanks_to_underscores(std::string s) {
    std::replace(s.begin(), s.end(), ' ', '_');
    return s;
}

std::size_t word_count(std::string_view name) {
    return name.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(name.begin(), name.end(), ' '));
}

}  // namespace

std::string norm(std::string_view text) {
    // Only the lower case of a character can make it a name character, and for ASCII that is a
    // plain table; the rest (the Kelvin sign, dotted capital I, ...) needs full lower-casing.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) {
        std::string lowered(text);
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return squeeze(lowered);
    }
    return squeeze(py_lower(text));
}

std::string block_display_name(std::string_view id) {
    std::string spaced(id);
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    return title_letters(spaced);
}

void BlockMatcher::enter(std::string name, const std::string& key) {
    auto it = index_.find(name);
    if (it != index_.end()) {
        names_[it->second].second = key;  // re-pointed in place: the name keeps its first place
        return;
    }
    index_.emplace(name, names_.size());
    names_.emplace_back(std::move(name), key);
}

BlockMatcher::BlockMatcher(const Json& settings, const std::vector<std::string>& vanilla) {
    const Json& mode = json_member(settings, "match_mode");
    mode_ = mode.is_string() ? mode.get<std::string>() : "exact";
    contains_ = mode_ == "contains";

    // Only a hand-edited file can hold values of the wrong kind; they are left out so that a matcher
    // is always built.
    std::unordered_set<std::string> disabled;
    if (const Json& d = json_member(settings, "disabled"); d.is_array())
        for (const Json& e : d)
            if (e.is_string()) disabled.insert(blanks_to_underscores(norm(e.get_ref<const std::string&>())));

    // A missing key allows every block the server reports.
    const bool any_vanilla = settings.is_object() && settings.contains("any_vanilla_block")
                                 ? py_truthy(settings["any_vanilla_block"])
                                 : true;
    types_.reserve(vanilla.size() + GROUPS().size());
    names_.reserve(vanilla.size() + 4 * GROUPS().size());
    index_.reserve(vanilla.size() + 4 * GROUPS().size());
    if (any_vanilla) {
        for (const auto& id : vanilla) {
            if (is_protected(id) || disabled.contains(id)) continue;
            types_.insert_or_assign(id, Type{block_display_name(id), {id}});
            enter(norm(id), id);
        }
    }

    const std::unordered_set<std::string> listed(vanilla.begin(), vanilla.end());
    for (const auto& g : GROUPS()) {
        if (disabled.contains(g.key)) continue;
        std::vector<std::string> ids;
        for (const auto& id : g.ids)
            if (!is_protected(id) && (listed.empty() || listed.contains(id))) ids.push_back(id);
        if (ids.empty())
            for (const auto& id : g.ids)
                if (!is_protected(id)) ids.push_back(id);
        types_[g.key] = Type{g.display, std::move(ids)};
        enter(norm(g.key), g.key);
        enter(norm(g.display), g.key);
        for (const auto& alias : g.aliases) enter(norm(alias), g.key);
    }

    if (const Json& extra = json_member(settings, "extra_aliases"); extra.is_object()) {
        for (const auto& [alias, target] : extra.items()) {
            if (!target.is_string()) continue;
            std::string key = blanks_to_underscores(norm(target.get_ref<const std::string&>()));
            if (!types_.contains(key) || disabled.contains(key)) continue;
            enter(norm(alias), key);
        }
    }

    by_len_.resize(names_.size());
    std::iota(by_len_.begin(), by_len_.end(), std::size_t{0});
    std::stable_sort(by_len_.begin(), by_len_.end(), [&](std::size_t a, std::size_t b) {
        return names_[a].first.size() > names_[b].first.size();
    });
    rank_.resize(names_.size());
    for (std::size_t r = 0; r < by_len_.size(); ++r) rank_[by_len_[r]] = r;
    for (const auto& [n, key] : names_) max_words_ = std::max(max_words_, word_count(n));
}

std::optional<std::string> BlockMatcher::match(std::string_view text) const {
    const std::string t = norm(text);
    if (t.empty()) return std::nullopt;
    if (auto it = index_.find(t); it != index_.end()) return names_[it->second].second;
    if (!contains_) return std::nullopt;

    // A name occurs in the message, blank-padded on both sides, exactly when it equals a run of
    // whole words of it; so rather than searching for every name, every run of up to max_words_
    // words is looked up, and of the names found the one first in by_len_ (longest, then earliest
    // entered) wins, which is what the scan of by_len_ would stop at.
    std::vector<std::size_t> starts;
    starts.push_back(0);
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == ' ') starts.push_back(i + 1);
    std::size_t best = names_.size();
    for (std::size_t w = 0; w < starts.size(); ++w) {
        for (std::size_t k = 1; k <= max_words_ && w + k <= starts.size(); ++k) {
            const std::size_t end = w + k < starts.size() ? starts[w + k] - 1 : t.size();
            auto it = index_.find(std::string_view(t).substr(starts[w], end - starts[w]));
            if (it != index_.end() && rank_[it->second] < best) best = rank_[it->second];
        }
    }
    if (best == names_.size()) return std::nullopt;
    return names_[by_len_[best]].second;
}

std::string BlockMatcher::name(std::string_view key) const {
    if (auto it = types_.find(key); it != types_.end()) return it->second.display;
    return block_display_name(key);
}

std::vector<std::string> BlockMatcher::blocks(std::string_view key) const {
    if (auto it = types_.find(key); it != types_.end()) return it->second.ids;
    return {};
}

std::vector<std::string> BlockMatcher::by_len() const {
    std::vector<std::string> out;
    out.reserve(by_len_.size());
    for (std::size_t i : by_len_) out.push_back(names_[i].first);
    return out;
}

}  // namespace ostrel::blocks
