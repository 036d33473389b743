// The map catalogue, the mode's constants, and the level tables built from a map's level function
// and the shipped starts.

#include "ostrel/parkour/maps.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/dropper/world.hpp"
#include "temp_root.hpp"

namespace ostrel::parkour {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::read_file;
using testing::write_file;

// The message of the std::invalid_argument `fn` throws ("" when it throws nothing).
template <class F>
std::string value_error(F&& fn) {
    // Only std::invalid_argument is caught, so a failure of another type leaves this function and
    // fails the test. Comparing the result with a message therefore checks the exception's type as
    // well as its text.
    try {
        fn();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

TEST(MapCatalogue, RowsAndConstants) {
    std::vector<std::string> ids;
    for (const MapInfo& m : MAPS()) ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"pp1", "pp2", "pp3", "l100_2", "dropper", "dropper_short"}));
    // The rows' position matters: the first four must equal ORDER and the rest DROPPER_ORDER. A
    // parkour row added after the Droppers, or without moving this 4, breaks both slices.
    EXPECT_EQ(std::vector<std::string>(ORDER.begin(), ORDER.end()), std::vector<std::string>(ids.begin(), ids.begin() + 4));
    EXPECT_EQ(std::vector<std::string>(DROPPER_ORDER.begin(), DROPPER_ORDER.end()),
              std::vector<std::string>(ids.begin() + 4, ids.end()));
    EXPECT_EQ(DEFAULT, "pp3");

    for (const MapInfo& m : MAPS()) {
        // "pp3" is the one row whose world folder is not its id.
        EXPECT_EQ(m.world, m.id == "pp3" ? "parkour" : m.id);
        EXPECT_EQ(m, map_info(m.id));
        // This compares addresses where the line above compares values: both lookups must hand out
        // the same stored row, not copies.
        EXPECT_EQ(find_map(m.id), &map_info(m.id));
        // This row departs from the shared rules below in its version, zip_glob and start
        // function, so it is checked by itself after the loop.
        if (m.id == "l100_2") continue;
        EXPECT_EQ(m.made_for, "26.2") << m.id;
        EXPECT_EQ(m.zip_glob, "") << m.id;
        if (is_dropper(m.id)) {
            // A Dropper row has nothing to download and no level or start function, so these six
            // texts must all be empty. Walking over pointers avoids copying the strings.
            for (const std::string* f : {&m.zip_top, &m.page, &m.url, &m.levels_fn, &m.site, &m.start_fn})
                EXPECT_EQ(*f, "") << m.id;
            EXPECT_EQ(m.creator, "Velmora");
        } else {
            EXPECT_EQ(m.start_fn, "main:tp/to_start") << m.id;
            EXPECT_EQ(m.creator, DEFAULT_CREATOR());
            EXPECT_EQ(m.site, DEFAULT_SITE());
        }
    }
    const MapInfo& l = map_info("l100_2");
    EXPECT_EQ(l.url, "");
    EXPECT_EQ(l.zip_glob, "100-levels-2*.zip");
    EXPECT_EQ(l.start_fn, "game:start");
    EXPECT_EQ(l.made_for, "1.21.10");
    EXPECT_EQ(map_info("pp3").levels_fn, "main:set_level");

    EXPECT_TRUE(is_dropper("dropper_short"));
    EXPECT_FALSE(is_dropper("pp3"));
    EXPECT_FALSE(is_dropper(""));
    // The two lookups differ on an unknown id: find_map answers with nullptr, while map_info
    // throws std::out_of_range with the id in its text.
    EXPECT_EQ(find_map("pp9"), nullptr);
    try {
        map_info("pp9");
        // Reached only when map_info returns. The try block is written out because EXPECT_THROW
        // would check the type but not the message.
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_THAT(e.what(), HasSubstr("pp9"));
    }

    // The default map's texts are the catalogue's.
    EXPECT_EQ(MAP_NAME(), "Parkour Paradise 3");
    EXPECT_EQ(MAP_PAGE(), map_info("pp3").page);
    EXPECT_EQ(MAP_URL(), map_info("pp3").url);
}

TEST(ParkourConstants, ServerAndLabels) {
    EXPECT_STREQ(MC_VERSION, "26.2");
    EXPECT_EQ(JAVA_MAJOR, 25);
    EXPECT_STREQ(WORLD, "parkour");
    EXPECT_EQ(WORLD, map_info(DEFAULT).world);
    const std::vector<std::string> want{"UP 1",   "DOWN 1",     "UP 5",  "DOWN 5",         "RESET",
                                        "SAVE RESET", "PUNCH", "PUNCHES ON/OFF", "TO FINAL LEVEL", "INSTANT RESET"};
    std::vector<std::string> labels;
    // Both objects are walked in step, which compares their order as well as their keys. This
    // relies on Json keeping keys in insertion order.
    auto action = ACTIONS().begin();
    for (auto it = LABELS().begin(); it != LABELS().end(); ++it, ++action) {
        // Stops the test before action.key() would read past the end when LABELS has more entries
        // than ACTIONS.
        ASSERT_NE(action, ACTIONS().end());
        EXPECT_EQ(it.key(), action.key());  // the order of ACTIONS
        labels.push_back(it.value().get<std::string>());
    }
    EXPECT_EQ(labels, want);
}

TEST(LevelFunctions, FunctionFile) {
    const fs::path w = "/srv/pp1";
    // The part before the colon is the namespace folder and the rest is the path under function/.
    // The pack folder is "main" for every namespace, as the next case shows with "a".
    EXPECT_EQ(function_file(w, "main:tp/to_start"), w / "datapacks/main/data/main/function/tp/to_start.mcfunction");
    // Only the first colon splits the name, so the second one stays in the file name.
    EXPECT_EQ(function_file(w, "a:b:c"), w / "datapacks/main/data/a/function/b:c.mcfunction");
    // A name without a namespace is refused here, although level_areas takes a bare "setlevel".
    EXPECT_THROW(function_file(w, "setlevel"), std::invalid_argument);
}

// A world folder with its level function and start function, and shipped tables under ROOT.
class LevelTableTest : public testing::RootTest {
protected:
    void SetUp() override {
        // The override hides the base set-up, so it has to be called by hand, and before root() is
        // used.
        RootTest::SetUp();
        world = root() / "parkour_server" / "pp1";
    }

    // One line in a form that level_areas accepts. area_line(3, 33) stands for level 3 with the
    // area {33, 64, 0, 9, 5, 9}.
    static std::string area_line(int level, int x = 0) {
        return "execute as @a[x=" + std::to_string(x) + ",y=64,z=0,dx=9,dy=5,dz=9] run scoreboard players set @s level " +
               std::to_string(level) + "\n";
    }
    // Levels `from`..`to`, last level first, plus `extra` lines.
    void write_levels(const std::string& extra = "", int from = 1, int to = 100, const fs::path& fn = "main/function/setlevel") {
        // The heading line must be passed over by the reader. Level n gets x = 11 * n, so level 1
        // starts at 11 and level 100 at 1100, and a mixed-up order shows in the x values. `extra`
        // comes last, so a line in it for an existing level is the later of two.
        std::string text = "# the map's level areas\n";
        for (int level = to; level >= from; --level) text += area_line(level, level * 11);
        write_file(world / "datapacks/main/data" / (fn.string() + ".mcfunction"), text + extra);
    }
    // `n` starts as objects, the first with x 1.5. They carry no pitch, and a "note" that must not
    // reach the output. `more` is put in just before the closing bracket as it stands, so it has
    // to bring its own leading comma.
    static std::string starts(int n, const std::string& more = "") {
        std::string s = "[";
        for (int i = 1; i <= n; ++i) s += (i > 1 ? ", " : "") + std::string(R"({"x": )") + std::to_string(i) +
                                          R"(.5, "y": 64, "z": -3, "yaw": 90, "note": "x"})";
        return s + more + "]";
    }
    void ship(const std::string& id, const std::string& body) { write_file(MAPS_DIR() / (id + ".json"), body); }

    fs::path world;
};

TEST_F(LevelTableTest, LevelAreasFromTheFunction) {
    struct Case {
        std::string extra;
        std::vector<long long> level_1;  // the area that level 1 ends with
    };
    // Level 1 as write_levels makes it: x is 1 * 11, and the last three numbers are the extents.
    const std::vector<long long> plain{11, 64, 0, 9, 5, 9};
    // Each extra line follows the generated ones, so a line that counts replaces level 1 and one
    // that does not leaves `plain`. For a negative extent the corner moves by it and the extent
    // turns positive: x=10, dx=-9 gives 1 and 9, and y=2, dy=-5 gives -3 and 5. Refused are the
    // selector @e, coordinates out of order, a further selector argument, a letter right after the
    // level number, even a non-ASCII one, and "add" in place of "set".
    const Case cases[] = {
        {"", plain},
        // A negative extent reaches back from the corner.
        {"execute as @a[x=10,y=64,z=-5,dx=-9,dy=5,dz=9] run scoreboard players set @s level 1\n", {1, 64, -5, 9, 5, 9}},
        {"scoreboard players set @a[x=0,y=70,z=0,dx=19,dy=10,dz=19] level 1\n", {0, 70, 0, 19, 10, 19}},
        {"execute as @s[x=1,y=2,z=3,dx=-4,dy=-5,dz=0] level 1", {-3, -3, 3, 4, 5, 0}},
        // These do not count.
        {"execute as @e[x=0,y=70,z=0,dx=19,dy=10,dz=19] run scoreboard players set @s level 1\n", plain},
        {"execute as @a[y=70,x=0,z=0,dx=19,dy=10,dz=19] run scoreboard players set @s level 1\n", plain},
        {"execute as @a[x=0,y=70,z=0,dx=19,dy=10,dz=19,limit=1] run scoreboard players set @s level 1\n", plain},
        {"execute as @a[x=0,y=70,z=0,dx=19,dy=10,dz=19] run scoreboard players set @s level 1a\n", plain},
        {"execute as @a[x=0,y=70,z=0,dx=19,dy=10,dz=19] run scoreboard players set @s level 1\u00e9\n", plain},
        {"execute as @a[x=0,y=70,z=0,dx=19,dy=10,dz=19] run scoreboard players add @s level 1\n", plain},
    };
    for (const Case& c : cases) {
        write_levels(c.extra);
        const std::vector<Area> areas = level_areas(world, "main:setlevel");
        // A second line for a level replaces the first, so the count stays at 100. The assertion
        // also guards the two index accesses below.
        ASSERT_EQ(areas.size(), 100u) << c.extra;
        EXPECT_EQ(std::vector<long long>(areas[0].begin(), areas[0].end()), c.level_1) << c.extra;
        EXPECT_EQ(areas[99][0], 1100) << c.extra;  // level order, whatever the order of the lines
    }
    // "setlevel" reads main:setlevel.
    write_levels();
    EXPECT_EQ(level_areas(world, "setlevel").size(), 100u);
}

TEST_F(LevelTableTest, LevelAreasFailUnlessExactlyOneToHundred) {
    struct Case {
        int from;
        int to;
        std::string extra;
        const char* fn;
        std::string message;
    };
    // Levels outside 1 to 100 are counted but do not fill a gap. Levels 2 to 100 plus 101 make 100
    // areas and still fail, hence the message "100 of 100". The function is named just as the
    // caller wrote it, and "pp1" comes from the world folder, since no map id is passed in.
    const Case cases[] = {
        {1, 99, "", "main:setlevel", "pp1: 99 of 100 level areas found in main:setlevel"},
        {1, 100, area_line(0), "main:setlevel", "pp1: 101 of 100 level areas found in main:setlevel"},
        {2, 100, area_line(101), "main:setlevel", "pp1: 100 of 100 level areas found in main:setlevel"},
        {1, 99, "", "setlevel", "pp1: 99 of 100 level areas found in setlevel"},
    };
    for (const Case& c : cases) {
        write_levels(c.extra, c.from, c.to);
        EXPECT_EQ(value_error([&] { level_areas(world, c.fn); }), c.message);
    }
    // Thirty digits do not fit a 64-bit integer. The overflow must come out as
    // std::invalid_argument, with the number and the map in its text, because value_error lets
    // other types through.
    write_levels("execute as @a[x=123456789012345678901234567890,y=64,z=0,dx=9,dy=5,dz=9] level 7\n");
    const std::string big = value_error([&] { level_areas(world, "main:setlevel"); });
    EXPECT_THAT(big, HasSubstr("123456789012345678901234567890"));
    EXPECT_THAT(big, HasSubstr("pp1"));
    EXPECT_THROW(level_areas(world, "main:nothing"), std::exception);  // no such function file
}

TEST_F(LevelTableTest, StartTeleport) {
    const fs::path fn = function_file(world, "main:tp/to_start");
    // The first fitting line wins, so the second teleport is ignored. Fractions are cut toward
    // zero: 10.7 becomes 10 and -3.9 becomes -3, not -4.
    write_file(fn, "say go\ntp @s 10.7 64 -3.9 90\ntp @s 1 2 3 4\n");
    EXPECT_EQ(start_teleport(world), (Teleport{10, 64, -3, 90}));
    // Neither line will do: the first moves another selector and the second has two numbers where
    // four are needed.
    write_file(fn, "tp @p 1 2 3 4\ntp @s 1 2\n");
    EXPECT_THROW(start_teleport(world), std::invalid_argument);
    // A malformed number is an error; its leading 1.2 is not taken as the value.
    write_file(fn, "tp @s 1.2.3 64 0 0\n");
    EXPECT_THROW(start_teleport(world), std::invalid_argument);
    // A number may lack the digit before its point: -.5 is cut to 0. The file also ends without a
    // line break, and the second argument replaces the default start function.
    write_file(function_file(world, "game:start"), "tp @s -.5 70 2 -180.9");
    EXPECT_EQ(start_teleport(world, "game:start"), (Teleport{0, 70, 2, -180}));
}

TEST_F(LevelTableTest, CheckedStarts) {
    ship("pp1", R"({"starts": )" + starts(100) + "}");
    const Json s = checked_starts("pp1");
    ASSERT_EQ(s.size(), 100u);
    // Each object becomes an array in the order x, y, z, yaw, pitch, and "note" is dropped.
    // Numbers keep their form, so 64 does not turn into 64.0.
    EXPECT_EQ(dump_line(s[0]), "[1.5, 64, -3, 90, 0]");  // copied as they stand, pitch 0
    ship("pp2", R"({"starts": )" + starts(98) + "}");
    EXPECT_EQ(value_error([] { checked_starts("pp2"); }), "pp2.json has 98 starts");
    // Ninety-nine good starts and one without yaw add up to 100, so the count check passes and the
    // missing key is what fails.
    ship("pp2", R"({"starts": )" + starts(99, R"(, {"x": 1, "y": 2, "z": 3})") + "}");
    EXPECT_THAT(value_error([] { checked_starts("pp2"); }), HasSubstr("yaw"));
}

// A damaged shipped table or level function stops the map's start with a message that names the
// file and says what is wrong with it; the previous table stays.
TEST_F(LevelTableTest, ADamagedFileIsNamedWithItsFault) {
    const fs::path shipped = MAPS_DIR() / "pp1.json";
    const fs::path levels = function_file(world, "main:setlevel");
    const std::string good = R"({"starts": )" + starts(100) + "}";
    write_levels();
    ship("pp1", good);
    // A run with sound files gives the table that every failing run below must leave untouched.
    const std::string before = read_file(write_tables("pp1", world));
    struct Case {
        const char* name;
        fs::path file;
        std::string bytes;
        std::string message;
    };
    // The positions follow from the bytes. The first 30 characters of `good` end right after "y":
    // 64, so the parser misses its comma at column 31. Byte offsets count from 0: 0xff follows the
    // 12 bytes up to the opening quote, and 0xe9 follows the seven of "say caf". 0xff can never
    // begin a UTF-8 character, while 0xe9 can but needs continuation bytes and meets a line break,
    // hence the two different endings.
    const std::vector<Case> cases{
        {"empty table", shipped, "", shipped.string() + " is empty"},
        {"cut table", shipped, good.substr(0, 30),
         shipped.string() + " is not valid JSON: Expecting ',' delimiter: line 1 column 31"},
        {"table with a byte-order mark", shipped, "\xEF\xBB\xBF" + good,
         shipped.string() + " begins with a byte-order mark; it must be UTF-8 without one"},
        {"table that is not UTF-8", shipped, "{\"starts\": \"\xff\"}",
         shipped.string() +
             " is not UTF-8 text: 'utf-8' codec can't decode byte 0xff in position 12: invalid "
             "start byte"},
        {"level function that is not UTF-8", levels, "say caf\xe9\n",
         levels.string() + " is not UTF-8 text: 'utf-8' codec can't decode byte 0xe9 in position 7: invalid "
                           "continuation byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sound contents are put back after each case, so only one file is damaged at a time
        // and the message can only be about that one.
        const std::string kept = read_file(c.file);
        write_file(c.file, c.bytes);
        EXPECT_EQ(value_error([&] { write_tables("pp1", world); }), c.message);
        EXPECT_EQ(read_file(world / "velmora_levels.json"), before);
        write_file(c.file, kept);
    }
}

TEST_F(LevelTableTest, WriteTablesForAParkourMap) {
    write_levels();
    // The shipped keys stand in another order than the output's, and "other" is a key that the
    // output must drop.
    ship("pp1", R"({"other": 1, "native_finale": {"a": [1, 2]}, "starts": )" + starts(100) +
                    R"(, "finish": {"text": "Caf\u00e9"}, "checkpoints": [[1, 2, 3]]})");
    const fs::path target = write_tables("pp1", world);
    EXPECT_EQ(target, world / "velmora_levels.json");
    const std::string text = read_file(target);
    // The table is one line without a line break at its end.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The raw string holds a backslash and "u00e9", not the letter: the output stays ASCII by
    // escaping.
    EXPECT_THAT(text, HasSubstr(R"("finish": {"text": "Caf\u00e9"})"));
    const Json j = parse_json(text);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"map", "name", "creator", "regions", "starts", "checkpoints", "finish",
                                               "native_finale"}));
    EXPECT_EQ(j["map"], "pp1");
    EXPECT_EQ(j["name"], "Parkour Paradise 1");
    EXPECT_EQ(j["checkpoints"], parse_json("[[1, 2, 3]]"));
    EXPECT_EQ(j["native_finale"], parse_json(R"({"a": [1, 2]})"));
    ASSERT_EQ(j["regions"].size(), 100u);
    ASSERT_EQ(j["starts"].size(), 100u);
    for (const Json& r : j["regions"]) {
        ASSERT_EQ(r.size(), 6u);
        // The regions must be integers, while the x of a start may have a fraction.
        for (const Json& v : r) EXPECT_TRUE(v.is_number_integer());
    }
    for (const Json& s : j["starts"]) {
        ASSERT_EQ(s.size(), 5u);
        EXPECT_EQ(s[4], 0);
    }

    // Without the three optional keys: exactly five.
    ship("pp1", R"({"starts": )" + starts(100) + "}");
    // What remains is map, name, creator, regions and starts.
    EXPECT_EQ(parse_json(read_file(write_tables("pp1", world))).size(), 5u);

    // A failing table keeps the previous file byte for byte; so does an unknown map.
    const std::string before = read_file(target);
    ship("pp1", R"({"starts": )" + starts(99) + "}");
    EXPECT_EQ(value_error([&] { write_tables("pp1", world); }), "pp1.json has 99 starts");
    EXPECT_EQ(read_file(target), before);
    // An unknown id fails with the type that map_info throws, not with the std::invalid_argument
    // of a bad table.
    EXPECT_THROW(write_tables("pp9", world), std::out_of_range);
    EXPECT_EQ(read_file(target), before);
}

// A Dropper world's tables come from the Dropper's own writer: with a current table in the world
// nothing is designed and velmora_levels.json is written in the Dropper's form.
TEST_F(LevelTableTest, WriteTablesForADropperWorld) {
    for (const char* id : {"dropper", "dropper_short"}) {
        const fs::path world_dir = root() / "parkour_server" / id;
        Json table = Json::object();
        table["version"] = 1;
        // The key has to match design_key for this id; that makes the table current, so it is used
        // as it stands.
        table["key"] = dropper::world::design_key(id);
        table["levels"] = Json::array({Json::object({{"n", 1},
                                                     {"start", Json::array({64, 1000, -6, 0, 55})},
                                                     {"region", Json::array({56, 292, -8, 16, 719, 16})}})});
        const std::string bytes = dump_compact(table);
        write_file(world_dir / "dropper_levels.json", bytes);
        EXPECT_EQ(write_tables(id, world_dir), world_dir / "velmora_levels.json");
        // Unchanged bytes show that the levels were not designed anew.
        EXPECT_EQ(read_file(world_dir / "dropper_levels.json"), bytes);
        const std::string name = std::string(id) == "dropper" ? "Dropper" : "Dropper Short";
        // The Dropper's form is compact, without spaces, and puts starts before regions, the
        // reverse of a parkour table. One level is enough here; the rule of 100 does not apply.
        EXPECT_EQ(
            read_file(world_dir / "velmora_levels.json"),
            R"({"map":")" + std::string(id) + R"(","name":")" + name +
                R"(","creator":"Velmora","starts":[[64,1000,-6,0,55]],"regions":[[56,292,-8,16,719,16]]})");
    }
}

TEST_F(LevelTableTest, TheDefaultMapHasNoTable) {
    const fs::path pp3 = root() / "parkour_server" / "parkour";
    // A leftover table must be deleted, yet the call still returns the path where it would be.
    write_file(pp3 / "velmora_levels.json", "{}");
    EXPECT_EQ(write_tables("pp3", pp3), pp3 / "velmora_levels.json");
    EXPECT_FALSE(fs::exists(pp3 / "velmora_levels.json"));
    // The second call finds nothing to delete and must succeed all the same, leaving the world
    // folder in place.
    EXPECT_EQ(write_tables("pp3", pp3), pp3 / "velmora_levels.json");
    EXPECT_TRUE(fs::is_directory(pp3));
}

}  // namespace
}  // namespace ostrel::parkour
