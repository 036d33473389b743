// The Lucky Block outcomes in words, the plugin's payload and its file, compared byte for byte with
// texts made by Python's json.dumps(indent=1) (tests/data/blocks/).

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "ostrel/blocks/lucky.hpp"
#include "ostrel/util/json.hpp"
#include "temp_root.hpp"

namespace ostrel::blocks::lucky {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const fs::path DATA = fs::path(OSTREL_SOURCE_DIR) / "tests" / "data" / "blocks";

// Returns a copy, so a test can change a count or erase a key without altering the shared table.
// An unknown id throws, which ends the test instead of letting it go on with a null record.
Json outcome_by_id(const std::string& id) {
    for (const Json& e : DEFAULTS()) {
        if (e["id"] == id) return e;
    }
    throw std::invalid_argument(id);
}

Json blocks_cfg(Json section) {
    return Json{
        {"mode", "blocks"}, {"minecraft", {{"server_dir", "blocks_server"}}}, {"blocks", std::move(section)}};
}

TEST(LuckyWordsTest, DescribeAndTitle) {
    // A number keeps its JSON type in the text: a count of 2 reads "2" and 2.0 reads "2.0". The
    // plural is a bare "s", so "Silverfishs" is the expected text.
    Json husks = outcome_by_id("husks");
    husks["count"] = 2;
    Json odd_preset = outcome_by_id("tnt");
    // A preset name with no text of its own comes back as it stands, and a missing preset gives an
    // empty text, not an error.
    odd_preset["preset"] = "meteor_shower";
    Json no_preset = outcome_by_id("tnt");
    no_preset.erase("preset");
    const std::pair<Json, std::string> described[] = {
        {outcome_by_id("iron_shovel"), "1 Iron Shovel, 16 Torch"},
        {outcome_by_id("full_gold_armor"),
         "1 Golden Helmet, 1 Golden Chestplate, 1 Golden Leggings, 1 Golden Boots (put on if that armour "
         "slot is "
         "free)"},
        {outcome_by_id("creeper"), "spawns 1 Creeper"},
        {outcome_by_id("creeper_pair"), "spawns 2 Creepers"},
        {outcome_by_id("silverfish"), "spawns 8 Silverfishs"},
        {husks, "spawns 2 Husks"},
        {Json{{"type", "mob"}, {"mob", "husk"}, {"count", 2.0}}, "spawns 2.0 Husks"},
        {Json{{"type", "item"}, {"items", Json::array({Json::array({"stone", 2.0})})}}, "2.0 Stone"},
        {outcome_by_id("tnt"), "1 primed TNT next to you, about a 3-second fuse"},
        {odd_preset, "meteor_shower"},
        {no_preset, ""},
    };
    for (const auto& [e, text] : described) EXPECT_EQ(describe(e), text) << e.dump();

    // Upper-casing comes before the filter: the sharp s is not ASCII yet survives as "SS", and the
    // "fi" ligature as "FI", while the accented e is dropped. Underscores, tabs and brackets go
    // too, but "&" and inner spaces stay. The "!" does not depend on what is left, so "([{}])"
    // still gives "!".
    const std::pair<const char*, const char*> titles[] = {
        {"Iron Shovel & Torches", "IRON SHOVEL & TORCHES!"},
        {"Totem of Undying", "TOTEM OF UNDYING!"},
        {"  lava trap  ", "LAVA TRAP!"},
        {"([{}])", "!"},
        {"Stra\xC3\x9F"
         "e",
         "STRASSE!"},
        {"caf\xC3\xA9 \xEF\xAC\x81re_pit\t2", "CAF FIREPIT2!"},
    };
    for (const auto& [name, text] : titles) EXPECT_EQ(title(Json{{"name", name}}), text) << name;
    // Each word gets a capital, so "Of" here differs from the "of" in the outcome name used in the
    // titles above.
    EXPECT_EQ(item_name("totem_of_undying"), "Totem Of Undying");
    EXPECT_EQ(item_name("cave_spider"), "Cave Spider");
}

class LuckyFileTest : public testing::RootTest {
protected:
    fs::path file() const { return root() / "blocks_server" / "plugins" / "Felnor" / "lucky_outcomes.json"; }
    // The extension is replaced, not appended: lucky_outcomes.json gives lucky_outcomes.tmp beside
    // it. The tests look here for leftovers after good and failed writes.
    fs::path tmp() const { return fs::path(file()).replace_extension(".tmp"); }
};

TEST_F(LuckyFileTest, TheBuiltInTableAsThePluginReadsIt) {
    const Json cfg = blocks_cfg(Json::object());
    ASSERT_FALSE(fs::exists(root() / "blocks_server"));
    EXPECT_EQ(write_plugin_file(cfg), file());
    const std::string text = read_file(file());
    EXPECT_EQ(text, read_file(DATA / "lucky_outcomes.json"));
    // Read as unsigned char because, where plain char is signed, a byte such as 0xC3 would be
    // negative and pass the check.
    for (const unsigned char c : text) ASSERT_LT(c, 0x80);
    EXPECT_EQ(text.back(), '}');

    const Json doc = parse_json(text);
    // This compares the value only, since nlohmann/json holds 70 and 70.0 equal; the spelling in
    // the file is covered by the byte comparison above.
    EXPECT_EQ(doc["help"], 70.0);
    EXPECT_EQ(doc["outcomes"].size(), 89u);
    EXPECT_EQ(doc["outcomes"][0]["title"], "FULL GOLD ARMOR!");

    write_plugin_file(cfg);
    EXPECT_EQ(read_file(file()), text);  // two writes, one text
    EXPECT_FALSE(fs::exists(tmp()));
}

TEST_F(LuckyFileTest, AnEditedTable) {
    const Json tbl = parse_json(read_file(DATA / "lucky_table_edited.json"));
    const Json cfg = blocks_cfg({{"lucky_table", tbl}, {"lucky_help", "55"}, {"lucky_harm", 45}});
    write_plugin_file(cfg);
    // Off and zero-weight outcomes left out, an unread weight text never read, "4" -> 4.0, 2.0 -> 2,
    // 2.7 -> 2, no equip -> false, the name escaped and its title without the non-ASCII letters.
    EXPECT_EQ(read_file(file()), read_file(DATA / "lucky_outcomes_edited.json"));
    EXPECT_FALSE(fs::exists(tmp()));
}

TEST_F(LuckyFileTest, PayloadCases) {
    // Lays the patch over a copy of one valid outcome, replacing whole values key by key. It
    // cannot remove a key, hence the separate erase calls below.
    auto only = [](Json patch) {
        Json e = outcome_by_id("iron_shovel");
        for (const auto& [k, v] : patch.items()) e[k] = v;
        return Json::array({e});
    };
    Json all_off = defaults();
    for (Json& e : all_off) e["enabled"] = false;
    Json no_enabled = outcome_by_id("iron_shovel");
    no_enabled.erase("enabled");
    Json no_items = outcome_by_id("iron_shovel");
    no_items.erase("items");
    Json tnt_off = defaults();
    // The index depends on the table's order; the assertion after it stops the test if another
    // outcome has moved to 79.
    tnt_off[79]["enabled"] = false;
    ASSERT_EQ(tnt_off[79]["id"], "tnt");

    // An outcome is written when it is on and its weight is above 0, and a missing "enabled"
    // counts as on. One that is off is dropped before its weight is read, so "lots" passes here
    // but throws further down, where the outcome is on.
    struct Case {
        const char* what;
        Json tbl;
        std::size_t outcomes;  // how many are written
    } cases[] = {
        {"tnt off", tnt_off, 88},
        {"weight 0", only({{"weight", 0}}), 0},
        {"weight -1", only({{"weight", -1}}), 0},
        {"no enabled key", Json::array({no_enabled}), 1},
        {"off with a text weight", only({{"enabled", false}, {"weight", "lots"}}), 0},
        {"everything off", all_off, 0},
    };
    for (const auto& c : cases) {
        const Json p = plugin_payload(blocks_cfg({{"lucky_table", c.tbl}}));
        EXPECT_EQ(p["outcomes"].size(), c.outcomes) << c.what;
        // For "tnt off" the count of 88 shows only that one of the 89 is gone; this shows it is
        // the right one.
        for (const Json& o : p["outcomes"]) EXPECT_NE(o["id"], "tnt") << c.what;
    }
    write_plugin_file(blocks_cfg({{"lucky_table", all_off}}));
    EXPECT_NE(read_file(file()).find("\"outcomes\": []"), std::string::npos);
    EXPECT_FALSE(fs::exists(tmp()));

    // The whole number 4 has to reach the payload as a float, and an absent "equip" as an explicit
    // false.
    const Json weights = plugin_payload(blocks_cfg({{"lucky_table", only({{"weight", 4}})}}));
    EXPECT_TRUE(weights["outcomes"][0]["weight"].is_number_float());
    EXPECT_EQ(weights["outcomes"][0]["equip"], false);

    // Repairs nothing: the write stops before the disk and names the outcome.
    const std::string before = read_file(file());
    for (const Json& bad : {Json::array({no_items}), only({{"weight", "lots"}}),
                            only({{"items", Json::array({Json::array({"torch", "x"})})}})}) {
        try {
            write_plugin_file(blocks_cfg({{"lucky_table", bad}}));
            ADD_FAILURE() << bad.dump() << ": no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("'iron_shovel'"), std::string::npos) << e.what();
        }
        // The file still holds the empty list written above: a failed write leaves the earlier
        // contents in place.
        EXPECT_EQ(read_file(file()), before);
    }
}

TEST_F(LuckyFileTest, WhereTheFileGoes) {
    EXPECT_EQ(plugin_file(Json{{"minecraft", {{"server_dir", "blocks_server"}}}}), file());
    // A missing or non-text server_dir falls back to "blocks_server" under the root, while an
    // absolute one is used as it is.
    EXPECT_EQ(plugin_file(Json::object()), file());
    EXPECT_EQ(plugin_file(Json{{"minecraft", {{"server_dir", 5}}}}), file());
    EXPECT_EQ(plugin_file(Json{{"minecraft", {{"server_dir", "/srv/mc"}}}}),
              fs::path("/srv/mc/plugins/Felnor/lucky_outcomes.json"));

    // A server folder without plugins gets plugins/Felnor first.
    fs::create_directories(root() / "own_server");
    const Json own = Json{{"minecraft", {{"server_dir", (root() / "own_server").string()}}}};
    EXPECT_EQ(write_plugin_file(own), root() / "own_server" / "plugins" / "Felnor" / "lucky_outcomes.json");

    // A folder that cannot be made, and a file that is a folder: the system's text, no ".tmp".
    write_file(root() / "plain_file", "x");
    const Json blocked = Json{{"minecraft", {{"server_dir", "plain_file"}}}};
    EXPECT_THROW(write_plugin_file(blocked), fs::filesystem_error);
    // With a folder where the file should go, the parents exist and the failure comes at the final
    // path itself. The expected text is the one Linux gives for EISDIR.
    fs::create_directories(file());
    try {
        write_plugin_file(blocks_cfg(Json::object()));
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(tmp()));
    EXPECT_TRUE(fs::is_directory(file()));
}

}  // namespace
}  // namespace ostrel::blocks::lucky
