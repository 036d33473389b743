// The Playrooms pages' writers, file first: config_playrooms.json is rewritten whole in the section
// writer's format with only the saved keys changed, and the configuration in memory changes only
// after the file was replaced. Checked byte for byte on real files.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/util/json.hpp"
#include "temp_root.hpp"

namespace fs = std::filesystem;
using ostrel::Json;
using ostrel::testing::read_file;
using ostrel::testing::write_file;

namespace {

namespace pr = ostrel::playrooms;

// A hand-made layout (four spaces, one line per section, raw UTF-8) that a save does not keep.
const std::string STORED =
    "{\"gifts\": {\"Rose\": \"pr_add_balls\"},\n"
    "    \"follow\": {\"action\": \"\", \"qty\": 10},\n"
    "    \"playrooms\": {\"reset_seconds\": 45, \"notify_duration\": 3.0, \"notify_color\": "
    "\"#ff00ff\"},\n"
    "    \"actions\": {}}";

// Holds no state of its own: each test writes the file it needs and builds its configuration with
// running().
class PlayroomsSettingsTest : public ostrel::testing::RootTest {
protected:
    fs::path file() const { return root() / "config_playrooms.json"; }
    // The name a save is expected to use for its temporary file. A folder made here blocks the
    // write, which is how the tests below make a save fail.
    fs::path tmp() const { return root() / "config_playrooms.tmp"; }
    // The running configuration: the loader's full section (memory values that differ from the
    // file's) and the file's path.
    Json running() const {
        // The save is passed no file name and finds the file through `_path`; the case without it
        // expects an error.
        Json cfg = {{"mode", "playrooms"}, {"_path", file().string()}};
        cfg["playrooms"] = pr::DEFAULT_SETTINGS();
        // STORED has 45 here. Were a save to write the section from memory, the file would show 99
        // and the filled-in defaults.
        cfg["playrooms"]["reset_seconds"] = 99;
        return cfg;
    }
};

TEST_F(PlayroomsSettingsTest, SaveRewritesTheFileWithOnlyItsKeysChanged) {
    // `section` ends without a line break or brace, so a case can either close the object or go on
    // with a comma and a new key.
    const std::string gifts =
        "{\n  \"gifts\": {\n    \"Rose\": \"pr_add_balls\"\n  },\n"
        "  \"follow\": {\n    \"action\": \"\",\n    \"qty\": 10\n  },\n";
    const std::string section =
        "  \"playrooms\": {\n    \"reset_seconds\": 45,\n    \"notify_duration\": 3.0,\n"
        "    \"notify_color\": \"#ff00ff\"";
    struct Case {
        const char* what;
        std::string before;
        Json values;
        std::string after;
    };
    const Case cases[] = {
        {"empty map", STORED, Json::object(), gifts + section + "\n  },\n  \"actions\": {}\n}"},
        {"new key last, others as the file has them", STORED, Json{{"monsters", false}},
         gifts + section + ",\n    \"monsters\": false\n  },\n  \"actions\": {}\n}"},
        {"whole numbers stay whole, 3.0 keeps its point", STORED,
         Json{{"reset_seconds", 60}, {"notify_duration", 3.0}},
         gifts + "  \"playrooms\": {\n    \"reset_seconds\": 60,\n    \"notify_duration\": 3.0,\n"
                 "    \"notify_color\": \"#ff00ff\"\n  },\n  \"actions\": {}\n}"},
        {"no section: one at the end with the saved keys alone", "{\"gifts\": {}}", Json{{"counter", false}},
         "{\n  \"gifts\": {},\n  \"playrooms\": {\n    \"counter\": false\n  }\n}"},
        {"byte-order mark read, not written", "\xEF\xBB\xBF{\"playrooms\": {}}", Json{{"counter_scale", 120}},
         "{\n  \"playrooms\": {\n    \"counter_scale\": 120\n  }\n}"},
        {"non-ASCII as \\u escapes", "{\"playrooms\": {}}",
         Json{{"game_dir", "C:/Spiele/Cr\xC3\xA8me \xF0\x9F\x8E\xAE"}},
         "{\n  \"playrooms\": {\n    \"game_dir\": \"C:/Spiele/Cr\\u00e8me \\ud83c\\udfae\"\n  }\n}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file(), c.before);
        // Fresh for each case, so that keys saved by one do not show in the next.
        Json cfg = running();
        Json want = cfg;
        // Memory takes the values over its own section, not over the file's: after saving only
        // `monsters`, reset_seconds is still 99 here and 45 in the file.
        for (const auto& [k, v] : c.values.items()) want["playrooms"][k] = v;
        pr::save_settings(cfg, c.values);
        EXPECT_EQ(read_file(file()), c.after);
        EXPECT_EQ(cfg, want);
        EXPECT_FALSE(fs::exists(tmp()));
    }
    // The escaped folder reads back as written.
    EXPECT_EQ(ostrel::parse_json(read_file(file()))["playrooms"]["game_dir"],
              "C:/Spiele/Cr\xC3\xA8me \xF0\x9F\x8E\xAE");
}

TEST_F(PlayroomsSettingsTest, AFailedSaveChangesNeitherTheFileNorMemory) {
    struct Case {
        const char* what;
        // Takes the configuration too, because the last two cases break memory and leave the file
        // alone.
        std::function<void(Json& cfg)> spoil;
        std::string text;  // a part of the failure's text
    };
    const Case cases[] = {
        {"not JSON", [&](Json&) { write_file(file(), "{\"playrooms\": {"); }, "line 1 column"},
        {"section is a list", [&](Json&) { write_file(file(), "{\"playrooms\": [1]}"); },
         "config_playrooms.json: 'playrooms' must be a JSON object"},
        // Root is not stopped by permission bits: a folder where the temporary file goes.
        {"write fails", [&](Json&) { fs::create_directory(tmp()); }, "config_playrooms.tmp"},
        {"no section in memory", [](Json& cfg) { cfg.erase("playrooms"); }, "no Playrooms settings"},
        {"no file named", [](Json& cfg) { cfg.erase("_path"); }, "names no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file(), STORED);
        Json cfg = running();
        c.spoil(cfg);
        // Taken after spoil(), as the save must keep what it found, even broken text, and not
        // bring back STORED.
        const std::string before = read_file(file());
        const Json memory = cfg;
        try {
            pr::save_settings(cfg, Json{{"monsters", false}});
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        EXPECT_EQ(read_file(file()), before);
        EXPECT_EQ(cfg, memory);
        // Only the blocked write has a folder here. It must still be empty, and it goes before the
        // next case, which would otherwise meet the same obstacle.
        if (fs::is_directory(tmp())) {
            EXPECT_TRUE(fs::is_empty(tmp()));
            fs::remove(tmp());
        }
        EXPECT_FALSE(fs::exists(tmp()));
    }
}

// `follow` is a top-level value replaced whole, unlike the section's keys, which are merged one by
// one.
TEST_F(PlayroomsSettingsTest, FollowReplacesTheTopLevelValueInItsPlace) {
    write_file(file(), STORED);
    Json cfg = running();
    const Json value = Json{{"action", "pr_add_balls"}, {"qty", 1000}};
    pr::save_follow(cfg, value);
    EXPECT_EQ(read_file(file()),
              "{\n  \"gifts\": {\n    \"Rose\": \"pr_add_balls\"\n  },\n"
              "  \"follow\": {\n    \"action\": \"pr_add_balls\",\n    \"qty\": 1000\n  },\n"
              "  \"playrooms\": {\n    \"reset_seconds\": 45,\n    \"notify_duration\": 3.0,\n"
              "    \"notify_color\": \"#ff00ff\"\n  },\n  \"actions\": {}\n}");
    // running() has no `follow`, so the save also has to add the key in memory.
    EXPECT_EQ(cfg["follow"], value);

    // A file without one gets it last; a failed write changes nothing.
    write_file(file(), "{\"gifts\": {}}");
    pr::save_follow(cfg, Json{{"action", ""}, {"qty", 5}});
    EXPECT_EQ(read_file(file()),
              "{\n  \"gifts\": {},\n  \"follow\": {\n    \"action\": \"\",\n    \"qty\": 5\n  }\n}");
    fs::create_directory(tmp());
    // Memory and file both hold qty 5 now, while the refused value has 1000, so a half-done save
    // would show in one of the checks.
    const Json memory = cfg;
    EXPECT_THROW(pr::save_follow(cfg, value), std::exception);
    EXPECT_EQ(cfg, memory);
    EXPECT_EQ(ostrel::parse_json(read_file(file()))["follow"]["qty"], 5);
}

}  // namespace
