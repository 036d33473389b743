/*
 * Finds game texts by key and fills in their placeholders. text() is a binary search, so TABLE
 * must be sorted by key in string_view order; an unknown key throws. format() gets its pattern
 * through text() and copies it in one pass, so a percent sign inside an argument is not expanded
 * again.
 */
#include "game_texts.hpp"

#include "game_texts_table.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace ostrel::testing::game_texts {

std::span<const GameText> all() { return TABLE; }

std::string_view text(std::string_view key) {
    const auto* it = std::lower_bound(std::begin(TABLE), std::end(TABLE), key,
                                      [](const GameText& row, std::string_view k) { return row.key < k; });
    if (it == std::end(TABLE) || it->key != key)
        throw std::out_of_range("no game text " + std::string(key) + " (game " + std::string(GAME_VERSION) + ")");
    return it->text;
}

std::string format(std::string_view key, std::initializer_list<std::string_view> args) {
    const std::string_view pattern = text(key);
    const std::vector<std::string_view> values(args);
    std::string out;
    std::size_t next = 0;
    auto arg = [&](std::size_t index) {
        if (index >= values.size())
            throw std::out_of_range("game text " + std::string(key) + " needs more than " +
                                    std::to_string(values.size()) + " argument(s)");
        return values[index];
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        if (pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (pattern[i + 1] == 's') {
            out += arg(next++);
            ++i;
        } else {
            std::size_t j = i + 1;
            std::size_t number = 0;
            while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') number = number * 10 + (pattern[j++] - '0');
            // "%2$s hit %s" with {"A", "B"} gives "B hit A": numbers count from 1 and leave `next`
            // alone. Zero is kept out because number - 1 would wrap.
            if (number > 0 && pattern.compare(j, 2, "$s") == 0) {
                out += arg(number - 1);
                i = j + 1;
            } else {
                // Other forms, such as "%d", stay as written: the percent sign goes out here, the
                // rest on later passes.
                out += pattern[i];
            }
        }
    }
    return out;
}

}  // namespace ostrel::testing::game_texts
