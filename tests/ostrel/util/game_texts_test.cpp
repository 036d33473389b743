// The game's reply texts the tests answer with: the lookup and the Java-style places.

#include "game_texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace gt = ostrel::testing::game_texts;

TEST(GameTexts, FillsPlacesInOrderAndByNumber) {
    EXPECT_EQ(gt::format("argument.dimension.invalid", {"minecraft:the_end"}), "Unknown dimension 'minecraft:the_end'");
    EXPECT_EQ(gt::format("commands.give.failed.toomanyitems", {"6400", "[Totem of Undying]"}),
              "Can't give more than 6400 of [Totem of Undying]");
    // The function's name is passed first but comes out last: the text numbers its places, so the
    // order of arguments is not the order of the words.
    EXPECT_EQ(gt::format("commands.function.error.missing_argument", {"ns:f", "x"}), "Missing argument x to function ns:f");
    EXPECT_EQ(gt::format("commands.summon.failed"), "Unable to summon entity");
    // This text has a place to fill, so leaving out the argument throws instead of returning a
    // text with a gap.
    EXPECT_THROW(gt::format("argument.item.id.invalid"), std::out_of_range);
}

TEST(GameTexts, LooksUpEveryRowAndRefusesUnknownKeys) {
    const auto rows = gt::all();
    // An unsorted table ends the test here, before the lookups, whose failures would then be hard
    // to read.
    ASSERT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.key < b.key; }));
    // Two rows with one key and different texts would fail here, as a lookup gives one text per
    // key.
    for (const auto& row : rows) EXPECT_EQ(gt::text(row.key), row.text) << row.key;
    EXPECT_THROW(gt::text("commands.nosuch.failed"), std::out_of_range);
    EXPECT_EQ(std::ranges::find(rows, std::string_view("commands.summon.success"), &gt::GameText::key)->kind,
              gt::Kind::reply);
    EXPECT_EQ(std::ranges::find(rows, std::string_view("command.context.here"), &gt::GameText::key)->kind,
              gt::Kind::framing);
}
