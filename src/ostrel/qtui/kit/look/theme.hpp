#pragma once

// The theme constants and the two theme tables, LIGHT and DARK: 42 keys each, in one order. The
// dark table is the night theme: a table is the night theme when its "night" token is not empty.
// Values are "#RRGGBB" colours, rgba(r,g,b,a) expressions with a fractional alpha (for the style
// sheet only, never read as colours), or the night flag. Nothing changes them at run time.
//
//   theme::DARK.at("accent")        // "#6D5BFF"
//   theme::table_for("light")       // &theme::LIGHT

#include <array>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel::qtui::theme {

inline constexpr std::string_view PRODUCT_NAME = "Velmora";
inline constexpr std::string_view FONT = "Inter Tight";
inline constexpr std::string_view SERIF = "Instrument Serif";
inline constexpr std::string_view THEME_REV = "night-2026-11-23";

// Vote-ranking bars, strongest to palest.
inline constexpr std::array<std::string_view, 5> VOTE_BARS = {"#6D5BFF", "#8B7BFF", "#A99BFF", "#C7BEFF",
                                                              "#E2DCFF"};

struct Token {
    std::string_view key;
    std::string_view value;
};

// A view of one theme's tokens, in their order.
class ThemeTable {
public:
    constexpr ThemeTable(std::span<const Token> tokens) : tokens_(tokens) {}

    // The value of `key`; std::out_of_range when the table has no such key (a programming error:
    // every key named in code is in both tables).
    std::string_view at(std::string_view key) const {
        for (const auto& t : tokens_) {
            if (t.key == key) return t.value;
        }
        throw std::out_of_range("theme table has no token '" + std::string(key) + "'");
    }
    std::string_view get(std::string_view key, std::string_view fallback = {}) const {
        for (const auto& t : tokens_) {
            if (t.key == key) return t.value;
        }
        return fallback;
    }
    bool contains(std::string_view key) const {
        for (const auto& t : tokens_) {
            if (t.key == key) return true;
        }
        return false;
    }
    // The night theme: a non-empty "night" token (a table without one is light).
    bool night() const { return !get("night").empty(); }
    std::span<const Token> tokens() const { return tokens_; }
    std::size_t size() const { return tokens_.size(); }

private:
    std::span<const Token> tokens_;
};

inline constexpr std::array<Token, 42> LIGHT_TOKENS = {{
    {"page", "#F4F5F7"},
    {"card", "#FFFFFF"},
    {"subtle", "#F7F8FA"},
    {"track", "#EEF0F4"},
    {"border", "#E3E6EB"},
    {"input_border", "#D5D9E0"},
    {"text", "#14161A"},
    {"muted", "#5B6270"},
    {"accent", "#4F46E5"},
    {"on_accent", "#FFFFFF"},
    {"selected", "#EEF2FF"},
    {"action", "#3730A3"},
    {"ok_bg", "#D1FAE5"},
    {"ok_fg", "#047857"},
    {"warn_bg", "#FEF3C7"},
    {"warn_fg", "#B45309"},
    {"live", "#10B981"},
    {"warn_card_border", "#FCD34D"},
    {"warn_card_bg", "#FFFBEB"},
    {"shadow", "rgba(20,22,26,0.06)"},
    {"accent_hi", "#6D5BFF"},
    {"accent_hover", "#4338CA"},
    {"lilac", "#4F46E5"},
    {"rose", "#E0457B"},
    {"gold", "#F5B70B"},
    {"gold_hi", "#FFC531"},
    {"gold_ink", "#2A1A00"},
    {"lead", "#8A5300"},
    {"kicker", "#4F46E5"},
    {"glass", "#FFFFFF"},
    {"glass_b", "#E3E6EB"},
    {"glass_in", "#FFFFFF"},
    {"glass_sub", "#F7F8FA"},
    {"header", "#FFFFFF"},
    {"header_b", "#E3E6EB"},
    {"tab", "#5B6270"},
    {"btn", "#FFFFFF"},
    {"btn_b", "#D5D9E0"},
    {"btn_hover", "#F7F8FA"},
    {"seg_on", "#FFFFFF"},
    {"scroll", "#D5D9E0"},
    {"night", ""},
}};

inline constexpr std::array<Token, 42> DARK_TOKENS = {{
    {"page", "#07060E"},
    {"card", "#110F1F"},
    {"subtle", "#161329"},
    {"track", "#1E1A36"},
    {"border", "#262144"},
    {"input_border", "#352E5C"},
    {"text", "#F4F2FF"},
    {"muted", "#A39CC8"},
    {"accent", "#6D5BFF"},
    {"on_accent", "#FFFFFF"},
    {"selected", "#231C4D"},
    {"action", "#C9C0FF"},
    {"ok_bg", "#0C2A25"},
    {"ok_fg", "#6EE7B7"},
    {"warn_bg", "#33260C"},
    {"warn_fg", "#FCD34D"},
    {"live", "#10B981"},
    {"warn_card_border", "#8A6A1A"},
    {"warn_card_bg", "#231A0A"},
    {"shadow", "rgba(0,0,0,0.45)"},
    {"accent_hi", "#7A6BFF"},
    {"accent_hover", "#6A5AF5"},
    {"lilac", "#B7ACFF"},
    {"rose", "#FF8FB1"},
    {"gold", "#F5B70B"},
    {"gold_hi", "#FFC531"},
    {"gold_ink", "#2A1A00"},
    {"lead", "#FFE7A3"},
    {"kicker", "#C9C0FF"},
    {"glass", "rgba(18,15,34,0.80)"},
    {"glass_b", "rgba(255,255,255,0.08)"},
    {"glass_in", "rgba(6,5,14,0.60)"},
    {"glass_sub", "rgba(255,255,255,0.04)"},
    {"header", "rgba(7,6,14,0.82)"},
    {"header_b", "rgba(255,255,255,0.07)"},
    {"tab", "rgba(255,255,255,0.62)"},
    {"btn", "rgba(255,255,255,0.06)"},
    {"btn_b", "rgba(255,255,255,0.16)"},
    {"btn_hover", "rgba(255,255,255,0.12)"},
    {"seg_on", "rgba(255,255,255,0.12)"},
    {"scroll", "rgba(255,255,255,0.16)"},
    {"night", "1"},
}};

inline constexpr ThemeTable LIGHT{LIGHT_TOKENS};
inline constexpr ThemeTable DARK{DARK_TOKENS};

// The theme names, in order; they are the only ones.
inline constexpr std::array<std::pair<std::string_view, ThemeTable>, 2> THEMES = {{
    {"light", LIGHT},
    {"dark", DARK},
}};

// The table of a theme name, or null for a name that is no theme.
inline const ThemeTable* table_for(std::string_view name) {
    for (const auto& [n, table] : THEMES) {
        if (n == name) return &table;
    }
    return nullptr;
}

}  // namespace ostrel::qtui::theme
