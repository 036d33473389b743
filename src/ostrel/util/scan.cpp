#include "ostrel/util/scan.hpp"

namespace ostrel::scan {

bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool digit(char c) { return c >= '0' && c <= '9'; }

bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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
        std::size_t key = eq;
        while (key > floor && word_char(text[key - 1])) --key;
        const std::size_t end = run_end(text, eq + 1, value);
        if (key == eq || end == eq + 1) continue;
        out.emplace_back(std::string(text.substr(key, eq - key)), std::string(text.substr(eq + 1, end - eq - 1)));
        floor = end;
        if (end > eq + 1) eq = end - 1;
    }
    return out;
}

std::optional<std::string_view> after(std::string_view text, std::string_view prefix, CharClass value,
                                      bool skip_space) {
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
        if (end > q + 1 && end < text.size() && text[end] == '"') return text.substr(q + 1, end - q - 1);
    }
    return std::nullopt;
}

}  // namespace ostrel::scan
