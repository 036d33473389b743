// The gateway's plain parts: viewer text, colour codes, dimension keys and the command texts it
// builds without sending anything.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "ostrel/server/minecraft.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel {
namespace {

using minecraft::safe_text;
using minecraft::strip_colors;

TEST(SafeText, KeepsOnlyHarmlessAsciiAndNeverComesBackEmpty) {
    const std::string emoji = "\xF0\x9F\x8E\x89";  // U+1F389
    std::string ten_emoji;
    for (int i = 0; i < 10; ++i) ten_emoji += emoji;
    struct Case {
        std::string in;
        int limit;
        std::string out;
    } cases[] = {
        {"", 24, "viewer"},
        {"Anna_B. 99", 24, "Anna_B. 99"},
        {"\"; kill @e[type=player] #", 24, "kill etypeplayer"},
        {R"({"text":"x","clickEvent":{"action":"run_command"}})", 24, "textxclickEventactionrun"},
        {R"(/op Hacker\n)", 24, "op Hackern"},
        {"@a[name=x]", 24, "anamex"},
        {"a\tb\nc\r", 24, "abc"},
        {"Tom's \"best\" {nbt}", 24, "Toms best nbt"},
        {"\xC2\xA7"
         "cRed",
         24, "cRed"},
        {"Zo\xC3\xAB \xE2\x9C\xA8", 24, "Zo"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 24, "viewer"},
        {emoji + emoji, 24, "viewer"},
        {std::string(30, 'a'), 24, std::string(24, 'a')},
        {ten_emoji + std::string(24, 'b'), 24, std::string(24, 'b')},
        {"   spaced   name  ", 24, "spaced   name"},
        {"abcdefghijklmnopqrstuvw xyz", 24, "abcdefghijklmnopqrstuvw"},
        {"anything", 0, "viewer"},
        {"abcdef", 3, "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_text(c.in, c.limit), c.out) << c.in;
}

TEST(StripColors, RemovesEachCodeWithItsCharacterOnly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\xC2\xA7"
         "aHello \xC2\xA7"
         "bworld",
         "Hello world"},
        {"\xC2\xA7l\xC2\xA7"
         "cBold red",
         "Bold red"},
        {"end\xC2\xA7", "end\xC2\xA7"},
        {"a\xC2\xA7\nb", "a\xC2\xA7\nb"},
        {"\xC2\xA7\xC3\xA9x", "x"},  // the character after the sign may be more than one byte
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_colors(c.in), c.out) << c.in;
}

TEST(DimKind, ClassifiesActiveAndPoolKeys) {
    log::Capture cap;
    Minecraft mc(std::make_shared<RconClient>("127.0.0.1", 1, "x"));
    mc.set_dims("minecraft:pool_a", "minecraft:pool_a_nether", "minecraft:pool_a_the_end");
    EXPECT_TRUE(cap.contains(log::Level::INFO,
                             "Active world dimensions: minecraft:pool_a, minecraft:pool_a_nether, "
                             "minecraft:pool_a_the_end"));
    struct Case {
        const char* key;
        const char* kind;
    } cases[] = {
        {"minecraft:the_nether", "nether"},    {"minecraft:the_end", "end"},
        {"minecraft:pool_a_the_end", "end"},   {"minecraft:pool_b_the_end", "end"},
        {"minecraft:pool_b_nether", "nether"}, {"minecraft:pool_a", "overworld"},
        {"minecraft:overworld", "overworld"},  {"minecraft:The_End", "overworld"},
    };
    for (const auto& c : cases) EXPECT_EQ(mc.dim_kind(c.key), c.kind) << c.key;
    EXPECT_EQ(mc.dims()[2], "minecraft:pool_a_the_end");
}

TEST(MobCommands, CandidateCommandReadsCharacterForCharacter) {
    Minecraft mc(std::make_shared<RconClient>("127.0.0.1", 1, "x"));
    const std::string nbt = Minecraft::nbt({"ttlive", "ttlive_u7"});
    EXPECT_EQ(nbt, R"({PersistenceRequired:1b,Tags:["ttlive","ttlive_u7"]})");
    EXPECT_EQ(Minecraft::nbt({}), "{PersistenceRequired:1b,Tags:[]}");

    EXPECT_EQ(
        mc.candidate("Player1", "zombie", 5, -3, std::nullopt, nbt, 21),
        "execute at Player1 positioned ~5 ~ ~-3 positioned over motion_blocking_no_leaves if entity "
        "@a[name=Player1,distance=..21] if block ~ ~0 ~ #minecraft:air if block ~ ~1 ~ #minecraft:air "
        "unless block ~ ~-1 ~ #minecraft:air unless block ~ ~-1 ~ lava unless block ~ ~-1 ~ fire unless "
        "block ~ ~-1 ~ magma_block run summon minecraft:zombie ~ ~ ~ " +
            nbt);
    EXPECT_EQ(mc.candidate("Player1", "bat", 0, 4, -1, nbt, 21.5),
              "execute at Player1 positioned ~0 ~-1 ~4 if block ~ ~0 ~ #minecraft:air if block ~ ~1 ~ "
              "#minecraft:air run summon minecraft:bat ~ ~ ~ " +
                  nbt);
    EXPECT_EQ(
        mc.candidate("P", "warden", 1, 1, 0, "{}"),
        "execute at P positioned ~1 ~0 ~1 if block ~ ~0 ~ #minecraft:air if block ~ ~1 ~ #minecraft:air if "
        "block ~ ~2 ~ #minecraft:air unless block ~ ~-1 ~ #minecraft:air unless block ~ ~-1 ~ lava unless "
        "block ~ ~-1 ~ fire unless block ~ ~-1 ~ magma_block unless block ~ ~-1 ~ water run summon "
        "minecraft:warden ~ ~ ~ {}");
    const std::string giant = mc.candidate("P", "giant", 0, 0, 1, "{}");
    EXPECT_NE(giant.find("if block ~ ~11 ~ #minecraft:air unless"), std::string::npos);
    EXPECT_EQ(giant.find("if block ~ ~12 ~"), std::string::npos);
}

TEST(ItemCommands, ItemSpecKeepsTheEnchantmentOrder) {
    EXPECT_EQ(Minecraft::item_spec("diamond_sword"), "minecraft:diamond_sword");
    EXPECT_EQ(Minecraft::item_spec("diamond_sword", {{"sharpness", 5}, {"looting", 3}}),
              "minecraft:diamond_sword[enchantments={sharpness:5,looting:3}]");
    EXPECT_EQ(Minecraft::item_spec("diamond_sword", {{"looting", 3}, {"sharpness", 5}}),
              "minecraft:diamond_sword[enchantments={looting:3,sharpness:5}]");
    // The configuration's map, levels written as whole numbers (5.0 becomes 5).
    const Json cfg = parse_json(R"({"sharpness": 5.0, "looting": 3})");
    EXPECT_EQ(Minecraft::item_spec("diamond_sword", Minecraft::enchantments_of(cfg)),
              "minecraft:diamond_sword[enchantments={sharpness:5,looting:3}]");
    EXPECT_TRUE(Minecraft::enchantments_of(Json()).empty());
    EXPECT_TRUE(Minecraft::enchantments_of(parse_json("{}")).empty());
}

TEST(ItemCommands, KitCommandPlacesEachEntry) {
    const Json kit = parse_json(R"([
        {"item": "water_bucket", "slot": 1},
        {"item": "diamond_sword", "count": 1, "slot": 2, "enchantments": {"sharpness": 5, "looting": 3}},
        {"item": "diamond_helmet", "equip": "armor.head"},
        {"item": "totem_of_undying", "equip": "weapon.offhand"},
        {"item": "netherite_pickaxe", "slot": "inventory", "special": "god_pickaxe", "enchantments": {"efficiency": 5}}
    ])");
    EXPECT_EQ(
        Minecraft::kit_command("Streamer", kit),
        "ttkit Streamer water_bucket:1:h1 diamond_sword:1:h2:sharpness=5,looting=3 diamond_helmet:1:head "
        "totem_of_undying:1:inv netherite_pickaxe:1:inv:efficiency=5,velmora_god_pickaxe=1");

    struct Case {
        const char* entry;
        const char* part;
    } cases[] = {
        {R"({"item": "golden_apple", "slot": 3, "equip": "armor.head"})", "golden_apple:1:h3"},
        {R"({"item": "bread", "slot": "inventory"})", "bread:1:inv"},
        {R"({"item": "iron_boots", "slot": "inventory", "equip": "armor.feet"})", "iron_boots:1:feet"},
        {R"({"item": "diamond_pickaxe", "slot": "inventory", "special": "god_pickaxe"})",
         "diamond_pickaxe:1:inv:velmora_god_pickaxe=1"},
        {R"({"item": "arrow", "count": 2.0})", "arrow:2:inv"},
        {R"({"item": "bow", "enchantments": {}})", "bow:1:inv"},
        {R"({"item": "bow", "slot": 4.0})", "bow:1:inv"},
    };
    for (const auto& c : cases) {
        const Json items = Json::array({parse_json(c.entry)});
        EXPECT_EQ(Minecraft::kit_command("P", items), std::string("ttkit P ") + c.part) << c.entry;
    }
    EXPECT_EQ(Minecraft::kit_command("Streamer", Json::array()), "ttkit Streamer ");
    EXPECT_THROW(Minecraft::kit_command("P", parse_json(R"([{"count": 1}])")), std::invalid_argument);
}

TEST(PluginReplies, FieldsNumbersAndMissingCommands) {
    using M = std::map<std::string, std::string, std::less<>>;
    EXPECT_EQ(minecraft::plugin_fields("KIT ok player=Anna items=5"),
              (M{{"player", "Anna"}, {"items", "5"}}));
    EXPECT_EQ(minecraft::plugin_fields("POOL ready=2 key=a=b ready=3"), (M{{"key", "a=b"}, {"ready", "3"}}));
    EXPECT_TRUE(minecraft::plugin_fields("BRIGHT").empty());

    using N = std::map<std::string, double, std::less<>>;
    EXPECT_EQ(minecraft::plugin_numbers("PERF mspt=12.5 tps=19.9 name=abc drift=-0.25 bad=- odd=1.2.3"),
              (N{{"drift", -0.25}, {"mspt", 12.5}, {"tps", 19.9}}));

    struct Case {
        const char* reply;
        bool command_missing, subcommand_missing;
    } cases[] = {
        {"Unknown or incomplete command, see below for error\n...<--[HERE]", true, false},
        {"Unknown command. Type \"/help\" for help.", true, false},
        {"FAILED Unknown command", true, false},
        {"ERR unknown subcommand blackhole; usage: ttblocks <enable|...>", false, true},
        {"LUCKY usage: ttlucky spawn <player>", false, true},
        {"KIT ok player=Anna items=5", false, false},
        {"FAILED Unknown item id=x", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minecraft::plugin_command_missing(c.reply), c.command_missing) << c.reply;
        EXPECT_EQ(minecraft::plugin_subcommand_missing(c.reply), c.subcommand_missing) << c.reply;
    }
}

}  // namespace
}  // namespace ostrel
