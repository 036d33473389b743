#include "ostrel/blocks/plugin_text.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "ostrel/util/text.hpp"

namespace ostrel::blocks {

namespace {

std::optional<std::int64_t> parse_whole(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

ReplyFields reply_fields(std::string_view reply) {
    ReplyFields out;
    const auto chars = utf8_chars(reply);
    std::size_t i = 0;
    while (i < chars.size()) {
        // A key is the whole run of word characters from here; it must be followed by "=" and at
        // least one non-blank character (no shorter key could be: its next character is a word one).
        std::size_t k = i;
        while (k < chars.size() && py_isword(chars[k].cp)) ++k;
        if (k == i || k >= chars.size() || chars[k].cp != '=' || k + 1 >= chars.size() ||
            py_isspace(chars[k + 1].cp)) {
            ++i;
            continue;
        }
        std::size_t v = k + 1;
        while (v < chars.size() && !py_isspace(chars[v].cp)) ++v;
        const auto at = [&](std::size_t n) { return n < chars.size() ? chars[n].begin : reply.size(); };
        out[std::string(reply.substr(chars[i].begin, chars[k].begin - chars[i].begin))] =
            std::string(reply.substr(chars[k + 1].begin, at(v) - chars[k + 1].begin));
        i = v;
    }
    return out;
}

std::int64_t whole_field(const ReplyFields& fields, std::string_view key) {
    auto it = fields.find(std::string(key));
    if (it == fields.end()) return 0;
    if (auto v = parse_whole(it->second)) return *v;
    throw std::invalid_argument(std::string(key) + " is not a whole number: '" + it->second + "'");
}

std::optional<std::int64_t> whole_or_missing(const ReplyFields& fields, std::string_view key) {
    auto it = fields.find(std::string(key));
    if (it == fields.end()) return std::nullopt;
    return parse_whole(it->second);
}

bool is_block_id(std::string_view id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

}  // namespace ostrel::blocks
