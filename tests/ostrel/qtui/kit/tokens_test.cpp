/*
 * Checks how qc turns a token's text into a colour, that the light and dark tables have the same
 * keys in the same order, and that text stays readable on its ground. The contrast tests chain the
 * helpers: opaque reads a token and lays an rgba(...) one over the colour beneath, and
 * contrast_8bit compares the two results. The tests read constant tables and share no state, so
 * their order does not matter.
 */
#include "ostrel/qtui/kit/look/tokens.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"

namespace ostrel::qtui {
namespace {

using tokens::qc;

TEST(Qc, ReadsTokenTexts) {
    struct Case {
        const char* text;
        std::optional<int> alpha;
        QColor expected;
    };
    // An eight-digit text carries its alpha in the last pair: 14 in hex is 20, 24 is 36. An alpha
    // argument overrides it, as 200 does for #FFFFFF14. With seven or ten digits the rest is
    // ignored and the colour is opaque.
    const Case cases[] = {
        {"#FFFFFF14", std::nullopt, QColor(255, 255, 255, 20)},
        {"#FFFFFF24", std::nullopt, QColor(255, 255, 255, 36)},
        {"#7A6BFF", std::nullopt, QColor(0x7A, 0x6B, 0xFF, 255)},
        {"#7A6BFF", 64, QColor(0x7A, 0x6B, 0xFF, 64)},
        {"#FFFFFF14", 200, QColor(255, 255, 255, 200)},
        {"7A6BFF", std::nullopt, QColor(0x7A, 0x6B, 0xFF, 255)},
        {"##7A6BFF", std::nullopt, QColor(0x7A, 0x6B, 0xFF, 255)},
        {"#7A6BFF1", std::nullopt, QColor(0x7A, 0x6B, 0xFF, 255)},     // seventh digit ignored
        {"#7A6BFF1234", std::nullopt, QColor(0x7A, 0x6B, 0xFF, 255)},  // only six read
        {"FFF", std::nullopt, QColor(255, 255, 255, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QColor got = qc(c.text, c.alpha);
        // An invalid QColor still returns an rgba value, so comparing alone would not prove the
        // text was read.
        ASSERT_TRUE(got.isValid());
        EXPECT_EQ(got.rgba(), c.expected.rgba());
    }
    // Too few digits give an invalid colour, while eight digits with an unreadable alpha pair
    // throw, so a caller meets two kinds of failure.
    EXPECT_FALSE(qc("#12").isValid());
    EXPECT_THROW(qc("#FFFFFFZZ"), std::invalid_argument);
    EXPECT_THROW(qc("#FFFFFF-1"), std::invalid_argument);
}

std::vector<std::string> keys(const theme::ThemeTable& t) {
    std::vector<std::string> out;
    for (const auto& token : t.tokens()) out.emplace_back(token.key);
    return out;
}

TEST(ThemeTables, SameKeysInOrderAndNightFlag) {
    EXPECT_EQ(theme::LIGHT.size(), 42u);
    EXPECT_EQ(keys(theme::LIGHT), keys(theme::DARK));
    EXPECT_EQ(keys(theme::LIGHT).front(), "page");
    EXPECT_EQ(keys(theme::LIGHT).back(), "night");
    ASSERT_EQ(theme::THEMES.size(), 2u);
    EXPECT_EQ(theme::THEMES[0].first, "light");
    EXPECT_EQ(theme::THEMES[1].first, "dark");
    EXPECT_EQ(theme::LIGHT.at("night"), "");
    EXPECT_EQ(theme::DARK.at("night"), "1");
    EXPECT_FALSE(theme::LIGHT.night());
    EXPECT_TRUE(theme::DARK.night());
    // The result points into THEMES, and an unknown name gives null rather than a default table.
    EXPECT_EQ(theme::table_for("dark"), &theme::THEMES[1].second);
    EXPECT_EQ(theme::table_for("sepia"), nullptr);
    EXPECT_THROW(theme::DARK.at("no-such-token"), std::out_of_range);
}

TEST(ThemeTables, DarkTableMatchesTheTokenSet) {
    // A dark entry that drifts from the token it is paired with fails here under its key.
    const std::pair<const char*, std::string_view> same[] = {
        {"page", tokens::BG},          {"card", tokens::SURFACE},  {"text", tokens::TEXT},
        {"accent_hi", tokens::VIOLET}, {"gold_hi", tokens::GOLD},  {"gold", tokens::GOLD_DEEP},
        {"rose", tokens::ROSE},        {"warn_fg", tokens::AMBER},
    };
    for (const auto& [key, value] : same) EXPECT_EQ(theme::DARK.at(key), value) << key;
}

// A token of a table as an opaque colour: an rgba(...) expression laid over `under`.
QColor opaque(const theme::ThemeTable& t, std::string_view key, const QColor& under) {
    const std::string v(t.at(key));
    if (!v.starts_with("rgba(")) return qc(v);
    double c[4] = {};
    // 5 is the length of "rgba(". from_chars skips no blanks, so the numbers must follow the
    // commas directly, or a part keeps its 0.
    std::size_t at = 5;
    for (double& part : c) {
        const std::size_t end = v.find_first_of(",)", at);
        std::from_chars(v.data() + at, v.data() + end, part);
        at = end + 1;
    }
    // The fourth number is the share of the upper colour. White at 0.2 over a channel of 50 gives
    // 255 * 0.2 + 50 * 0.8 = 91.
    const auto mix = [&](double fg, int bg) { return static_cast<int>(std::lround(fg * c[3] + bg * (1 - c[3]))); };
    return QColor(mix(c[0], under.red()), mix(c[1], under.green()), mix(c[2], under.blue()));
}

// WCAG's contrast ratio of two opaque colours, from their 8-bit channels.
double contrast_8bit(const QColor& a, const QColor& b) {
    const auto lum = [](const QColor& c) {
        const auto ch = [](int v) {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * ch(c.red()) + 0.7152 * ch(c.green()) + 0.0722 * ch(c.blue());
    };
    const double la = lum(a), lb = lum(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21, two equal colours 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every pair of tokens the window draws text with (text colour, the ground it stands on) reads at
// 4.5:1 or better in both themes; a translucent ground is laid over the page first.
TEST(ThemeTables, EveryTextPairReadsInBothThemes) {
    const std::pair<const char*, const char*> pairs[] = {
        {"text", "page"},        {"text", "card"},       {"text", "subtle"},         {"text", "glass"},
        {"muted", "page"},       {"muted", "card"},      {"muted", "subtle"},        {"muted", "glass"},
        {"warn_fg", "card"},     {"warn_fg", "warn_bg"}, {"warn_fg", "warn_card_bg"}, {"ok_fg", "card"},
        {"ok_fg", "ok_bg"},      {"lilac", "card"},      {"kicker", "page"},         {"kicker", "card"},
        {"action", "selected"},  {"gold_ink", "gold_hi"}, {"on_accent", "accent"},   {"tab", "header"},
        {"lead", "card"},  // the vote race's leader
    };
    for (const auto& [name, table] : theme::THEMES) {
        const QColor page = qc(table.at("page"));
        for (const auto& [fg, bg] : pairs) {
            // The ground is settled before the text, as a translucent text colour has to be mixed
            // with the colour that is really beneath it, not with the page.
            const QColor ground = opaque(table, bg, page);
            EXPECT_GE(contrast_8bit(opaque(table, fg, ground), ground), 4.5) << name << ": " << fg << " on " << bg;
        }
    }
}

// The launcher's greys on Home's dark grounds: the cards (SURFACE, MILK), the page and the hero's
// meta line over its picture (#302B45: the ground its measured 3.24:1 implies). Text reads at 4.5:1.
TEST(Tokens, TheLauncherGreysReadOnHomesDarkGrounds) {
    // Each of the 3 text colours is tried on each of the 4 grounds, so 12 pairs have to pass.
    for (const std::string_view fg : {tokens::TEXT, tokens::TEXT_2, tokens::TEXT_3})
        for (const std::string_view bg :
             {tokens::BG, tokens::SURFACE, tokens::MILK, std::string_view("#302B45")})
            EXPECT_GE(contrast_8bit(qc(fg), qc(bg)), 4.5) << fg << " on " << bg;
}

}  // namespace
}  // namespace ostrel::qtui
