// The plain scans that stand in for patterns over outside text: the answers a regex search gave,
// and no trouble with texts long enough to overflow a recursive matcher's stack.

#include "ostrel/util/scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ostrel::scan {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(Scan, WordPairsAsARegexSearchFindsThem) {
    const std::string long_key(60000, 'k');
    const std::string long_value(100000, '7');
    struct Case {
        const char* name;
        std::string text;
        CharClass value;
        Pairs expected;
    };
    const std::vector<Case> cases{
        {"fields", "KIT ok player=Anna items=5", not_space, {{"player", "Anna"}, {"items", "5"}}},
        {"a value holding =", "POOL key=a=b ready=3", not_space, {{"key", "a=b"}, {"ready", "3"}}},
        {"numbers", "PERF mspt=12.5 name=abc drift=-0.25 bad=", number_char,
         {{"mspt", "12.5"}, {"drift", "-0.25"}}},
        {"a key after a failed value", "x=abc=5", number_char, {{"abc", "5"}}},
        {"no key before =", "=5 ==6", number_char, {}},
        {"a long key", long_key + "=1 b=2", number_char, {{long_key, "1"}, {"b", "2"}}},
        {"a long value", "a=" + long_value, number_char, {{"a", long_value}}},
    };
    for (const auto& c : cases) EXPECT_EQ(word_pairs(c.text, c.value), c.expected) << c.name;
}

TEST(Scan, AfterAndQuoted) {
    const std::string long_text(100000, 'x');
    EXPECT_EQ(after("state inactive=a active=ttw_1 x", "active=", not_space), "a");
    EXPECT_EQ(after("READY ms= ms=250", "ms=", digit), "250");
    EXPECT_EQ(after("data:  3", "data:", digit, true), "3");
    EXPECT_EQ(after("data:  3", "data:", digit), std::nullopt);
    EXPECT_EQ(after(long_text + "ms=" + long_text, "ms=", digit), std::nullopt);
    EXPECT_EQ(after(long_text + "ms=9", "ms=", digit), "9");

    const auto dim = [](char c) { return (c >= 'a' && c <= 'z') || c == ':' || c == '_'; };
    EXPECT_EQ(quoted(R"(Anna has the following entity data: "minecraft:the_nether")", dim),
              "minecraft:the_nether");
    EXPECT_EQ(quoted(R"("" "Bad Id" "ok")", dim), "ok");
    EXPECT_EQ(quoted("\"" + long_text, dim), std::nullopt);
    EXPECT_EQ(quoted("\"" + long_text + "\"", dim), long_text);
}

// The game's texts with Java's places: the fixed parts in order, whatever stands in the places.
TEST(Scan, FindFormatMatchesTheFixedPartsInOrder) {
    struct Case {
        const char* text;
        const char* pattern;
        std::size_t at;
    };
    constexpr std::size_t none = std::string_view::npos;
    const Case cases[] = {
        {"Invalid position for teleport", "Invalid position for teleport", 0},
        {"Unknown item 'minecraft:foo'", "Unknown item '%s'", 0},
        {"Unknown item minecraft:foo", "Unknown item '%s'", none},  // a fixed part missing
        {"[Bread] can only stack up to 64", "%s can only stack up to %s", 7},
        {"can only stack up to 64", "%s can only stack up to %s", none},  // " can" needs its space
        {"Missing argument x to function ns:f", "Missing argument %2$s to function %1$s", 0},
        {"to function ns:f Missing argument x", "Missing argument %2$s to function %1$s", none},  // order
        {"Level 5% of 100%", "Level %s%% of %s%%", 0},
        {"Level 5 of 100", "Level %s%% of %s%%", none},
        {"say 100%d", "100%d", 4},  // a "%" that starts no place is a character
        {"anything", "%s", none},   // no fixed part matches nothing
        {"", "Test failed", none},
        {"xx Test failed. Count: 0", "Test failed. Count: %s", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_format(c.text, c.pattern), c.at) << c.text << " / " << c.pattern;
    EXPECT_EQ(format_parts("Missing argument %2$s to function %1$s"),
              (std::vector<std::string>{"Missing argument ", " to function "}));
    // Outside text of any length is walked, never recursed over.
    const std::string long_text = std::string(1 << 20, 'a') + " can only stack up to 1";
    EXPECT_EQ(find_format(long_text, "%s can only stack up to %s"), std::size_t{1} << 20);
}

}  // namespace
}  // namespace ostrel::scan
