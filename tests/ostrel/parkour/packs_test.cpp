// The companion data packs of a downloaded map: the clean-chat pack and the game-rule pack.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/parkour/setup.hpp"
#include "temp_root.hpp"

namespace ostrel::parkour {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::read_file;
using testing::write_file;

// The no-break space U+00A0 in UTF-8. It counts as white space when the end of a value is looked
// for, so "true" before it is still translated.
const std::string NBSP = "\xC2\xA0";

// A name is swapped only as a whole word after the whole word "gamerule"; a letter, a digit or a
// non-ASCII letter touching it prevents that. Two rules need their value changed too: doFireTick
// turns false into 0 and true into 6, and disableRaids is inverted because the new name states the
// opposite. Only lower-case true and false are translated, so TRUE stays.
TEST(GameruleTest, NewGameruleOverWholeLines) {
    // The last rows show how far one match reaches. In "false;gamerule" the value runs up to the
    // next space, so it is no plain "false", and the second "gamerule" is used up with it. In
    // "gamerule gamerule keepInventory" the second word is taken as the rule's name, so
    // keepInventory is not looked at again.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"gamerule doFireTick false", "gamerule fire_spread_radius_around_player 0"},
        {"gamerule doFireTick true", "gamerule fire_spread_radius_around_player 6"},
        {"gamerule disableRaids true", "gamerule raids false"},
        {"gamerule disableRaids false", "gamerule raids true"},
        {"gamerule keepInventory true", "gamerule keep_inventory true"},
        {"gamerule randomTickSpeed 0", "gamerule random_tick_speed 0"},
        {"gamerule doFireTick TRUE", "gamerule fire_spread_radius_around_player TRUE"},
        {"gamerule keepInventory", "gamerule keep_inventory"},
        {"gamerule keepInventory ", "gamerule keep_inventory "},
        {"execute if entity @a run gamerule doMobSpawning false",
         "execute if entity @a run gamerule spawn_mobs false"},
        {"gamerule fooBar true", "gamerule fooBar true"},
        {"gamerule keep_inventory true", "gamerule keep_inventory true"},
        {"xgamerule keepInventory true", "xgamerule keepInventory true"},
        {"\xC3\xA9gamerule keepInventory true", "\xC3\xA9gamerule keepInventory true"},
        {"gamerule keepInventory\xC3\xA9 true", "gamerule keepInventory\xC3\xA9 true"},
        {"gamerule keepInventory2 true", "gamerule keepInventory2 true"},
        {"gamerule keepInventory\ttrue", "gamerule keep_inventory\ttrue"},
        {"gamerule doFireTick true" + NBSP, "gamerule fire_spread_radius_around_player 6" + NBSP},
        {"-gamerule doFireTick false;gamerule keepInventory true",
         "-gamerule fire_spread_radius_around_player false;gamerule keepInventory true"},
        {"gamerule doFireTick false gamerule keepInventory true",
         "gamerule fire_spread_radius_around_player 0 gamerule keep_inventory true"},
        {"gamerule gamerule keepInventory", "gamerule gamerule keepInventory"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(convert_gamerules(in), out) << in;
}

TEST(GameruleTest, TheTableHasThirtyTwoDistinctRows) {
    // Sets drop repeats, so changing a name to one already in its column brings that column's
    // count down to 31.
    std::set<std::string_view> old, now;
    for (const auto& [from, to] : GAMERULES) {
        old.insert(from);
        now.insert(to);
    }
    EXPECT_EQ(old.size(), 32u);
    EXPECT_EQ(now.size(), 32u);
    EXPECT_EQ(GAMERULES.front().first, "doDaylightCycle");
    EXPECT_EQ(GAMERULES.back().second, "max_entity_cramming");
}

class PacksTest : public testing::RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        sd = root() / "parkour_server";
        // For this map the world folder has the id as its name, so the install functions, given
        // `sd` and "l100_2", work on this folder.
        world = sd / "l100_2";
    }
    // The paths are built on each call because `world` has no value until SetUp has run. `rel`
    // starts at the namespace and includes the file extension.
    fs::path main_fn(const std::string& rel) { return world / "datapacks" / "main" / "data" / rel; }
    fs::path compat(const std::string& rel) { return world / "datapacks" / "velmora_compat" / rel; }
    fs::path time_pack() { return world / "datapacks" / "time"; }
    fs::path afk(const std::string& name) {
        return time_pack() / "data/time/function/afk" / (name + ".mcfunction");
    }
    fs::path clean(const std::string& rel) { return world / "datapacks" / "velmora_clean_chat" / rel; }
    // The default mixes an array and a plain number, so a test can see that both forms are carried
    // over unchanged.
    void write_time_pack(const std::string& meta =
                             R"({"pack": {"min_format": [1, 2], "max_format": 88, "description": "t"}})") {
        write_file(time_pack() / "pack.mcmeta", meta);
        // The chat line ends in CRLF and its neighbours in LF, and the second function has no line
        // break at its end; both must come out with plain LF endings.
        write_file(afk("set_afk"),
                   "scoreboard players set @s afk 1\ntellraw @a {\"text\":\"AFK\"}\r\nsay ok\n");
        write_file(afk("unset_afk"), "tellraw @s \"back\"\nscoreboard players set @s afk 0");
    }
    fs::path sd, world;
};

TEST_F(PacksTest, CompatConvertsOnlyFilesWithOldNames) {
    write_file(main_fn("ns/function/a/b.mcfunction"), "say hi\r\ngamerule doFireTick false\r\n");
    write_file(main_fn("ns/function/untouched.mcfunction"), "gamerule keep_inventory true\n");
    write_file(main_fn("ns/function/long.mcfunction"), "gamerule doFireTickX true\n");
    // A folder whose name ends like a function file: it must be neither read as a function nor
    // searched for one.
    write_file(main_fn("ns/function/dir.mcfunction/inner.txt"), "gamerule keepInventory true\n");
    write_file(main_fn("a-b/function/c.mcfunction"), "gamerule keepInventory true");
    write_file(main_fn("a/function/b.mcfunction"), "gamerule mobGriefing false");

    // The order goes by path, folder by folder, so "a" comes before "a-b". Sorting the names as
    // text would turn them round, because '-' sorts before ':'.
    EXPECT_THAT(install_compat(sd, "l100_2"), ElementsAre("a:b", "a-b:c", "ns:a/b", "ns:long"));
    EXPECT_EQ(read_file(compat("data/ns/function/a/b.mcfunction")),
              "say hi\ngamerule fire_spread_radius_around_player 0\n");
    // Finding an old name anywhere in the text is enough for a file to be copied, even inside a
    // longer word. The conversion itself wants whole words, so this copy has the same text as its
    // source.
    EXPECT_EQ(read_file(compat("data/ns/function/long.mcfunction")), "gamerule doFireTickX true\n");
    EXPECT_FALSE(fs::exists(compat("data/ns/function/untouched.mcfunction")));
    EXPECT_FALSE(fs::exists(compat("data/ns/function/dir.mcfunction")));
    EXPECT_EQ(read_file(compat("pack.mcmeta")),
              "{\n \"pack\": {\n  \"min_format\": 107,\n  \"max_format\": 107,\n"
              "  \"description\": \"Velmora: the map's functions with today's game rule names\"\n }\n}");
    // The map's own files stay as they were.
    EXPECT_EQ(read_file(main_fn("ns/function/a/b.mcfunction")), "say hi\r\ngamerule doFireTick false\r\n");
}

TEST_F(PacksTest, CompatReadsBadBytesAsReplacementCharacters) {
    // The stray byte becomes U+FFFD, EF BF BD in UTF-8, and the rest is converted as usual. The
    // clean-chat pack is stricter and throws on such a byte.
    write_file(main_fn("ns/function/x.mcfunction"), "say \xFF\ngamerule keepInventory true\n");
    EXPECT_THAT(install_compat(sd, "l100_2"), ElementsAre("ns:x"));
    EXPECT_EQ(read_file(compat("data/ns/function/x.mcfunction")),
              "say \xEF\xBF\xBD\ngamerule keep_inventory true\n");
}

TEST_F(PacksTest, CompatPackGoesWhenNothingNeedsConverting) {
    write_file(compat("data/ns/function/old.mcfunction"), "stale");
    write_file(main_fn("ns/function/new.mcfunction"), "gamerule keep_inventory true\n");
    EXPECT_TRUE(install_compat(sd, "l100_2").empty());
    // The whole pack folder goes, not just the stale function; an empty `rel` gives the folder
    // itself.
    EXPECT_FALSE(fs::exists(compat("")));

    // A Dropper-like world without a main pack.
    write_file(sd / "pp1" / "datapacks" / "velmora_compat" / "pack.mcmeta", "{}");
    // A missing main pack means that nothing needs converting. It is not an error, and the earlier
    // pack is still removed.
    EXPECT_TRUE(install_compat(sd, "pp1").empty());
    EXPECT_FALSE(fs::exists(sd / "pp1" / "datapacks" / "velmora_compat"));
}

TEST_F(PacksTest, StaleCopyStaysWhileAnotherFileNeedsConverting) {
    // The pack is written over what is already there. The folder is removed only when the list of
    // converted functions is empty, and here it holds "ns:new".
    write_file(compat("data/ns/function/old.mcfunction"), "stale");
    write_file(main_fn("ns/function/old.mcfunction"), "say nothing old\n");
    write_file(main_fn("ns/function/new.mcfunction"), "gamerule doInsomnia false\n");
    EXPECT_THAT(install_compat(sd, "l100_2"), ElementsAre("ns:new"));
    EXPECT_EQ(read_file(compat("data/ns/function/old.mcfunction")), "stale");
}

TEST_F(PacksTest, CompatRefusesAnUnknownMap) { EXPECT_THROW(install_compat(sd, "nope"), std::out_of_range); }

TEST_F(PacksTest, CleanChatDropsChatLines) {
    write_time_pack();
    EXPECT_TRUE(install_clean_chat(sd, "l100_2"));
    // The tellraw line goes together with its CRLF ending, and the other lines keep their order.
    EXPECT_EQ(read_file(clean("data/time/function/afk/set_afk.mcfunction")),
              "scoreboard players set @s afk 1\nsay ok\n");
    EXPECT_EQ(read_file(clean("data/time/function/afk/unset_afk.mcfunction")),
              "scoreboard players set @s afk 0\n");
    // The format range is copied from the time pack and only the description is new.
    EXPECT_EQ(read_file(clean("pack.mcmeta")),
              "{\n \"pack\": {\n  \"min_format\": [\n   1,\n   2\n  ],\n  \"max_format\": 88,\n"
              "  \"description\": \"Velmora: the map's AFK functions without their chat messages\"\n }\n}");
}

TEST_F(PacksTest, CleanChatEmptyAndAllChatFunctionsGiveOneLineBreak) {
    // A pack file without a format range is accepted, and both limits then fall back to 107.
    write_time_pack(R"({"pack": {"description": "old form"}})");
    write_file(afk("set_afk"), "");
    write_file(afk("unset_afk"), "tellraw a\ntellraw b\n");
    EXPECT_TRUE(install_clean_chat(sd, "l100_2"));
    // A function with no lines left is still written, as a single line break and not as an empty
    // file.
    EXPECT_EQ(read_file(clean("data/time/function/afk/set_afk.mcfunction")), "\n");
    EXPECT_EQ(read_file(clean("data/time/function/afk/unset_afk.mcfunction")), "\n");
    const Json meta = parse_json(read_file(clean("pack.mcmeta")));
    EXPECT_EQ(meta["pack"]["min_format"], 107);
    EXPECT_EQ(meta["pack"]["max_format"], 107);
}

TEST_F(PacksTest, CleanChatWithoutBothFunctionsLeavesAnEarlierPack) {
    write_time_pack();
    ASSERT_TRUE(install_clean_chat(sd, "l100_2"));
    const std::string before = read_file(clean("data/time/function/afk/set_afk.mcfunction"));
    const std::string meta_before = read_file(clean("pack.mcmeta"));
    // Both functions are needed. With one gone the call returns false before it writes anything,
    // and the changed text below would show up in the copy if it did not.
    fs::remove(afk("unset_afk"));
    write_file(afk("set_afk"), "changed\n");
    EXPECT_FALSE(install_clean_chat(sd, "l100_2"));
    EXPECT_EQ(read_file(clean("data/time/function/afk/set_afk.mcfunction")), before);
    EXPECT_EQ(read_file(clean("pack.mcmeta")), meta_before);
}

TEST_F(PacksTest, CleanChatFailsBeforeWritingOnABadPackFile) {
    // In turn: not an object, a "pack" that is not an object, no JSON at all, and a byte that is
    // not UTF-8.
    for (const std::string meta : {"[1, 2]", "{\"pack\": 3}", "not json", "\xFF"}) {
        write_time_pack(meta);
        EXPECT_ANY_THROW(install_clean_chat(sd, "l100_2")) << meta;
        // The pack file has to be read and checked before the first write, or a half-made pack
        // would be left behind. As the rounds share one world, a folder from one would also show
        // in the next.
        EXPECT_FALSE(fs::exists(clean(""))) << meta;
    }
}

TEST_F(PacksTest, CleanChatRefusesAnAfkFunctionThatIsNotUtf8) {
    write_time_pack();
    // The pack file is sound here, so the function's own text is what makes the call throw.
    write_file(afk("set_afk"), "say \xFF\n");
    EXPECT_ANY_THROW(install_clean_chat(sd, "l100_2"));
}

}  // namespace
}  // namespace ostrel::parkour
