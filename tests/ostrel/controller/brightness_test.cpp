// The gameplay section: its readers, the one-key save into the configuration file, and the removal
// of the retired Brighter End data pack.

#include "ostrel/config/brightness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "ostrel/config/config.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// One configuration text and the answer expected from each of the three readers, in the order the
// rows list them: mining, end, pickaxe.
struct ReaderCase {
    const char* cfg;
    bool mining;
    bool end;
    bool pickaxe;
};

// A value counts by its truth, not its type: 1, "yes", {"a": 1} and [0] switch a key on, while 0,
// 0.0, "", [] and null switch it off. A missing key or a section that is not an object gives the
// default, which is off for the two brightness keys and on for the pickaxe. So a pickaxe key that
// is present but null reads false, although a missing one reads true.
TEST(GameplayReaders, TruthOfEachKeyWithDefaultsForMissingOrOddSections) {
    const ReaderCase cases[] = {
        {R"({})", false, false, true},
        {R"({"gameplay": {}})", false, false, true},
        {R"({"gameplay": null})", false, false, true},
        {R"({"gameplay": [true]})", false, false, true},
        {R"({"gameplay": {"mining_brightness": true, "bright_end": true, "god_pickaxe_3x3": false}})", true,
         true, false},
        {R"({"gameplay": {"mining_brightness": 1, "bright_end": "yes", "god_pickaxe_3x3": 0}})", true, true,
         false},
        {R"({"gameplay": {"mining_brightness": "", "bright_end": [], "god_pickaxe_3x3": null}})", false,
         false, false},
        {R"({"gameplay": {"mining_brightness": {"a": 1}, "bright_end": 0.0, "god_pickaxe_3x3": [0]}})", true,
         false, true},
    };
    for (const auto& c : cases) {
        const Json cfg = Json::parse(c.cfg);
        EXPECT_EQ(brightness::enabled(cfg), c.mining) << c.cfg;
        EXPECT_EQ(brightness::bright_end(cfg), c.end) << c.cfg;
        EXPECT_EQ(brightness::god_pickaxe_3x3(cfg), c.pickaxe) << c.cfg;
    }
}

// Saves run against a real config.json in the temporary root, so the tests can compare the file's
// exact bytes as well as the configuration in memory.
class SaveGameplayTest : public RootTest {
protected:
    fs::path file() const { return root() / "config.json"; }

    // The running configuration as the loader leaves it: the file's object with _path stamped in.
    Json running(const std::string& text) {
        // The file gets the text byte for byte, a byte-order mark included, so the save has to
        // cope with the mark itself; only the copy parsed here goes without its three bytes.
        write_file(file(), text);
        Json cfg = Json::parse(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text);
        // save_gameplay finds its file through this key. It belongs to the running configuration
        // only: the file texts expected below do not contain it.
        cfg["_path"] = file().string();
        return cfg;
    }

    // Checked after successful and failed saves alike: neither may leave config.tmp beside the
    // configuration.
    bool tmp_left() const { return fs::exists(root() / "config.tmp"); }
};

// An empty _path and a missing one mean the same: the section is created in memory, and the
// config.json that happens to lie in the root is not touched.
TEST_F(SaveGameplayTest, WithoutAPathOnlyTheRunningConfigurationChanges) {
    write_file(file(), "{\"gameplay\": {}}");
    // The casts give both elements one type, without which the braced list could not be looped
    // over. The null pointer stands for a configuration that has no _path key at all.
    for (const char* path : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        Json cfg = Json::parse(R"({"minecraft": {}})");
        if (path) cfg["_path"] = path;
        brightness::save_gameplay(cfg, "bright_end", true);
        EXPECT_EQ(cfg["gameplay"], Json::parse(R"({"bright_end": true})"));
    }
    EXPECT_EQ(read_file(file()), "{\"gameplay\": {}}");
    EXPECT_FALSE(tmp_left());
}

TEST_F(SaveGameplayTest, RewritesTheFileInTheTwoSpaceAsciiFormChangingOnlyTheOneKey) {
    // A byte-order mark, non-ASCII texts (one beyond the basic plane), a hand-made layout, numbers
    // of both kinds, empty containers.
    Json cfg = running(
        "\xEF\xBB\xBF{ \"minecraft\" : {\"player\":\"Zo\xC3\xA9\"},\r\n"
        "  \"mobs\": {\"lifetime_s\": 45.9, \"max_active\": 30, \"tiny\": 1e-07, \"big\": 1e16},\n"
        "\t\"e\": [], \"o\": {}, \"emoji\": \"\xF0\x9F\x98\x80\",\n"
        "  \"gameplay\": {\"bright_end\": false, \"god_pickaxe_3x3\": true}}\n");
    // Changed in memory only, by someone else: stays out of the file.
    cfg["mobs"]["max_active"] = 99;

    // The save starts from the file's own content, not from cfg. If it wrote cfg out, the 99 above
    // would replace the file's 30 and _path would appear in the file.
    brightness::save_gameplay(cfg, "bright_end", true);

    EXPECT_EQ(read_file(file()),
              "{\n"
              "  \"minecraft\": {\n"
              "    \"player\": \"Zo\\u00e9\"\n"
              "  },\n"
              "  \"mobs\": {\n"
              "    \"lifetime_s\": 45.9,\n"
              "    \"max_active\": 30,\n"
              "    \"tiny\": 1e-07,\n"
              "    \"big\": 1e+16\n"
              "  },\n"
              "  \"e\": [],\n"
              "  \"o\": {},\n"
              "  \"emoji\": \"\\ud83d\\ude00\",\n"
              "  \"gameplay\": {\n"
              "    \"bright_end\": true,\n"
              "    \"god_pickaxe_3x3\": true\n"
              "  }\n"
              "}");
    EXPECT_FALSE(tmp_left());
    EXPECT_EQ(cfg["gameplay"]["bright_end"], true);
    // The other change made in memory survives the save; the file's value is not read back over
    // it.
    EXPECT_EQ(cfg["mobs"]["max_active"], 99);
}

// brightness::save is the same one-key save for mining_brightness. With no gameplay section in the
// file, a new one goes after the existing keys and holds nothing but that key, without the other
// keys' defaults.
TEST_F(SaveGameplayTest, MissingSectionIsAddedAtTheEndHoldingOnlyTheKey) {
    Json cfg = running(R"({"a": 1, "b": {"c": [1, 2]}})");
    brightness::save(cfg, true);
    EXPECT_EQ(read_file(file()),
              "{\n  \"a\": 1,\n  \"b\": {\n    \"c\": [\n      1,\n      2\n    ]\n  },\n"
              "  \"gameplay\": {\n    \"mining_brightness\": true\n  }\n}");
    EXPECT_EQ(cfg["gameplay"], Json::parse(R"({"mining_brightness": true})"));

    // The section exists by now, so this save replaces the value instead of adding a section.
    brightness::save(cfg, false);
    EXPECT_EQ(parse_json(read_file(file()))["gameplay"], Json::parse(R"({"mining_brightness": false})"));
}

// Memory changes first and the file second, so a caller that catches the error already runs with
// the new setting, though it is not on disk.
TEST_F(SaveGameplayTest, FailuresReachTheCallerAfterTheInMemoryChangeAndLeaveTheFileAsItWas) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
    };
    const Case cases[] = {
        {"missing file", nullptr},
        {"not JSON", "{\"gameplay\": {"},
        {"top level not an object", "[1, 2]"},
        {"gameplay not an object", "{\"gameplay\": [\"keep me\"]}"},
    };
    for (const auto& c : cases) {
        // Clears the previous row's file, so that a row without text really starts with none;
        // removing a file that does not exist is no error.
        fs::remove(file());
        if (c.text) write_file(file(), c.text);
        // In memory a section that is not an object is simply replaced. The same oddity in the
        // file, the last row, is an error, because replacing it there would lose what the user
        // wrote.
        Json cfg = Json::parse(R"({"gameplay": "odd"})");
        cfg["_path"] = file().string();
        // Any exception type passes here; the next test pins the type for the odd section.
        EXPECT_ANY_THROW(brightness::save_gameplay(cfg, "god_pickaxe_3x3", false)) << c.name;
        EXPECT_EQ(cfg["gameplay"], Json::parse(R"({"god_pickaxe_3x3": false})")) << c.name;
        if (c.text) {
            EXPECT_EQ(read_file(file()), c.text) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(file())) << c.name;
        }
        EXPECT_FALSE(tmp_left()) << c.name;
    }
}

TEST_F(SaveGameplayTest, GameplayThatIsNotAnObjectInTheFileIsAConfigError) {
    Json cfg = running(R"({"gameplay": 5})");
    try {
        brightness::save_gameplay(cfg, "bright_end", true);
        FAIL() << "no error";
    } catch (const ConfigError& e) {
        // The message has to name the key in quotes, so the user can find the place in the file.
        EXPECT_NE(std::string(e.what()).find("\"gameplay\""), std::string::npos) << e.what();
    }
}

// The paths only name places below the temporary root; nothing exists there until a test writes
// it.
class EndPackTest : public RootTest {
protected:
    fs::path world() const { return root() / "server" / "world"; }
    fs::path pack() const { return world() / "datapacks" / brightness::END_PACK; }
};

TEST_F(EndPackTest, RemovesThePackFolderWithEverythingInItAndNothingElse) {
    write_file(pack() / "pack.mcmeta", "{}");
    write_file(pack() / "data" / "velmora" / "functions" / "tick.mcfunction", "effect give @a night_vision");
    write_file(world() / "datapacks" / "other" / "pack.mcmeta", "{}");
    write_file(world() / "level.dat", "x");

    brightness::apply_end_pack(world(), true);  // the switch on: the pack is never touched here
    EXPECT_TRUE(fs::exists(pack() / "pack.mcmeta"));

    brightness::apply_end_pack(world(), false);
    // symlink_status looks at the path itself and not through it, so even a link whose target is
    // gone would count as still present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(pack())));
    EXPECT_TRUE(fs::exists(world() / "datapacks" / "other" / "pack.mcmeta"));
    EXPECT_TRUE(fs::exists(world() / "level.dat"));
}

// Tried first with no world folder, then with an empty datapacks folder, which has to stay.
TEST_F(EndPackTest, NothingThereIsNothingToDo) {
    EXPECT_NO_THROW(brightness::apply_end_pack(world(), false));  // no world at all
    fs::create_directories(world() / "datapacks");
    EXPECT_NO_THROW(brightness::apply_end_pack(world(), false));
    EXPECT_TRUE(fs::is_directory(world() / "datapacks"));
}

// A recursive delete that went through the link would empty a folder outside the world, so the
// link must go while the file behind it stays.
TEST_F(EndPackTest, ALinkInThePacksPlaceIsRemovedWithoutFollowingIt) {
    write_file(root() / "elsewhere" / "precious.txt", "keep");
    fs::create_directories(world() / "datapacks");
    fs::create_directory_symlink(root() / "elsewhere", pack());

    brightness::apply_end_pack(world(), false);
    EXPECT_FALSE(fs::exists(fs::symlink_status(pack())));
    EXPECT_EQ(read_file(root() / "elsewhere" / "precious.txt"), "keep");
}

}  // namespace
}  // namespace ostrel::testing
