#pragma once

// The launcher design's fixed tokens: colours, corner radii, spacing steps, type sizes and
// animation durations. They do not follow the light/dark choice (the theme tables in theme.hpp
// do). The look: deep space (near-black with a hint of violet), 1 px hairlines, raised glass,
// violet for actions, gold for the one thing to press, an 8 px grid.
//
// Colours are "#RRGGBB" or "#RRGGBBAA" with the alpha last as in CSS (not Qt's "#AARRGGBB");
// qc() reads both:  qc(tokens::HAIRLINE), qc(tokens::VIOLET, 64).

#include <QColor>
#include <optional>
#include <string_view>

namespace ostrel::qtui::tokens {

inline constexpr std::string_view BG = "#07060E";
inline constexpr std::string_view BG_2 = "#0C0A18";
inline constexpr std::string_view SURFACE = "#110F1F";
inline constexpr std::string_view MILK = "#2B2836";
inline constexpr std::string_view SURFACE_2 = "#17142B";
inline constexpr std::string_view HAIRLINE = "#FFFFFF14";
inline constexpr std::string_view HAIRLINE_2 = "#FFFFFF24";
inline constexpr std::string_view TEXT = "#F4F2FF";
inline constexpr std::string_view TEXT_2 = "#BDB6E0";
// The third grey still reads at 4.5:1 on Home's darkest cards and over the hero's picture.
inline constexpr std::string_view TEXT_3 = "#A09AC2";
inline constexpr std::string_view VIOLET = "#7A6BFF";
inline constexpr std::string_view VIOLET_DEEP = "#5B49F0";
inline constexpr std::string_view GOLD = "#FFC531";
inline constexpr std::string_view GOLD_DEEP = "#F5B70B";
inline constexpr std::string_view ROSE = "#FF8FB1";
inline constexpr std::string_view GREEN = "#34D399";
inline constexpr std::string_view AMBER = "#FCD34D";
inline constexpr std::string_view RED = "#F87171";

// Corner radii (px).
inline constexpr int R_SM = 8;
inline constexpr int R_MD = 12;
inline constexpr int R_LG = 16;
inline constexpr int R_XL = 22;

// Spacing steps (px); there is no S7.
inline constexpr int S1 = 4;
inline constexpr int S2 = 8;
inline constexpr int S3 = 12;
inline constexpr int S4 = 16;
inline constexpr int S5 = 24;
inline constexpr int S6 = 32;
inline constexpr int S8 = 48;

// Type sizes (px).
inline constexpr int T_DISPLAY = 40;
inline constexpr int T_H1 = 30;
inline constexpr int T_H2 = 22;
inline constexpr int T_H3 = 17;
inline constexpr int T_BODY = 14;
inline constexpr int T_SMALL = 13;
inline constexpr int T_LABEL = 11;

// Animation durations (ms).
inline constexpr int FAST = 160;
inline constexpr int MED = 260;
inline constexpr int SLOW = 420;

// A colour from a token text. Leading "#" characters are dropped; the first six digits are read
// as Qt reads a colour name ("#FFF" gives white; an unreadable name gives Qt's invalid colour);
// exactly eight digits set the alpha from the last two, which must be hexadecimal
// (std::invalid_argument otherwise); `alpha`, when given (0..255), wins over the text's.
QColor qc(std::string_view hex, std::optional<int> alpha = std::nullopt);

}  // namespace ostrel::qtui::tokens
