/*
 * Scans text by hand with one-byte character tests and plain searches. The searchers share one
 * plan: text.find locates an anchor (an equals sign, a prefix, a quote), run_end measures what
 * follows, and an anchor without a usable value is passed over for the next. No state is kept
 * between calls. A string_view result points into the caller's text and must not outlive it, while
 * word_pairs and format_parts return copies.
 */
#include "ostrel/util/scan.hpp"

#include <string>

namespace ostrel::scan {

// Compares byte values without any locale, so the bytes of a multi-byte UTF-8 character end a
// word.
bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool digit(char c) { return c >= '0' && c <= '9'; }

bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Takes the bytes of multi-byte UTF-8 characters too, since none of them counts as space.
bool not_space(char c) { return !space(c); }

bool number_char(char c) { return digit(c) || c == '-' || c == '.'; }

std::size_t run_end(std::string_view text, std::size_t from, CharClass cls) {
    while (from < text.size() && cls(text[from])) ++from;
    return from;
}

std::vector<std::pair<std::string, std::string>> word_pairs(std::string_view text, CharClass value) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t floor = 0;  // the end of the previous match: a key starts at or after it
    for (std::size_t eq = text.find('='); eq != std::string_view::npos; eq = text.find('=', eq + 1)) {
        if (eq < floor) continue;
        // The key grows backwards from the "=" but stops at floor. With digit as the value class,
        // "a=12b=3" gives (a, 12) and (b, 3); without floor the second key would be "12b".
        std::size_t key = eq;
        while (key > floor && word_char(text[key - 1])) --key;
        const std::size_t end = run_end(text, eq + 1, value);
        if (key == eq || end == eq + 1) continue;
        out.emplace_back(std::string(text.substr(key, eq - key)), std::string(text.substr(eq + 1, end - eq - 1)));
        floor = end;
        // Puts eq on the value's last byte so the loop's eq + 1 resumes right after it. An "="
        // inside a value is thus not taken as a new pair: with not_space, "a=b=c" gives only (a,
        // b=c).
        if (end > eq + 1) eq = end - 1;
    }
    return out;
}

std::optional<std::string_view> after(std::string_view text, std::string_view prefix, CharClass value,
                                      bool skip_space) {
    // Resumes one byte after a failed match, not behind the prefix, so overlapping prefixes are
    // tried as well.
    for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
        std::size_t from = at + prefix.size();
        if (skip_space) from = run_end(text, from, space);
        const std::size_t end = run_end(text, from, value);
        if (end > from) return text.substr(from, end - from);
    }
    return std::nullopt;
}

std::optional<std::string_view> quoted(std::string_view text, CharClass cls) {
    for (std::size_t q = text.find('"'); q != std::string_view::npos; q = text.find('"', q + 1)) {
        const std::size_t end = run_end(text, q + 1, cls);
        // The run is not shortened to make a match, so cls must not accept the quote itself. After
        // a failure the next quote is tried as an opening one, even if it closed the last text:
        // with word_char, "a b"c" yields c.
        if (end > q + 1 && end < text.size() && text[end] == '"') return text.substr(q + 1, end - q - 1);
    }
    return std::nullopt;
}

namespace {

// After a key's closing quote at `key_end`: `\s+"([^"]*)"`, the value's [begin, end); none when the
// text does not go on so.
std::optional<std::pair<std::size_t, std::size_t>> value_after(std::string_view text, std::size_t key_end) {
    const std::size_t open = run_end(text, key_end + 1, space);
    // At least one space must part key and value, so two quoted texts that touch are no pair.
    if (open == key_end + 1 || open >= text.size() || text[open] != '"') return std::nullopt;
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    // Offsets rather than a view, so that callers can go on searching behind the closing quote.
    // Both are equal for an empty value.
    return std::pair{open + 1, close};
}

}  // namespace

std::vector<std::pair<std::string_view, std::string_view>> quoted_pairs(std::string_view text,
                                                                        CharClass key) {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    for (std::size_t q = text.find('"'); q != std::string_view::npos;) {
        const std::size_t key_end = run_end(text, q + 1, key);
        if (key_end > q + 1 && key_end < text.size() && text[key_end] == '"') {
            if (const auto value = value_after(text, key_end)) {
                out.emplace_back(text.substr(q + 1, key_end - q - 1),
                                 text.substr(value->first, value->second - value->first));
                // Goes on behind the value's closing quote, otherwise a value could be read as the
                // next key.
                q = text.find('"', value->second + 1);
                continue;
            }
        }
        q = text.find('"', q + 1);
    }
    return out;
}

std::vector<std::string_view> quoted_values(std::string_view text, std::string_view key) {
    std::vector<std::string_view> out;
    const std::string needle = "\"" + std::string(key) + "\"";
    for (std::size_t at = text.find(needle); at != std::string_view::npos;) {
        // The offset passed is that of the needle's own closing quote, as value_after expects.
        const auto value = value_after(text, at + needle.size() - 1);
        if (value && value->second > value->first) {
            out.push_back(text.substr(value->first, value->second - value->first));
            at = text.find(needle, value->second + 1);
        } else {
            at = text.find(needle, at + 1);
        }
    }
    return out;
}

std::vector<std::string> format_parts(std::string_view pattern) {
    // A "%" that starts no place is a plain character.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == '%') {
                parts.back() += '%';
                ++i;
                continue;
            }
            const std::size_t j = run_end(pattern, i + 1, digit);
            // For "%2$s" at i = 0, j is 2 (the "$") and s is 3. For "%5s" s stays at j, which the
            // next test rejects, so the "%" is kept as plain text.
            const std::size_t s = j > i + 1 && j < pattern.size() && pattern[j] == '$' ? j + 1 : j;
            if (s < pattern.size() && pattern[s] == 's' && (s == i + 1 || s > j)) {
                // An empty part is reused, so a leading place or two places in a row leave no
                // empty part behind.
                if (!parts.back().empty()) parts.emplace_back();
                i = s;
                continue;
            }
        }
        parts.back() += pattern[i];
    }
    // A pattern of places alone ends up with no parts, which find_parts answers with npos.
    if (parts.back().empty()) parts.pop_back();
    return parts;
}

std::size_t find_parts(std::string_view text, const std::vector<std::string>& parts) {
    if (parts.empty()) return std::string_view::npos;
    // Each part at its first place after the one before: a later place of the first part never
    // helps, since the rest would have to follow later still, so one pass decides.
    const std::size_t start = text.find(parts[0]);
    if (start == std::string_view::npos) return start;
    std::size_t next = start + parts[0].size();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::size_t at = text.find(parts[i], next);
        if (at == std::string_view::npos) return at;
        // Parts may not overlap: {"ab", "b"} is not found in "ab".
        next = at + parts[i].size();
    }
    return start;
}

// The offset is that of the first fixed part, not of a place before it: "%s can only stack up to
// %s" is found at 4 in "Dirt can only stack up to 64".
std::size_t find_format(std::string_view text, std::string_view pattern) {
    return find_parts(text, format_parts(pattern));
}

}  // namespace ostrel::scan
