#include "ostrel/qtui/kit/look/tokens.hpp"

#include <gtest/gtest.h>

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
        ASSERT_TRUE(got.isValid());
        EXPECT_EQ(got.rgba(), c.expected.rgba());
    }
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
    EXPECT_EQ(theme::LIGHT.size(), 41u);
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
    EXPECT_EQ(theme::table_for("dark"), &theme::THEMES[1].second);
    EXPECT_EQ(theme::table_for("sepia"), nullptr);
    EXPECT_THROW(theme::DARK.at("no-such-token"), std::out_of_range);
}

TEST(ThemeTables, DarkTableMatchesTheTokenSet) {
    const std::pair<const char*, std::string_view> same[] = {
        {"page", tokens::BG},          {"card", tokens::SURFACE},  {"text", tokens::TEXT},
        {"accent_hi", tokens::VIOLET}, {"gold_hi", tokens::GOLD},  {"gold", tokens::GOLD_DEEP},
        {"rose", tokens::ROSE},        {"warn_fg", tokens::AMBER},
    };
    for (const auto& [key, value] : same) EXPECT_EQ(theme::DARK.at(key), value) << key;
}

}  // namespace
}  // namespace ostrel::qtui
