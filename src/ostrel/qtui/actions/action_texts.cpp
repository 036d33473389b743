/*
 * Reads a streamer's typed number and finishes a message's punctuation, both as plain functions
 * that keep no state.
 */
#include "ostrel/qtui/actions/action_texts.hpp"

#include <charconv>
#include <limits>
#include <stdexcept>

#include "ostrel/util/errors.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::actions {

std::optional<int> parse_whole(std::string_view text) {
    const std::string s = py_strip(text);
    std::string_view digits(s);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // from_chars would take a second sign; after the sign only digits may follow.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // The digits are read unsigned into a type wider than int, so the sign can go on before the
    // range check: "-2147483648" is read as 2147483648, negated, and still fits.
    long long v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;  // too large
    if (negative) v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}

// Empty text comes back as ".".
std::string sentence(const std::string& text) {
    std::string_view t(text);
    if (t.ends_with('.') || t.ends_with('!') || t.ends_with('?') || t.ends_with("\u2026")) return text;
    return text + ".";
}

}  // namespace ostrel::qtui::actions
