/*
 * Decides which votable block id, if there is one, a chat message names. The constructor does the
 * costly work: it fills an id table and a name table, gathers the names to refuse, then derives
 * length-sorted lists and by-length indexes from them. match() normalises the message, runs it
 * past the refusals first, then through whole-message, contained-name and typo lookup, stopping at
 * the first step that settles it. The derived lists hold copies and positions, so they have to be
 * built once the names are final.
 */
#include "ostrel/replace/matcher.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/blocks/plugin_text.hpp"
#include "ostrel/replace/vocabulary.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::replace {

void OrderedNames::set(const std::string& key, const std::string& value) {
    if (auto it = index_.find(key); it != index_.end()) {
        items_[it->second].second = value;
        return;
    }
    // The new item's position is the size before the append, so the index entry is made first.
    index_.emplace(key, items_.size());
    items_.emplace_back(key, value);
}

void OrderedNames::add(const std::string& key, const std::string& value) {
    if (!contains(key)) set(key, value);
}

const std::string* OrderedNames::find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
}

void OrderedNames::erase_if_present(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(it->second));
    // Removing an item moves the later ones down a place, so the positions are rebuilt: with three
    // items, erasing position 0 turns positions 1 and 2 into 0 and 1.
    index_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].first, i);
}

namespace {

constexpr std::size_t MAX_MESSAGE = 60;
// Votable names shorter than this are no typo targets either, so "dice" is not taken as a misspelt
// "ice".
constexpr std::size_t MIN_TYPO = 4;

// A name as an id: normalised, blanks as "_", a built-in alias standing for its block.
std::string resolve(std::string_view text) {
    // The alias lookup needs the blanks still in place: "Hay Bale" becomes "hay bale" and then
    // "hay_block", while "Red Sand" has no alias and ends as "red_sand".
    std::string n = norm(text);
    if (auto target = alias_target(n); !target.empty()) return std::string(target);
    std::replace(n.begin(), n.end(), ' ', '_');
    return n;
}

void sort_by_length(std::vector<std::string>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

template <class Get>
std::vector<std::vector<std::size_t>> bucket(std::size_t count, Get length_of) {
    // The 62 lists serve lengths 0 to 61, as a message of 60 characters can still be one letter
    // short of a 61-character name. Longer texts are dropped because no accepted message comes
    // within one character of them.
    std::vector<std::vector<std::size_t>> out(MAX_MESSAGE + 2);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t len = length_of(i);
        if (len < out.size()) out[len].push_back(i);
    }
    return out;
}

}  // namespace

ReplaceMatcher::ReplaceMatcher(const Json& settings, const std::vector<std::string>& allowed) {
    const Json& match_mode = json_member(settings, "match_mode");
    mode = match_mode.is_string() ? match_mode.get<std::string>() : "exact";
    if (settings.is_object() && settings.contains("typo_tolerance"))
        typos = py_truthy(settings["typo_tolerance"]);

    std::unordered_set<std::string, TextHash, std::equal_to<>> disabled;
    if (const Json& list = json_member(settings, "disabled"); list.is_array()) {
        for (const Json& entry : list) {
            if (!entry.is_string()) continue;
            // The lookup reads the alias table with blanks, which is what `resolve` does first.
            disabled.insert(resolve(entry.get_ref<const std::string&>()));
        }
    }

    std::vector<std::string> ids;
    if (!allowed.empty()) {
        for (const auto& id : allowed) {
            if (blocks::command_id(id)) ids.push_back(id);
        }
    } else {
        ids.assign(FALLBACK.begin(), FALLBACK.end());
    }

    // Never-votable names, also for the never-votable ids of FALLBACK a server list may lack.
    std::vector<std::string> never;
    auto add_never = [&](std::string_view id) {
        if (!never_votable(id)) return;
        for (std::string n : {norm(id), norm(display_name(id))}) {
            never_names_.add(n, std::string(id));
            // An id and its display name can normalise to the same text, and FALLBACK may repeat
            // ids of the server's list, so duplicates are dropped here.
            if (std::find(never.begin(), never.end(), n) == never.end()) never.push_back(std::move(n));
        }
    };
    for (const auto& id : ids) add_never(id);
    for (std::string_view id : FALLBACK) add_never(id);

    for (const auto& id : ids) {
        // Aliases are accepted further down only for keys of `types`, so an id skipped here cannot
        // be reached through an alias either.
        if (is_premium_id(id) || disabled.contains(id) || never_votable(id)) continue;
        const std::string display = display_name(id);
        types.set(id, display);
        names.set(norm(id), id);
        names.set(norm(display), id);
    }
    // Built-in aliases give way to names already set. One for a never-votable block, such as
    // "honey" for honey_block, goes to never_names_ for refusal() to explain and does not enter
    // banned_.
    for (const auto& [alias, id] : ALIASES) {
        if (types.contains(id))
            names.add(std::string(alias), std::string(id));
        else if (never_votable(id))
            never_names_.add(std::string(alias), std::string(id));
    }
    if (const Json& extra = json_member(settings, "extra_aliases"); extra.is_object()) {
        for (const auto& [alias, target] : extra.items()) {
            if (!target.is_string()) continue;
            const std::string id = resolve(target.get_ref<const std::string&>());
            // Here set() lets a streamer's alias take over an existing name, but its target must
            // already be votable.
            if (types.contains(id)) names.set(norm(alias), id);
        }
    }
    // Has to follow the streamer's aliases, or they could bring a gift-only word back as a name.
    for (std::string_view word : PREMIUM_WORDS) names.erase_if_present(word);

    premium_.assign(PREMIUM_WORDS.begin(), PREMIUM_WORDS.end());
    sort_by_length(premium_);
    for (const auto& phrase : premium_) premium_needles_.push_back(" " + phrase + " ");
    for (auto& n : never) {
        // A streamer's alias may have claimed a never-votable name for a votable block; that name
        // is then not banned.
        if (!names.contains(n)) banned_.push_back(std::move(n));
    }
    sort_by_length(banned_);
    banned_set_.insert(banned_.begin(), banned_.end());
    for (const auto& [n, id] : names.items()) contains_order_.push_back(n);
    contains_order_.insert(contains_order_.end(), banned_.begin(), banned_.end());
    // Longest first makes "glass pane" come up before "glass", so a message with the pane is
    // refused and not counted for glass. At equal length the stable sort keeps votable names ahead
    // of banned ones.
    sort_by_length(contains_order_);

    // Buckets store positions, so the lists must not be reordered or changed after this.
    premium_by_length_ = bucket(premium_.size(), [&](std::size_t i) { return premium_[i].size(); });
    banned_by_length_ = bucket(banned_.size(), [&](std::size_t i) { return banned_[i].size(); });
    names_by_length_ = bucket(names.size(), [&](std::size_t i) {
        const std::size_t len = names.items()[i].first.size();
        return len < MIN_TYPO ? std::size_t{0} : len;  // bucket 0 is never asked
    });
}

// `t` must not be empty, or t.size() - 1 would wrap round; both callers check MIN_TYPO first.
bool ReplaceMatcher::near(std::string_view t, const std::vector<std::string>& list,
                          const Buckets& by_length) const {
    for (std::size_t len = t.size() - 1; len <= t.size() + 1; ++len) {
        if (len >= by_length.size()) break;
        for (std::size_t i : by_length[len]) {
            if (dist1(t, list[i])) return true;
        }
    }
    return false;
}

std::optional<std::string> ReplaceMatcher::exact(std::string_view t) const {
    // The text as typed goes first, so "bricks" finds its own entry before it is cut to "brick".
    if (const std::string* id = names.find(t)) return *id;
    for (const auto& candidate : singular(t)) {
        if (const std::string* id = names.find(candidate)) return *id;
    }
    return std::nullopt;
}

std::optional<std::string> ReplaceMatcher::refusal(std::string_view text) const {
    const std::string t = norm(text);
    const std::string* id = never_names_.find(t);
    for (const auto& candidate : singular(t)) {
        if (id) break;
        id = never_names_.find(candidate);
    }
    if (!id || names.contains(t)) return std::nullopt;
    // The reason is there to dereference because ids enter never_names_ only after never_votable()
    // has said yes.
    return "never votable: " + std::string(*never_votable_reason(*id));
}

// A decided result without an id is a refusal that match() returns at once; an undecided one lets
// it go on to the typo step.
ReplaceMatcher::Decision ReplaceMatcher::contains_match(std::string_view t) const {
    std::string padded;
    padded.reserve(t.size() + 2);
    padded.append(" ").append(t).append(" ");
    // Gift-only phrases go first, as str.replace does it: left to right, no overlaps.
    for (const auto& needle : premium_needles_) {
        if (padded.find(needle) == std::string::npos) continue;
        std::string out;
        std::size_t from = 0;
        for (std::size_t at; (at = padded.find(needle, from)) != std::string::npos;
             from = at + needle.size()) {
            out.append(padded, from, at - from).append(" ");
        }
        out.append(padded, from);
        padded = std::move(out);
    }
    // Names are whole words of the padded text: " name " with single blanks around it.
    auto occurs = [&](const std::string& n) {
        // Starting at 1 skips the opening blank and keeps at - 1 in range.
        for (std::size_t at = padded.find(n, 1); at != std::string::npos; at = padded.find(n, at + 1)) {
            const std::size_t end = at + n.size();
            if (padded[at - 1] == ' ' && end < padded.size() && padded[end] == ' ') return true;
        }
        return false;
    };
    for (const auto& n : contains_order_) {
        if (n.empty() || n.size() + 2 > padded.size() || !occurs(n)) continue;
        if (const std::string* id = names.find(n)) return {true, *id};
        return {true, std::nullopt};  // a never-votable name spoils the vote
    }
    return {false, std::nullopt};
}

std::optional<std::string> ReplaceMatcher::typo_match(std::string_view t) const {
    if (!typos || t.size() < MIN_TYPO) return std::nullopt;
    if (near(t, premium_, premium_by_length_) || near(t, banned_, banned_by_length_)) return std::nullopt;
    const std::string* found = nullptr;
    for (std::size_t len = t.size() - 1; len <= t.size() + 1 && len < names_by_length_.size(); ++len) {
        for (std::size_t i : names_by_length_[len]) {
            const auto& [n, id] = names.items()[i];
            if (!dist1(t, n)) continue;
            // Several names of one block may be close, but two different blocks make the text
            // ambiguous and neither gets the vote.
            if (found && *found != id) return std::nullopt;
            found = &id;
        }
    }
    if (!found) return std::nullopt;
    return *found;
}

std::optional<std::string> ReplaceMatcher::match(std::string_view text) const {
    const std::string t = norm(text);
    if (t.empty() || t.size() > MAX_MESSAGE) return std::nullopt;
    if (is_premium_text(t)) return std::nullopt;
    if (banned_set_.contains(t)) return std::nullopt;
    for (const auto& candidate : singular(t)) {
        if (banned_set_.contains(candidate)) return std::nullopt;
    }
    // Stops near misses before the lookups: "tent" is one letter from the banned "tnt" and gets no
    // vote. A text that is itself a votable name is let through.
    if (typos && t.size() >= MIN_TYPO && !names.contains(t) && near(t, banned_, banned_by_length_)) {
        return std::nullopt;
    }
    if (auto id = exact(t)) return id;
    if (mode == "contains") {
        if (auto decision = contains_match(t); decision.decided) return decision.id;
    }
    return typo_match(t);
}

std::string ReplaceMatcher::name(std::string_view key) const {
    if (const std::string* display = types.find(key)) return *display;
    return display_name(key);
}

std::vector<std::string> ReplaceMatcher::blocks(std::string_view key) const {
    if (types.contains(key)) return {std::string(key)};
    return {};
}

}  // namespace ostrel::replace
