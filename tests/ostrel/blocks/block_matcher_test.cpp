// The block-name dictionary and the chat matcher: one message -> the key it votes for.

#include "ostrel/blocks/block_matcher.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/blocks/block_names.hpp"
#include "ostrel/config/modes/blocks.hpp"

namespace ostrel::blocks {
namespace {

using Ids = std::vector<std::string>;

// Overrides replace whole top-level keys of the default settings and are not merged into them:
// `{"disabled", {"dirt"}}` becomes the entire list. An empty `over` leaves the defaults as they
// are.
Json with(Json over) {
    Json s = DEFAULT_SETTINGS();
    for (auto& [k, v] : over.items()) s[k] = v;
    return s;
}

// Pins the order and the sizes of the groups. Both matter beyond this test: the order of entry
// shows in names(), and the ids are what a winning vote stands for.
TEST(BlockNamesTest, Dictionary) {
    const auto& g = GROUPS();
    ASSERT_EQ(g.size(), 33u);
    EXPECT_EQ(g.front().key, "stone");
    EXPECT_EQ(g.back().key, "torch");
    // Returns a reference into GROUPS(), so the references taken below stay tied to the dictionary
    // itself and nothing is copied.
    auto group = [&](const std::string& key) -> const BlockGroup& {
        for (const auto& e : g)
            if (e.key == key) return e;
        // A reference return has no value for "not found". The exception makes gtest fail the test
        // at once with the missing key in its message.
        throw std::runtime_error("no group " + key);
    };
    const auto& logs = group("logs").ids;
    // ASSERT rather than EXPECT, because logs[8] below would read past the end of a shorter list.
    ASSERT_EQ(logs.size(), 11u);
    EXPECT_EQ(logs.front(), "oak_log");
    EXPECT_EQ(logs[8], "pale_oak_log");
    EXPECT_EQ(logs.back(), "warped_stem");
    EXPECT_EQ(group("leaves").ids.size(), 11u);
    ASSERT_EQ(group("planks").ids.size(), 12u);
    EXPECT_EQ(group("planks").ids.back(), "warped_planks");
    const auto& wool = group("wool").ids;
    ASSERT_EQ(wool.size(), 16u);
    EXPECT_EQ(wool.front(), "white_wool");
    EXPECT_EQ(wool.back(), "black_wool");
    const auto& terracotta = group("terracotta").ids;
    // One more than the wool: plain terracotta stands at index 0, so the coloured ones begin at
    // index 1.
    ASSERT_EQ(terracotta.size(), 17u);
    EXPECT_EQ(terracotta[0], "terracotta");
    EXPECT_EQ(terracotta[1], "white_terracotta");
    EXPECT_EQ(group("flowers").ids.size(), 20u);
    EXPECT_EQ(PROTECTED().size(), 23u);
    // A group holding a protected id would offer through its own name a block that cannot be voted
    // for directly. This loop keeps the two lists apart as either one grows.
    for (const auto& e : g)
        for (const auto& id : e.ids) EXPECT_FALSE(is_protected(id)) << id;
}

// What norm() keeps is lower-case ASCII words with one space between them. Any run of other
// characters counts as a single separator, and separators at the ends vanish, so "Grass_Block!!"
// and "  GRASS   block " give the same text.
TEST(BlockMatcherTest, Norm) {
    // In "café au lait" the two bytes of the accented letter and the space after it fall into one
    // separator, hence "caf au lait". The Kelvin literal is split in two because a hex escape
    // takes in every hex digit that follows it, and the "e" of "elp" is one.
    const std::pair<std::string, std::string> cases[] = {
        {"Grass_Block!!", "grass block"},
        {"grass-block", "grass block"},
        {"  GRASS   block ", "grass block"},
        {"!!!", ""},
        {"", ""},
        {"\t stone\n", "stone"},
        {"\xC4\xB0ron", "i ron"},  // dotted capital I: "i" and a combining dot
        {"\xE2\x84\xAA"
         "elp",
         "kelp"},  // the Kelvin sign lower-cases to "k"
        {"caf\xC3\xA9 au lait", "caf au lait"},
        {"Diamond__Ore", "diamond ore"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(norm(in), want) << in;
}

// Each text is tried in both match modes. Exact wants the whole normalised message to be a known
// name; contains looks for a known name as whole words anywhere in it.
TEST(BlockMatcherTest, Votes) {
    const Ids server{"stone", "dirt", "grass_block", "stonecutter", "bedrock", "diamond_ore", "sand"};
    // `vanilla` is the server's id list. Left empty, only the groups can be voted for, which is
    // why "stonecutter" matches nothing until the server lists it.
    struct Case {
        const char* text;
        std::optional<std::string> exact;
        std::optional<std::string> contains;
        Ids vanilla;
        Json over = Json::object();
    };
    const std::optional<std::string> none;
    // Rows worth tracing: "stonecutter" never counts as "stone", since only whole words match.
    // "sand or dirt" holds two names of equal length and goes to dirt although sand is said first.
    // "oak log" is the logs group through its alias until the server lists oak_log, whose longer
    // name then wins. Bedrock stays without a vote even when listed, and an alias pointing to it
    // does not help.
    const Case cases[] = {
        {"STONE", "stone", "stone", {}},
        {"stone!!!", "stone", "stone", {}},
        {" stone ", "stone", "stone", {}},
        {"stone please", none, "stone", {}},
        {"grass block", "dirt", "dirt", server},
        {"Grass_Block", "dirt", "dirt", server},
        {"grassblock", "dirt", "dirt", server},
        {"i want diamond ore", none, "diamond_ore", server},
        {"stonecutter", none, none, {}},
        {"stonecutter", "stonecutter", "stonecutter", server},
        {"the stonecutter please", none, "stonecutter", server},
        {"sand or dirt", none, "dirt", {}},
        {"I love dirt and grass so much", none, "dirt", {}},  // the longest name wins over "dirt"
        {"", none, none, server},
        {"!!!", none, none, server},
        {"hello", none, none, server},
        {"bedrock", none, none, server},
        {"bedrock", none, none, server, {{"extra_aliases", {{"bed", "bedrock"}}}}},
        {"bed", none, none, server, {{"extra_aliases", {{"bed", "bedrock"}}}}},
        {"tall grass", "short_grass", "short_grass", {}},
        {"oak log", none, "logs", {}},  // the alias "log" as a whole word
        {"oak log", "oak_log", "oak_log", {"oak_log"}},
        {"stone", none, none, server, {{"any_vanilla_block", false}, {"disabled", {"stone"}}}},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"exact", "contains"}) {
            // The row is const and serves both modes, so the mode is written into a copy of its
            // overrides.
            Json over = c.over;
            over["match_mode"] = mode;
            BlockMatcher m(with(over), c.vanilla);
            EXPECT_EQ(m.match(c.text), std::string(mode) == "exact" ? c.exact : c.contains)
                << c.text << " in " << mode << " with " << c.vanilla.size() << " server ids";
        }
    }
    BlockMatcher m(with({}), server);
    // The key "dirt" stands for both blocks, which is why "grass block" above counts as a vote for
    // dirt.
    EXPECT_EQ(m.blocks("dirt"), (Ids{"dirt", "grass_block"}));
    EXPECT_EQ(m.name("dirt"), "Dirt and Grass");
    EXPECT_FALSE(m.types().contains("bedrock"));
}

// Settings come from a file people edit by hand, so the rows mix valid lists with values of the
// wrong type. A wrong value is passed over, and the matcher still builds and answers.
TEST(BlockMatcherTest, DisabledAndAliases) {
    const Ids server{"stone", "dirt", "grass_block", "diamond_ore"};
    struct Case {
        const char* what;
        Json over;
        const char* text;
        std::optional<std::string> want;
    };
    // With the dirt group disabled, "grass block" is free to mean the server's own grass_block;
    // with only "Grass Block" disabled, the same name falls back to the group. Braces decide the
    // JSON type: `{{"rock", "stone"}}` is an object with one alias, while `{"rock", "stone"}` is a
    // list of two texts and gives no alias.
    const Case cases[] = {
        {"the dirt group disabled frees its name", {{"disabled", {"dirt"}}}, "grass block", "grass_block"},
        {"a disabled block id is no vote", {{"disabled", {"Grass Block"}}}, "grass_block", "dirt"},
        {"an alias", {{"extra_aliases", {{"diamonds", "Diamond Ore"}}}}, "diamonds", "diamond_ore"},
        {"an alias to no key", {{"extra_aliases", {{"nothing", "no such block"}}}}, "nothing", std::nullopt},
        {"an alias to a disabled key",
         {{"disabled", {"stone"}}, {"extra_aliases", {{"rock", "stone"}}}},
         "rock",
         std::nullopt},
        {"the streamer's alias wins over a group", {{"extra_aliases", {{"dirt", "stone"}}}}, "dirt", "stone"},
        {"a disabled list given as a text", {{"disabled", "water"}}, "water", "water"},
        {"an alias given as a number",
         {{"extra_aliases", {{"five", 5}, {"rock", "stone"}}}},
         "rock",
         "stone"},
        {"entries that are not texts", {{"disabled", {5, nullptr, "sand"}}}, "sand", std::nullopt},
        {"an alias that is not an object", {{"extra_aliases", {"rock", "stone"}}}, "rock", std::nullopt},
        {"an empty alias name never matches", {{"extra_aliases", {{"!!!", "stone"}}}}, "!!!", std::nullopt},
        {"a mode that is not a text is exact", {{"match_mode", 3}}, "stone please", std::nullopt},
    };
    for (const auto& c : cases) {
        BlockMatcher m(with(c.over), server);
        EXPECT_EQ(m.match(c.text), c.want) << c.what;
    }
    // "grass_block" disabled: not votable on its own, still deleted with the dirt group.
    BlockMatcher m(with({{"disabled", {"Grass Block"}}}), server);
    EXPECT_FALSE(m.types().contains("grass_block"));
    EXPECT_EQ(m.blocks("dirt"), (Ids{"dirt", "grass_block"}));
}

// The server list does two jobs: it narrows the blocks of each group, and, with any_vanilla_block
// on, it adds further keys to vote for.
TEST(BlockMatcherTest, ServerListNarrowsGroups) {
    const Ids server{"stone", "gold_ore", "nether_gold_ore", "jack_o_lantern", "oak_planks"};
    BlockMatcher m(with({{"any_vanilla_block", false}}), server);
    EXPECT_EQ(m.match("jack o lantern"), std::nullopt);
    EXPECT_EQ(m.match("stone"), "stone");
    EXPECT_EQ(m.blocks("gold_ore"), (Ids{"gold_ore", "nether_gold_ore"}));
    // Twelve planks in the dictionary, one of them on this server, so one remains.
    EXPECT_EQ(m.blocks("planks"), (Ids{"oak_planks"}));
    EXPECT_EQ(m.blocks("lava"), (Ids{"lava"}));  // none listed: all kept
    // Same rule as for lava: a group with no listed id keeps its full list instead of becoming
    // empty.
    EXPECT_EQ(m.blocks("coal_ore"), (Ids{"coal_ore", "deepslate_coal_ore"}));
    EXPECT_EQ(m.type_count(), GROUPS().size());

    BlockMatcher all(with({}), server);
    // The same list with any_vanilla_block at its default now makes the ungrouped id a key of its
    // own.
    EXPECT_EQ(all.match("jack o lantern"), "jack_o_lantern");
    EXPECT_EQ(all.name("jack_o_lantern"), "Jack O Lantern");
    // An unknown key still gets a readable name, built from its words, but it has no blocks.
    EXPECT_EQ(all.name("foo_bar"), "Foo Bar");
    EXPECT_TRUE(all.blocks("foo_bar").empty());
    // Changing a list obtained from the matcher must not alter what the next call returns.
    auto copy = all.blocks("gold_ore");
    copy.push_back("bedrock");
    EXPECT_EQ(all.blocks("gold_ore"), (Ids{"gold_ore", "nether_gold_ore"}));

    // Two matchers with equal settings must agree on the order of the names too, not just on their
    // number.
    BlockMatcher a(with({})), b(with({}));
    EXPECT_EQ(a.name_count(), b.name_count());
    EXPECT_EQ(a.names(), b.names());
}

TEST(BlockMatcherTest, NamesKeepTheirFirstPlace) {
    // "dirt" is entered by the group, then re-pointed by the streamer's alias: same place, new key.
    BlockMatcher m(with({{"extra_aliases", {{"dirt", "stone"}}}}));
    const auto& names = m.names();
    // Declared outside the loop because the position is used afterwards; if the name is absent,
    // `at` equals the size and the ASSERT stops the test before any indexing.
    std::size_t at = 0;
    for (; at < names.size(); ++at)
        if (names[at].first == "dirt") break;
    ASSERT_LT(at, names.size());
    EXPECT_EQ(names[at].second, "stone");
    EXPECT_EQ(names[at - 1].first, "cobble");  // the group before "dirt" entered its names first

    const auto by_len = m.by_len();
    ASSERT_EQ(by_len.size(), names.size());
    // Longer names come first, which lets "grass" beat "dirt" in a message with both. Equal
    // lengths may stand side by side, hence GE and not GT.
    for (std::size_t i = 1; i < by_len.size(); ++i) EXPECT_GE(by_len[i - 1].size(), by_len[i].size());
}

}  // namespace
}  // namespace ostrel::blocks
