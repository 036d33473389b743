/*
 * Runs the dropper world's file steps in a temporary root: the data pack, the design key, the two
 * level tables and the whole of prepare(). A designer hands over level specs, write_tables() turns
 * them into a table stamped with the design key plus a short list of starts and regions, and a
 * later call takes that table again while its key still matches. CountingDesigner stands in for
 * the real designer and shows by its count whether levels were designed or reused. The failure
 * tests pin the order of the steps: a pack, table or info file must not appear when the step
 * before it failed.
 */
#include "ostrel/dropper/world.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/dropper/hash.hpp"
#include "ostrel/dropper/verify.hpp"
#include "temp_root.hpp"

namespace ostrel::dropper::world {
namespace {

namespace fs = std::filesystem;
using ostrel::testing::read_file;
using ostrel::testing::write_file;

// A level spec with the emitter's keys, small: starts [64n, 1000, -6, 0, 55].
Json test_spec(int n, bool ok = true) {
    // Levels stand 64 blocks apart along x, so level 2 has its centre at 128 and its region starts
    // at 120.
    const int cx = 64 * n;
    Json ops = Json::array();
    ops.push_back(Json::array({"fill", cx - 1, 999, -7, cx + 1, 999, -5, "white_terracotta"}));
    ops.push_back(Json::array({"portal", cx, 300, 0, cx + 2, 300, 2}));
    Json check = Json::object();
    check["obstacle_clearance"] = 1.25;
    check["wall_clearance"] = 2.0;
    check["min_hole_margin"] = 1.1;
    check["ends_in_portal"] = true;
    // The measured values stay good even when `ok` is false, so a refusal can only come from the
    // flag itself.
    check["ok"] = ok;
    Json s = Json::object();
    s["n"] = n;
    s["name"] = "Level " + std::to_string(n);
    s["palette"] = "Lavender & Peach";
    s["difficulty"] = 0.12;
    s["center"] = Json::array({cx, 0});
    s["half"] = 7;
    s["start"] = Json::array({cx, 1000, -6, 0, 55});
    s["start_box"] = Json::array({cx - 1, 999, -7, cx + 1, 1003, -5});
    s["portal"] = Json::array({cx, 300, 0, cx + 2, 300, 2});
    s["portal_rgb"] = "#B98CFF";
    // The first three numbers are a corner and move with the level; 16, 719 and 16 are the same
    // for every level, being sizes and not a second corner.
    s["region"] = Json::array({cx - 8, 292, -8, 16, 719, 16});
    s["kill_y"] = 293;
    s["drop"] = 700;
    s["floors"] = 20;
    s["seconds"] = 31.5;
    // The hash has to be taken before the next line moves `ops` away.
    s["hash"] = design_hash(ops);
    s["ops"] = std::move(ops);
    s["route_check"] = std::move(check);
    s["layout"] = Json::array();
    s["obstacles"] = Json::array({"cross@612"});
    return s;
}

std::vector<Json> test_specs(int count) {
    std::vector<Json> out;
    for (int n = 1; n <= count; ++n) out.push_back(test_spec(n));
    return out;
}

// Counts its calls; returns `count` test specs.
struct CountingDesigner {
    // Shared and atomic: each function from get() holds the same counter, so calls are counted
    // across copies and from several threads.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    int count = 3;
    Designer get() const {
        // `count` is copied at this moment, so a test that wants another number sets it before
        // calling get().
        return [calls = calls, count = count](std::string_view) {
            ++*calls;
            return test_specs(count);
        };
    }
};

class DropperWorld : public ostrel::testing::RootTest {
protected:
    fs::path server() const { return root() / "parkour_server"; }
    fs::path world() const { return server() / "dropper"; }
    fs::path table() const { return world() / "dropper_levels.json"; }
    fs::path level_table() const { return world() / "velmora_levels.json"; }
    static bool has_tmp(const fs::path& dir) {
        // recursive_directory_iterator throws on a missing folder, and some callers ask about
        // folders that may never have been made.
        if (!fs::exists(dir)) return false;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.path().extension() == ".tmp") return true;
        return false;
    }
};

TEST_F(DropperWorld, PackFilesAndInstalled) {
    EXPECT_FALSE(installed(world()));
    install_pack(world());  // the folder is made
    const fs::path pack = world() / "datapacks" / "velmora_dropper";
    // The bytes are compared whole: one blank of indent per depth, this key order and no newline
    // at the end.
    EXPECT_EQ(read_file(pack / "pack.mcmeta"),
              "{\n \"pack\": {\n  \"min_format\": 107,\n  \"max_format\": 107,\n  \"description\": \"Velmora "
              "Dropper: a 2048-block tall world for long drops\"\n }\n}");
    const std::string dim = read_file(pack / "data" / "minecraft" / "dimension_type" / "overworld.json");
    EXPECT_EQ(
        dim,
        "{\n \"ambient_light\": 0.0,\n \"attributes\": {\n  \"minecraft:gameplay/bed_rule\": {\n   "
        "\"can_set_spawn\": \"always\",\n   \"can_sleep\": \"when_dark\",\n   \"error_message\": {\n    "
        "\"translate\": \"block.minecraft.bed.no_sleep\"\n   }\n  },\n  "
        "\"minecraft:gameplay/nether_portal_spawns_piglin\": false,\n  "
        "\"minecraft:gameplay/respawn_anchor_works\": false,\n  \"minecraft:visual/ambient_light_color\": "
        "\"#0a0a0a\",\n  \"minecraft:visual/cloud_color\": \"#ccffffff\",\n  "
        "\"minecraft:visual/cloud_height\": 192.33,\n  \"minecraft:visual/fog_color\": \"#c0d8ff\",\n  "
        "\"minecraft:visual/sky_color\": \"#78a7ff\"\n },\n \"coordinate_scale\": 1.0,\n \"default_clock\": "
        "\"minecraft:overworld\",\n \"has_ceiling\": false,\n \"has_ender_dragon_fight\": false,\n "
        "\"has_skylight\": true,\n \"height\": 2048,\n \"infiniburn\": "
        "\"#minecraft:infiniburn_overworld\",\n "
        "\"logical_height\": 2048,\n \"min_y\": -1024,\n \"monster_spawn_block_light_limit\": 0,\n "
        "\"monster_spawn_light_level\": 0,\n \"timelines\": \"#minecraft:in_overworld\"\n}");
    EXPECT_TRUE(installed(world()));
    // Installing again over a finished pack is allowed and gives the same bytes.
    install_pack(world());
    EXPECT_EQ(read_file(pack / "data" / "minecraft" / "dimension_type" / "overworld.json"), dim);
    EXPECT_FALSE(has_tmp(world()));

    // installed looks at pack.mcmeta alone.
    const fs::path other = server() / "dropper_short";
    // The two level tables do not make a world installed, while an empty pack.mcmeta does. Its
    // presence is the mark, not its content.
    write_file(other / "dropper_levels.json", "{}");
    write_file(other / "velmora_levels.json", "{}");
    EXPECT_FALSE(installed(other));
    write_file(other / "datapacks" / "velmora_dropper" / "pack.mcmeta", "");
    EXPECT_TRUE(installed(other));
}

TEST_F(DropperWorld, PackNotInstalledWhenTheDimensionTypeCannotBeWritten) {
    // A folder where overworld.json belongs: its rename fails, and pack.mcmeta must not appear.
    fs::create_directories(world() / "datapacks" / "velmora_dropper" / "data" / "minecraft" /
                           "dimension_type" / "overworld.json" / "x");
    // Since installed() looks at pack.mcmeta alone, that file has to be written after the
    // dimension type. In the other order a half-written pack would count as installed. The
    // temporary file of the failed rename has to go as well.
    EXPECT_THROW(install_pack(world()), fs::filesystem_error);
    EXPECT_FALSE(installed(world()));
    EXPECT_FALSE(has_tmp(world()));
}

TEST_F(DropperWorld, DimensionTypeIsFreshAtEveryCall) {
    Json first = dimension_type();
    ASSERT_EQ(first.size(), 14u);
    ASSERT_EQ(first["attributes"].size(), 8u);
    // The changes go into the returned copy. If the function handed out one shared object, the
    // second call would show height 1 and cloud height 5.
    first["attributes"]["minecraft:visual/cloud_height"] = 5;
    first["height"] = 1;
    const Json second = dimension_type();
    EXPECT_EQ(second["attributes"]["minecraft:visual/cloud_height"].get<double>(), 192.33);
    EXPECT_EQ(second["height"], 2048);
    // The number kind matters and not only the value: 0.0 is written as "0.0" and an integer as
    // "0", and the pack test compares the text.
    EXPECT_TRUE(second["ambient_light"].is_number_float());
    EXPECT_TRUE(second["min_y"].is_number_integer());
}

TEST_F(DropperWorld, CompactWriteThroughTmp) {
    const fs::path x = root() / "x.json";
    write_file(x, "old");
    Json data = Json::object();
    data["a"] = "\xc3\xa9";
    data["b"] = Json::array({1, 2.0, -95.5});
    _write(x, data);
    EXPECT_EQ(read_file(x), R"({"a":"\u00e9","b":[1,2.0,-95.5]})");
    // The temporary name replaces the extension, x.tmp and not x.json.tmp. It is renamed over the
    // old file, so none is left behind.
    EXPECT_FALSE(fs::exists(root() / "x.tmp"));
}

TEST(DropperDesignKey, KeysAndTextForm) {
    // These constants pin the whole design text. Any change to the level data or to the way values
    // are written gives another key, and tables stored under the old key are then designed anew.
    // An intended change needs the new keys here and in the table test below, which holds the same
    // two.
    EXPECT_EQ(design_key("dropper"), "a06f889d0dd173a9");
    EXPECT_EQ(design_key("dropper_short"), "60e9e070d33e7b24");
    EXPECT_EQ(design_key(), design_key("dropper"));
    EXPECT_THROW(design_key("dropper_x"), std::invalid_argument);

    const std::string text = design_key_text("dropper");
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with this.
    EXPECT_EQ(text.rfind("(5, [('lavender_peach', 0.12, 680, 'Lavender & Peach', {}), ('turquoise_coral', "
                         "0.45, 900, 'Turquoise & Coral', {}),",
                         0),
              0u)
        << text.substr(0, 200);
    EXPECT_NE(text.find("], [\"Palette(name='Aqua & Coral', a='"), std::string::npos);
    EXPECT_NE(text.find("('finale', 0.45, 1850, 'Grand Finale: Royal Gold', {'R': 9, 'obstacles': (3, 4), "
                        "'decor': 1.0})"),
              std::string::npos);
    const std::string short_text = design_key_text("dropper_short");
    // The Short text carries two numbers at its head, 5 and then 8, where the other has the 5
    // alone. A new Short version therefore leaves the long map's tables valid.
    EXPECT_EQ(short_text.rfind("(5, 8, 'dropper_short', [", 0), 0u);
    EXPECT_NE(short_text.find("{'windmills': ((6, [{'speed': 4, 'dir': 1, 'arms': 6}]), (4, ["),
              std::string::npos);
    EXPECT_NE(short_text.find("'tight_end': True"), std::string::npos);

    // The Short version enters the Short key only.
    EXPECT_EQ(design_key_text("dropper", 5, 9), text);
    EXPECT_NE(sha1_16(design_key_text("dropper_short", 5, 9)), design_key("dropper_short"));
    // The first number belongs to the long map's text too, so raising it to 6 outdates its tables.
    EXPECT_NE(sha1_16(design_key_text("dropper", 6)), design_key("dropper"));
}

// Each case is a place where a plain C++ conversion would differ: the ".0" of whole floats, the
// exponent with two digits, True with a capital, double quotes around a text that holds an
// apostrophe, and the comma in a tuple of one. 700 and 700.0 must stay apart, since they give
// different keys.
TEST(DropperDesignKey, TextFormOfValues) {
    // The key's text is Python's repr of these kinds.
    const std::vector<std::pair<py::Value, std::string>> cases = {
        {1.0, "1.0"},
        {1e-05, "1e-05"},
        {1e16, "1e+16"},
        {true, "True"},
        {"it's", "\"it's\""},
        {py::Value::tuple({6}), "(6,)"},
        {py::Value(py::Value::Dict{}), "{}"},
        {700, "700"},
        {700.0, "700.0"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(py::repr(v), text);
}

TEST_F(DropperWorld, WriteTablesFromTheTestDesigner) {
    CountingDesigner d;
    std::vector<Json> given = test_specs(3);
    // Only level 2 gets the two optional parts, so the test sees both a level with them and levels
    // without.
    given[1]["spinners"] = Json::array({Json::object({{"x", 128}})});
    given[1]["part2"] = Json::object({{"start", Json::array({192, 1000, -8, 0, 55})}});
    const Json out = write_tables(world(), std::nullopt, "dropper", [&](std::string_view variant) {
        EXPECT_EQ(variant, "dropper");
        ++*d.calls;
        return given;
    });
    EXPECT_EQ(*d.calls, 1);
    ASSERT_EQ(out.size(), 3u);
    // The returned levels are the designer's own and still hold keys that the table leaves out.
    // Levels taken from a stored table lack them, and later tests use `route_check` to tell the
    // two apart.
    EXPECT_TRUE(out[0].contains("route_check"));  // the full specs come back

    const std::string levels = read_file(level_table());
    EXPECT_EQ(levels.rfind(
                  R"({"map":"dropper","name":"Dropper","creator":"Velmora","starts":[[64,1000,-6,0,55],)", 0),
              0u)
        << levels;
    EXPECT_NE(levels.find(R"("regions":[[56,292,-8,16,719,16],)"), std::string::npos);
    const Json t = parse_json(read_file(table()));
    // The version comes before the key, and the key is the one design_key("dropper") gives.
    EXPECT_EQ(dump_compact(Json::array({t["version"], t["key"]})), R"([1,"a06f889d0dd173a9"])");
    ASSERT_EQ(t["levels"].size(), 3u);
    std::string keys;
    for (const auto& [k, v] : t["levels"][0].items()) keys += k + " ";
    // Twelve keys in the table's own order: `hash` follows `palette` here, though the spec has it
    // near its end. Route check, difficulty, layout and the other design notes are dropped.
    EXPECT_EQ(keys, "n name palette hash start start_box portal region kill_y half portal_rgb ops ");
    EXPECT_TRUE(t["levels"][1].contains("spinners"));
    EXPECT_TRUE(t["levels"][1].contains("part2"));
    // The twelve common keys plus `spinners` and `part2`, which are kept only where the spec has
    // them.
    EXPECT_EQ(t["levels"][1].size(), 14u);
    EXPECT_EQ(t["victory"]["ops"], victory_stage());
    // The stage runs from x = -103 to -89 at y = 400, so its middle block is -96. The middle of
    // that block is -95.5, and 401 is the top of the floor.
    EXPECT_EQ(dump_compact(t["victory"]["at"]), "[-95.5,401,0.5]");
    // Parsing the file and dumping it again gives the same bytes, so it is compact and has no
    // newline at its end.
    EXPECT_EQ(read_file(table()), dump_compact(t));
    EXPECT_FALSE(has_tmp(world()));

    // Short: its own name and key, its own world.
    const fs::path short_world = server() / "dropper_short";
    write_tables(short_world, std::nullopt, "dropper_short", d.get());
    const Json st = parse_json(read_file(short_world / "dropper_levels.json"));
    EXPECT_EQ(st["key"], "60e9e070d33e7b24");
    const Json sl = parse_json(read_file(short_world / "velmora_levels.json"));
    EXPECT_EQ(sl["map"], "dropper_short");
    EXPECT_EQ(sl["name"], "Dropper Short");
}

TEST_F(DropperWorld, WhichTableIsTakenAsOneTable) {
    const std::string current = design_key("dropper");
    auto table_text = [&](const std::string& key, int levels, const std::string& marker) {
        Json t = Json::object();
        t["version"] = 1;
        t["key"] = key;
        Json ls = Json::array();
        for (int n = 1; n <= levels; ++n) {
            Json lv = Json::object();
            lv["n"] = n;
            lv["name"] = marker;
            lv["start"] = Json::array({64 * n, 1000, -6, 0, 55});
            lv["region"] = Json::array({64 * n - 8, 292, -8, 16, 719, 16});
            ls.push_back(std::move(lv));
        }
        t["levels"] = std::move(ls);
        return dump_line(t);  // blanks: a copy into the world is re-serialised compactly
    };
    // In order of preference: the world's own table, then the shipped one, and the designer only
    // when neither can be used.
    enum Source { Own, Shipped, Designed };
    struct Case {
        const char* what;
        std::optional<std::string> own;
        std::optional<std::string> shipped;
        Source taken;
    };
    const std::string shipped_current = table_text(current, 2, "shipped");
    // A matching key is not enough. The last three cases carry the current key but have no levels,
    // a level without a region, or an object where the list belongs, and each of them is designed
    // anew.
    const std::vector<Case> cases = {
        {"world current", table_text(current, 2, "own"), shipped_current, Own},
        {"world older, shipped current", table_text("0123456789abcdef", 2, "own"), shipped_current, Shipped},
        {"world missing, shipped current", std::nullopt, shipped_current, Shipped},
        {"both older", table_text("0123456789abcdef", 2, "own"), table_text("fedcba9876543210", 2, "s"),
         Designed},
        {"both missing", std::nullopt, std::nullopt, Designed},
        {"world without key", R"({"version":1,"levels":[]})", std::nullopt, Designed},
        {"world holds a list", "[1,2]", std::nullopt, Designed},
        {"world not JSON", "{\"key\":", std::nullopt, Designed},
        {"world not UTF-8", "{\"key\":\"\xff\"}", std::nullopt, Designed},
        {"world current without levels", "{\"key\":\"" + current + "\"}", std::nullopt, Designed},
        {"world current, a level without region",
         "{\"key\":\"" + current + "\",\"levels\":[{\"start\":[1,2,3,0,55]}]}", std::nullopt, Designed},
        {"shipped current but broken", std::nullopt, "{\"key\":\"" + current + "\",\"levels\":{}}", Designed},
    };
    for (const auto& c : cases) {
        // Both trees are emptied first, or a table written for one case would be found by the
        // next.
        fs::remove_all(root() / "parkour_server");
        fs::remove_all(root() / "parkour_plugin");
        if (c.own) write_file(table(), *c.own);
        if (c.shipped) write_file(SHIPPED(), *c.shipped);
        // The time is taken before the call, because a rewrite with equal bytes would show in
        // nothing else.
        const auto own_time = c.own ? fs::last_write_time(table()) : fs::file_time_type{};
        CountingDesigner d;
        const Json out = write_tables(world(), std::nullopt, "dropper", d.get());
        const std::string now = read_file(table());
        const Json levels = parse_json(read_file(level_table()));
        // The world's own table is left untouched, blanks included. The shipped one is parsed and
        // written compactly into the world. Designed levels come back as full specs.
        switch (c.taken) {
            case Own:
                EXPECT_EQ(now, *c.own) << c.what;
                EXPECT_EQ(fs::last_write_time(table()), own_time) << c.what;
                EXPECT_EQ(*d.calls, 0) << c.what;
                EXPECT_EQ(out[0]["name"], "own") << c.what;
                break;
            case Shipped:
                EXPECT_EQ(now, dump_compact(parse_json(*c.shipped))) << c.what;
                EXPECT_EQ(*d.calls, 0) << c.what;
                EXPECT_EQ(out[0]["name"], "shipped") << c.what;
                break;
            case Designed:
                EXPECT_EQ(*d.calls, 1) << c.what;
                EXPECT_EQ(parse_json(now)["key"], current) << c.what;
                EXPECT_TRUE(out[0].contains("route_check")) << c.what;
                break;
        }
        // Entry 1 is level 2, at 64 * 2 = 128. The level list is written in all three outcomes,
        // also when the table itself stays as it was.
        EXPECT_EQ(levels["starts"][1], Json::array({128, 1000, -6, 0, 55})) << c.what;
        EXPECT_EQ(levels["regions"].size(), out.size()) << c.what;
        if (c.shipped) EXPECT_EQ(read_file(SHIPPED()), *c.shipped) << c.what;
    }
}

TEST_F(DropperWorld, FailedRouteCheckAndUnknownVariantWriteNothing) {
    write_file(table(), "old table");
    write_file(level_table(), "old levels");
    std::vector<Json> specs = test_specs(60);
    // Index 11 is level 12 and index 56 is level 57: the message names levels by their `n`, and it
    // names all that failed, not just the first.
    specs[11] = test_spec(12, false);
    specs[56] = test_spec(57, false);
    try {
        write_tables(world(), specs);
        // FAIL() leaves the test at once, so a call that throws nothing cannot pass by skipping
        // the check of the message.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Dropper levels [12, 57] failed the route check");
    }
    // The same for designed levels.
    EXPECT_THROW(write_tables(world(), std::nullopt, "dropper", [&](std::string_view) { return specs; }),
                 std::runtime_error);
    // The specs are checked before either file is opened for writing, so both old files survive a
    // refusal.
    EXPECT_EQ(read_file(table()), "old table");
    EXPECT_EQ(read_file(level_table()), "old levels");

    CountingDesigner d;
    const fs::path other = server() / "dropper_x";
    EXPECT_THROW(write_tables(other, std::nullopt, "dropper_x", d.get()), std::invalid_argument);
    EXPECT_THROW(prepare(other, "dropper_x", d.get()), std::invalid_argument);
    // The variant is looked at before anything else: no folder is made and the designer is not
    // asked.
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(*d.calls, 0);

    // Without a designer the real one is called.
    fs::remove(table());
    try {
        write_tables(world());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The Dropper level designer is not built yet.");
    }
}

TEST_F(DropperWorld, TwoWritersOfOneWorld) {
    CountingDesigner d;
    d.count = 100;
    Json first;
    Json second;
    std::thread a([&] { first = write_tables(world(), std::nullopt, "dropper", d.get()); });
    std::thread b([&] { second = write_tables(world(), std::nullopt, "dropper", d.get()); });
    a.join();
    b.join();
    // Looking for a table, designing and writing have to happen as one step per world. The thread
    // that comes second then finds a table with the current key and takes it; otherwise both would
    // design and the count would be 2.
    EXPECT_EQ(*d.calls, 1);
    ASSERT_EQ(first.size(), 100u);
    ASSERT_EQ(second.size(), 100u);
    // One got the full specs, the other the table's level objects.
    EXPECT_NE(first[0].contains("route_check"), second[0].contains("route_check"));
    EXPECT_EQ(parse_json(read_file(table()))["levels"].size(), 100u);
    EXPECT_EQ(parse_json(read_file(level_table()))["starts"].size(), 100u);
    EXPECT_FALSE(has_tmp(world()));
}

TEST_F(DropperWorld, Prepare) {
    CountingDesigner d;
    d.count = 100;
    EXPECT_EQ(prepare(world(), "dropper", d.get()),
              "Dropper: 100 levels designed; the server builds them on its first start (about a minute).");
    // The info file lies beside the world folder, not inside it, and is indented where the tables
    // are compact.
    EXPECT_EQ(read_file(server() / "velmora_parkour_dropper.json"),
              "{\n \"map\": \"Dropper\",\n \"creator\": \"Velmora\",\n \"source\": \"built by Velmora (level "
              "designer)\",\n \"levels\": 100\n}");
    EXPECT_TRUE(installed(world()));
    const std::string table_bytes = read_file(table());
    const auto table_time = fs::last_write_time(table());
    // A second run reuses the table, as the unchanged bytes, time and call count show, yet it
    // reports the same sentence.
    EXPECT_EQ(prepare(world(), "dropper", d.get()),
              "Dropper: 100 levels designed; the server builds them on its first start (about a minute).");
    EXPECT_EQ(read_file(table()), table_bytes);
    EXPECT_EQ(fs::last_write_time(table()), table_time);
    EXPECT_EQ(*d.calls, 1);
    EXPECT_FALSE(has_tmp(server()));

    EXPECT_EQ(
        prepare(server() / "dropper_short", "dropper_short", d.get()).rfind("Dropper Short: 100 levels", 0),
        0u);
    EXPECT_EQ(parse_json(read_file(server() / "velmora_parkour_dropper_short.json"))["map"], "Dropper Short");

    // A failing table step leaves the info file unwritten.
    const fs::path broken = server() / "broken";
    EXPECT_THROW(
        prepare(broken, "dropper", [](std::string_view) { return std::vector<Json>{test_spec(1, false)}; }),
        std::runtime_error);
    // The pack is already in place when the tables fail, which fixes the order: pack, tables, info
    // file.
    EXPECT_TRUE(installed(broken));
    EXPECT_FALSE(fs::exists(server() / "velmora_parkour_broken.json"));
    // And so does a failing pack step.
    const fs::path blocked = server() / "blocked";
    // A plain file named `datapacks` keeps the folder from being made, so the very first step
    // fails.
    write_file(blocked / "datapacks", "a file where the folder belongs");
    EXPECT_THROW(prepare(blocked, "dropper", d.get()), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(server() / "velmora_parkour_blocked.json"));
}

}  // namespace
}  // namespace ostrel::dropper::world
