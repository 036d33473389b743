/*
 * Turns viewer comments into mob ids and answers questions about single ids by scanning the
 * header's tables. Comments and aliases both pass through normalize, so a lookup and a table key
 * meet in the same form: lower-case ASCII words joined by one blank. build_alias_table lays
 * aliases over the generated names and filters the result by the allowed set. MobMatcher keeps
 * such a table, rebuilds it whenever a mob is disabled, and match only looks phrases up in it.
 */
#include "ostrel/config/mobs.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>

#include "ostrel/util/pyvalue.hpp"

namespace ostrel::mobs {

// Filled on the first call and shared from then on; an id listed in two of the arrays would still
// appear once.
const std::set<std::string, std::less<>>& ALL_MOBS() {
    static const std::set<std::string, std::less<>> all = [] {
        std::set<std::string, std::less<>> s;
        for (auto id : PASSIVE) s.emplace(id);
        for (auto id : HOSTILE) s.emplace(id);
        for (auto id : BOSSES) s.emplace(id);
        return s;
    }();
    return all;
}

bool is_known_mob(std::string_view id) { return ALL_MOBS().contains(id); }

bool is_boss(std::string_view id) { return std::find(BOSSES.begin(), BOSSES.end(), id) != BOSSES.end(); }

// "giant" gives 12; "cow" is not in TALL and gives 2, and so does an id that is no mob at all.
int free_height(std::string_view id) {
    for (const auto& [mob, height] : TALL)
        if (mob == id) return height;
    return DEFAULT_FREE_HEIGHT;
}

bool is_flying(std::string_view id) { return std::find(FLYING.begin(), FLYING.end(), id) != FLYING.end(); }

// ---- Names in chat ----------------------------------------------------------------------------

namespace {

bool is_word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The caller must keep from + n within words.size(), since nothing is checked here.
std::string join(const std::vector<std::string>& words, std::size_t from, std::size_t n,
                 std::string_view sep) {
    std::string out;
    for (std::size_t i = from; i < from + n; ++i) {
        if (i > from) out += sep;
        out += words[i];
    }
    return out;
}

std::string join(const std::vector<std::string>& words, std::string_view sep = " ") {
    return join(words, 0, words.size(), sep);
}

// Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx.
std::size_t char_count(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::vector<std::string> normalize(std::string_view text) {
    std::vector<std::string> words;
    std::string cur;
    // Does nothing on an empty word, so a run of separators yields no empty entries. The clear is
    // needed because a moved-from string has no specified content.
    auto flush = [&] {
        if (!cur.empty()) words.push_back(std::move(cur));
        cur.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        utf8proc_int32_t cp = -1;
        const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                        static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        if (n <= 0) {  // not UTF-8: a separator like any other non-word character
            ++i;
            flush();
            continue;
        }
        i += static_cast<std::size_t>(n);
        // Full lower-case mapping: the one unconditional multi-character mapping is U+0130 (I with
        // dot above), which lower-cases to "i" followed by a combining dot that ends the word.
        if (cp == 0x130) {
            cur += 'i';
            flush();
            continue;
        }
        const utf8proc_int32_t lc = utf8proc_tolower(cp);
        // The range test must precede the cast: U+0161 cut down to one byte would be 0x61 and pass
        // as "a".
        if (lc < 0x80 && is_word_char(static_cast<char>(lc)))
            cur += static_cast<char>(lc);
        else
            flush();
    }
    flush();
    return words;
}

std::vector<std::string> _plurals(std::string_view word) {
    std::string w(word);
    if (w.ends_with('s') || w.ends_with('x') || w.ends_with("ch") || w.ends_with("sh")) return {w + "es"};
    // The length test also guards the look at the letter before the "y". "puppy" gives "puppies",
    // while "donkey" has a vowel there and gives "donkeys".
    if (w.ends_with('y') && char_count(w) > 2 &&
        std::string_view("aeiou").find(w[w.size() - 2]) == std::string_view::npos)
        return {w.substr(0, w.size() - 1) + "ies"};
    return {w + "s"};
}

AliasTable build_alias_table(const std::set<std::string, std::less<>>& allowed, const ExtraAliases& extra) {
    AliasTable table;
    for (const auto& id : ALL_MOBS()) {
        std::vector<std::string> words;
        for (std::size_t from = 0;;) {
            const auto cut = id.find('_', from);
            words.push_back(id.substr(from, cut == std::string::npos ? std::string::npos : cut - from));
            if (cut == std::string::npos) break;
            from = cut + 1;
        }
        std::vector<std::string> plural = words;
        plural.back() = _plurals(words.back()).front();
        // "iron_golem" yields four phrases: "iron golem", "irongolem", "iron golems" and
        // "irongolems".
        for (const auto* form : {&words, &plural}) {
            table[join(*form, " ")] = id;
            table[join(*form, "")] = id;
        }
    }

    // Built-in aliases, then the configured ones; a configured alias with a built-in's exact text
    // takes that alias's place.
    std::vector<std::pair<std::string, std::string>> merged;
    merged.reserve(MANUAL_ALIASES.size() + extra.size());
    for (const auto& [alias, id] : MANUAL_ALIASES) merged.emplace_back(alias, id);
    for (const auto& [alias, id] : extra) {
        // Compares the text as written, before normalize. A configured "Golem" therefore does not
        // replace the built-in "golem" here but is appended, and wins below because it is written
        // later.
        auto it = std::find_if(merged.begin(), merged.end(), [&alias = alias](const auto& e) { return e.first == alias; });
        if (it != merged.end())
            it->second = id;
        else
            merged.emplace_back(alias, id);
    }
    for (const auto& [alias, id] : merged) {
        if (!is_known_mob(id)) continue;
        // Phrases longer than MAX_WORDS can be found only in exact mode, because the other search
        // never joins more words than that.
        table[join(normalize(alias))] = id;
    }

    AliasTable out;
    for (const auto& [phrase, id] : table)
        if (allowed.contains(id)) out.emplace(phrase, id);
    return out;
}

MobMatcher::MobMatcher(const std::vector<std::string>& allowed, ExtraAliases extra_aliases, std::string mode)
    : allowed_(allowed.begin(), allowed.end()), mode_(std::move(mode)), extra_(std::move(extra_aliases)) {
    py::Value::List unknown;
    // Unknown ids are collected before throwing, so one message names them all.
    for (const auto& id : allowed_)  // a sorted set: the ids come out in ascending order, once each
        if (!is_known_mob(id)) unknown.emplace_back(id);
    if (!unknown.empty())
        throw std::invalid_argument("Unknown mob ids in config: " + py::repr(py::Value(std::move(unknown))));
    table_ = build_alias_table(allowed_, extra_);
}

void MobMatcher::disable(std::string_view mob) {
    auto it = allowed_.find(mob);
    if (it == allowed_.end()) return;
    allowed_.erase(it);
    // Phrases of the removed mob do not fall back to another mob, because overrides are settled
    // before the filter.
    table_ = build_alias_table(allowed_, extra_);
}

std::optional<std::string> MobMatcher::match(std::string_view comment) const {
    std::vector<std::string> words = normalize(comment);
    if (words.size() > MAX_COMMENT_WORDS) words.resize(MAX_COMMENT_WORDS);
    if (words.empty()) return std::nullopt;

    if (mode_ == "exact") {
        auto it = table_.find(join(words));
        if (it == table_.end()) return std::nullopt;
        return it->second;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        // In "a wither skeleton pls" nothing starts at "a"; at the next word "wither skeleton pls"
        // fails and "wither skeleton" hits. If wither_skeleton is not allowed, the same position
        // goes on to "wither".
        for (std::size_t n = MAX_WORDS; n >= 1; --n) {
            if (i + n > words.size()) continue;
            auto it = table_.find(join(words, i, n, " "));
            if (it != table_.end()) return it->second;
        }
    }
    return std::nullopt;
}

}  // namespace ostrel::mobs
