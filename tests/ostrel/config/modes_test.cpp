/*
 * Checks how the chosen game mode is remembered and how each mode's configuration is made from
 * Survival's, loaded, completed and upgraded. The fixture puts a Survival config.json into a root
 * folder before each test. Most tests then call modes::load, which creates a missing mode file,
 * change that file on disk and load again, comparing the returned configuration with what is
 * stored. Log lines are read through Capture and faults through the text of ConfigError. The last
 * tests call the modes' default_config functions directly on a loaded Survival configuration,
 * without a mode file.
 */
#include "ostrel/config/modes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/config/modes/horror.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/config/modes/replace.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/read.hpp"
#include "survival_fixture.hpp"
#include "temp_root.hpp"

namespace fs = std::filesystem;
using ostrel::Json;
using ostrel::log::Capture;
using ostrel::log::Level;
using ostrel::testing::read_file;
using ostrel::testing::write_file;
namespace modes = ostrel::modes;

namespace {

class ModesTest : public ostrel::testing::RootTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the next line writes into root(). Without that
        // Survival file modes::load would fail with "Config file not found".
        RootTest::SetUp();
        ostrel::testing::write_survival_config(root());
    }
    fs::path mode_file() const { return root() / "state" / "mode.json"; }
    fs::path file(const char* name) const { return root() / name; }

    // Makes the mode's file through a first load, then lets the test edit its parsed content.
    template <class Edit>
    void edit_mode_file(const std::string& mode, const char* name, Edit edit) {
        // This load also runs when the file exists already, so the file must be valid at this
        // point: a test that has broken a mode file cannot mend it through this helper.
        modes::load(mode);
        // The edit starts from the text on disk, not from the result of load, which also carries
        // stamped keys such as "_path" and values filled in memory. Writing those back would
        // change what the next load is tested on.
        Json j = ostrel::parse_json(read_file(file(name)));
        edit(j);
        write_file(file(name), ostrel::dump_indented(j, 2));
    }
};

bool is_ascii(const std::string& s) {
    // The bytes are read as unsigned: where plain char is signed, a byte such as 0xC3 would be
    // negative, and the test for 0x80 and above would miss it.
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

// --- the remembered mode -------------------------------------------------------------------------

// A file that names no known mode is dropped with one WARNING naming it; a missing one says nothing.
TEST_F(ModesTest, CurrentReadsAKnownModeAndFallsBackToSurvival) {
    {
        Capture cap;
        EXPECT_EQ(modes::current(), "survival");  // no file yet
        EXPECT_TRUE(cap.messages(Level::WARNING).empty());
    }

    // Columns and positions are worked out from the text. The content without its closing brace is
    // 18 characters long, so the parser misses a comma at column 19. In the last row the value's
    // first letter is at position 10, counted from 0, and the four letters of "park" put the bad
    // byte at 14. The byte-order mark is refused here, although the configuration files may start
    // with one.
    struct Case {
        const char* content;
        const char* expected;
        std::string why;  // the WARNING's reason; empty: none
    } cases[] = {
        {R"({"mode": "dropper"})", "dropper", ""},
        {R"({"mode": "replace"})", "replace", ""},
        {R"({"mode": "creative"})", "survival", "it is damaged (no known \"mode\")"},
        {R"({"other": "parkour"})", "survival", "it is damaged (no known \"mode\")"},
        {R"({"mode": 3})", "survival", "it is damaged (no known \"mode\")"},
        {R"({"mode": "parkour")", "survival", "it is damaged (Expecting ',' delimiter: line 1 column 19)"},
        {R"(["parkour"])", "survival", "it is damaged (not a JSON object)"},
        {"\xEF\xBB\xBF{\"mode\": \"parkour\"}", "survival",
         "it is damaged (a byte-order mark before the JSON)"},
        {"{\"mode\": \"park\xFF\"}", "survival",
         "it is damaged ('utf-8' codec can't decode byte 0xff in position 14: invalid start byte)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // A warning already given is remembered, and the rows share one path. Without clearing
        // that memory a later row's warning could be held back.
        ostrel::forget_ignored_files_for_tests();
        write_file(mode_file(), c.content);
        Capture cap;
        EXPECT_EQ(modes::current(), c.expected);
        // The whole list is compared, not just searched, so an extra warning fails as well as a
        // missing or differently worded one.
        const std::vector<std::string> warned =
            c.why.empty() ? std::vector<std::string>{}
                          : std::vector<std::string>{"Ignored " + mode_file().string() + ": " + c.why +
                                                     "; the app starts in Survival"};
        EXPECT_EQ(cap.messages(Level::WARNING), warned);
        // Read again, the same file is not warned of twice.
        EXPECT_EQ(modes::current(), c.expected);
        // The same Capture is still open and collects on, so an unchanged list means that the
        // second read added nothing.
        EXPECT_EQ(cap.messages(Level::WARNING), warned);
    }
    // A folder in its place.
    ostrel::forget_ignored_files_for_tests();
    // The last row left a file under this name, and a folder cannot be made until it is gone.
    fs::remove(mode_file());
    fs::create_directories(mode_file());
    Capture cap;
    EXPECT_EQ(modes::current(), "survival");
    EXPECT_EQ(cap.messages(Level::WARNING),
              std::vector<std::string>{"Ignored " + mode_file().string() +
                                       ": it is a folder, not a file; the app starts in Survival"});
}

TEST_F(ModesTest, SetCurrentWritesTheModeFileWhole) {
    // The state folder must be missing at the start, so that the write below proves set_current
    // creates it.
    ASSERT_FALSE(fs::exists(root() / "state"));
    modes::set_current("parkour");
    EXPECT_EQ(read_file(mode_file()), R"({"mode": "parkour"})");
    // The temporary name must be gone once the write is complete.
    EXPECT_FALSE(fs::exists(root() / "state" / "mode.tmp"));
    EXPECT_EQ(modes::current(), "parkour");

    try {
        modes::set_current("creative");
        FAIL() << "an unknown mode was accepted";
    } catch (const std::invalid_argument& e) {
        // The exception's text is just the refused name.
        EXPECT_STREQ(e.what(), "creative");
    }
    // The name is checked before anything is written: the earlier choice is still stored, byte for
    // byte.
    EXPECT_EQ(read_file(mode_file()), R"({"mode": "parkour"})");
}

TEST_F(ModesTest, NamesAndStateFolders) {
    // The list is ordered, and each entry is a pair that starts with the mode's id. Survival comes
    // first and a mode appended after "replace" would need this test changed.
    ASSERT_EQ(modes::NAMES().size(), 7u);
    EXPECT_EQ(modes::NAMES().front().first, "survival");
    EXPECT_EQ(modes::NAMES().back().first, "replace");
    // The three bytes are the UTF-8 form of the long dash in the title.
    EXPECT_EQ(modes::title("horror"), "Murkfall \xE2\x80\x94 Horror Parkour");
    EXPECT_TRUE(modes::is_parkour_like("dropper"));
    EXPECT_FALSE(modes::is_parkour_like("horror"));

    // Survival has no state folder of its own, and an unknown name gives the same empty result
    // without an exception.
    EXPECT_EQ(modes::state_dir("survival"), std::nullopt);
    EXPECT_EQ(modes::state_dir("creative"), std::nullopt);
    EXPECT_EQ(modes::state_dir("dropper"), root() / "state" / "dropper");
    // Asking for the path does not create the folder.
    EXPECT_FALSE(fs::exists(root() / "state"));
}

// --- loading ---------------------------------------------------------------------------------------

TEST_F(ModesTest, SurvivalAndUnknownModesGetTheSurvivalConfiguration) {
    for (const char* mode : {"survival", "creative"}) {
        // An unknown name is accepted here, whereas set_current throws for it. Neither case gets
        // the "mode" key or the two extra path stamps that the other modes carry.
        Json cfg = modes::load(mode);
        EXPECT_EQ(cfg["_path"], (root() / "config.json").string());
        EXPECT_FALSE(cfg.contains("mode"));
        EXPECT_FALSE(cfg.contains("_tiktok_path"));
        EXPECT_FALSE(cfg.contains("_survival_path"));
    }
    // The root still holds a single entry, config.json, so no mode file and no state folder came
    // into being along the way.
    EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), 1);
}

// One row for each mode with a file of its own: the mode's id, its file, the section that holds
// its settings and the INFO line logged on creation. The dropper keeps its settings in the
// "parkour" section, so the mode id cannot stand in for the section name.
struct ModeCase {
    const char* mode;
    const char* file;
    const char* section;
    const char* created;
};

const ModeCase MODE_CASES[] = {
    {"parkour", "config_parkour.json", "parkour",
     "Created config_parkour.json for 100-Dedur Uzuvode (no gifts assigned yet)"},
    {"dropper", "config_dropper.json", "parkour",
     "Created config_dropper.json for the Dropper (no gifts assigned yet)"},
    {"horror", "config_horror.json", "horror",
     "Created config_horror.json for Murkfall (no gifts assigned yet)"},
    {"blocks", "config_blocks.json", "blocks",
     "Created config_blocks.json for Block Destruction (Survival's actions, no gifts assigned yet)"},
    {"replace", "config_replace.json", "replace",
     "Created config_replace.json for Chunk Replacement (Survival's actions + chunk gifts, no gifts assigned "
     "yet)"},
    {"playrooms", "config_playrooms.json", "playrooms",
     "Created config_playrooms.json for Playrooms Velmora (no gifts assigned yet)"},
};

TEST_F(ModesTest, FirstLoadMakesTheModeFileOnceAndSecondLoadWritesNothing) {
    for (const auto& c : MODE_CASES) {
        SCOPED_TRACE(c.mode);
        Capture cap;
        Json cfg = modes::load(c.mode);
        EXPECT_TRUE(cap.contains(Level::INFO, c.created));

        // Indent 2, non-ASCII as \u escapes, no stamped keys, the file's own mode.
        const std::string text = read_file(file(c.file));
        const Json on_disk = ostrel::parse_json(text);
        // Parsing the file and writing it out again must give the same bytes, which ties the
        // layout to dump_indented without spelling out the whole text.
        EXPECT_EQ(text, ostrel::dump_indented(on_disk, 2));
        EXPECT_TRUE(is_ascii(text));
        // The account name from Survival, with its é stored as an escape. The doubled backslash
        // makes the search look for the six characters of the escape, not for the letter.
        EXPECT_NE(text.find("\"username\": \"caf\\u00e9_live\""), std::string::npos);
        EXPECT_EQ(on_disk["mode"], c.mode);
        for (const auto& [key, value] : on_disk.items()) EXPECT_NE(key[0], '_') << key;
        // Cutting the five characters of ".json" gives the temporary name: "config_parkour.json"
        // is 19 characters long, so 14 remain and ".tmp" follows.
        EXPECT_FALSE(
            fs::exists(root() / (std::string(c.file).substr(0, std::string(c.file).size() - 5) + ".tmp")));

        // The loaded configuration: the mode's stamps and the Survival file's account.
        EXPECT_EQ(cfg["mode"], c.mode);
        // "_path" points to the mode's own file, while the two stamps below point back to
        // Survival's config.json, where the shared account lives.
        EXPECT_EQ(cfg["_path"], file(c.file).string());
        EXPECT_EQ(cfg["_tiktok_path"], (root() / "config.json").string());
        EXPECT_EQ(cfg["_survival_path"], (root() / "config.json").string());
        EXPECT_TRUE(cfg[c.section].is_object());

        // Drops the creation message, so that what is captured from here on belongs to the second
        // load.
        cap.clear();
        // The time is needed besides the text: a rewrite with identical bytes would pass the
        // comparison of contents.
        const auto written = fs::last_write_time(file(c.file));
        Json again = modes::load(c.mode);
        EXPECT_EQ(read_file(file(c.file)), text);
        EXPECT_EQ(fs::last_write_time(file(c.file)), written);
        EXPECT_TRUE(cap.messages(Level::INFO).empty());
        // The result made together with the file and the result read back from it must agree,
        // stamps included.
        EXPECT_EQ(again, cfg);
    }
}

TEST_F(ModesTest, DropperFileIsAParkourFileWithTheDropperMap) {
    Json cfg = modes::load("dropper");
    Json on_disk = ostrel::parse_json(read_file(file("config_dropper.json")));
    EXPECT_EQ(on_disk["parkour"]["map"], "dropper");
    EXPECT_EQ(on_disk["mode"], "dropper");
    // The dropper has no action table of its own here and starts from Parkour's.
    EXPECT_EQ(on_disk["actions"], ostrel::parkour::ACTIONS());
    EXPECT_EQ(cfg["parkour"]["_rev"], 2);
}

TEST_F(ModesTest, NewModeFilesHoldNoSigningKey) {
    Json main = ostrel::parse_json(read_file(file("config.json")));
    // The key goes into Survival's file before any mode file exists, so the first load of each
    // mode below is the one that could copy it.
    main["tiktok"]["sign_api_key"] = "secret-key";
    write_file(file("config.json"), ostrel::dump_indented(main, 2));
    for (const auto& [mode, name] : {std::pair{"blocks", "config_blocks.json"},
                                     {"parkour", "config_parkour.json"},
                                     {"replace", "config_replace.json"}}) {
        Json cfg = modes::load(mode);
        EXPECT_EQ(cfg["tiktok"]["sign_api_key"], "secret-key");  // the running mode still signs
        const std::string text = read_file(file(name));
        // The raw text is searched, so the key would be found in any section, not just under
        // "tiktok".
        EXPECT_EQ(text.find("secret-key"), std::string::npos) << name;
        // Leaving out the key must not cost the rest of the account: the user name is still
        // copied.
        EXPECT_EQ(ostrel::parse_json(text)["tiktok"]["username"], main["tiktok"]["username"]);
    }
    EXPECT_NE(read_file(file("config.json")).find("secret-key"), std::string::npos);
}

TEST_F(ModesTest, ModeFileKeepsTheStreamersValuesAndTakesTheSharedAccount) {
    edit_mode_file("horror", "config_horror.json", [](Json& j) {
        j["tiktok"]["username"] = "someone_else";
        // Replaces the whole section with two keys, one known and one unknown, so that the other
        // defaults are missing and have to be filled in at load.
        j["horror"] = Json{{"reset_seconds", 90}, {"custom", "kept"}};
        j["actions"].erase("vorn_punch");
        j["actions"]["vorn_up_5"]["n"] = 3;
    });
    const std::string before = read_file(file("config_horror.json"));

    Json cfg = modes::load("horror");
    // The account comes from config.json and overrides the "someone_else" in the mode file. The
    // two escaped bytes are é in UTF-8.
    EXPECT_EQ(cfg["tiktok"]["username"], "caf\xC3\xA9_live");
    EXPECT_EQ(cfg["horror"]["reset_seconds"], 90);
    EXPECT_EQ(cfg["horror"]["custom"], "kept");
    EXPECT_EQ(cfg["horror"]["punch_force"], 1.0);
    // The nine defaults plus "custom" make ten keys. "reset_seconds" is one of the nine, so
    // keeping its value of 90 adds no key.
    EXPECT_EQ(cfg["horror"].size(), ostrel::horror::DEFAULT_SETTINGS().size() + 1);
    EXPECT_EQ(cfg["actions"]["vorn_punch"], ostrel::horror::ACTIONS()["vorn_punch"]);
    // An action that exists keeps its edited fields, while the erased one above came back whole
    // from the defaults.
    EXPECT_EQ(cfg["actions"]["vorn_up_5"]["n"], 3);
    EXPECT_EQ(read_file(file("config_horror.json")), before);  // completed in memory only
}

TEST_F(ModesTest, DropperMapIsForcedToADropperMapInMemoryOnly) {
    struct Case {
        Json map;  // null: no map key
        const char* loaded;
    } cases[] = {{"pp3", "dropper"}, {"dropper_short", "dropper_short"}, {nullptr, "dropper"}};
    for (const auto& c : cases) {
        // The rounds share one file, so each edit starts from the map the previous round stored.
        // An erased key and a foreign map are both handled by the load inside the helper as well.
        edit_mode_file("dropper", "config_dropper.json", [&](Json& j) {
            if (c.map.is_null()) {
                j["parkour"].erase("map");
            } else {
                j["parkour"]["map"] = c.map;
            }
        });
        Json cfg = modes::load("dropper");
        // "pp3" is not a dropper map and becomes "dropper", as does a missing key, while
        // "dropper_short" is accepted and stays.
        EXPECT_EQ(cfg["parkour"]["map"], c.loaded);
        Json on_disk = ostrel::parse_json(read_file(file("config_dropper.json")));
        // The correction is not written back: a file without the key still has none after the
        // load.
        EXPECT_EQ(on_disk["parkour"].contains("map"), !c.map.is_null());
    }
}

TEST_F(ModesTest, BlocksTimerIsCompletedKeyByKey) {
    edit_mode_file("blocks", "config_blocks.json", [](Json& j) {
        // "timer" is an object inside the "blocks" section, so filling in missing keys at the top
        // of the section alone would not bring this one back.
        j["blocks"]["timer"].erase("warn_s");
        j["blocks"]["timer"]["size"] = 300;
    });
    Json cfg = modes::load("blocks");
    EXPECT_EQ(cfg["blocks"]["timer"]["warn_s"], 10);
    EXPECT_EQ(cfg["blocks"]["timer"]["size"], 300);
    // Erasing one of 18 keys leaves 17, and the load restores it. Changing "size" adds none, so
    // the count is 18 again.
    EXPECT_EQ(cfg["blocks"]["timer"].size(), 18u);

    // The whole section is gone this time, and the load must supply the complete set of defaults.
    edit_mode_file("replace", "config_replace.json", [](Json& j) { j.erase("replace"); });
    cfg = modes::load("replace");
    EXPECT_EQ(cfg["replace"], ostrel::replace::DEFAULT_SETTINGS());
}

TEST_F(ModesTest, BrokenFilesFailWithConfigError) {
    // A mode file that is not JSON is never repaired.
    modes::load("horror");
    write_file(file("config_horror.json"), "{\n  \"tiktok\": {},\n    oops\n}");
    const std::string broken = read_file(file("config_horror.json"));
    try {
        modes::load("horror");
        FAIL() << "a broken mode file loaded";
    } catch (const ostrel::ConfigError& e) {
        // rfind with position 0 tries the match at the start and nowhere else, so a result of 0
        // means that the message begins with this text. The column is left open.
        EXPECT_EQ(std::string(e.what()).rfind("config_horror.json is not valid JSON (line 3, col ", 0), 0u)
            << e.what();
    }
    // A damaged file must not be replaced by a fresh one, since that would lose the streamer's
    // settings.
    EXPECT_EQ(read_file(file("config_horror.json")), broken);

    // A mode section that is not an object is reported, not crashed on.
    edit_mode_file("blocks", "config_blocks.json", [](Json& j) { j["blocks"]["timer"] = 5; });
    try {
        modes::load("blocks");
        FAIL();
    } catch (const ostrel::ConfigError& e) {
        // The message gives the file and the dotted path of the nested key, not just the section.
        EXPECT_STREQ(e.what(), "config_blocks.json: 'blocks.timer' must be a JSON object");
    }
    edit_mode_file("playrooms", "config_playrooms.json", [](Json& j) { j["playrooms"] = Json::array(); });
    EXPECT_THROW(modes::load("playrooms"), ostrel::ConfigError);

    // A broken config.json stops every mode, even one whose own file is sound.
    modes::load("parkour");
    // The parkour file was loaded just above and is sound, so its failure below can come from
    // config.json alone.
    write_file(root() / "config.json", "{");
    for (const auto& c : MODE_CASES) EXPECT_THROW(modes::load(c.mode), ostrel::ConfigError) << c.mode;
    // A missing config.json is as fatal as a damaged one: the existing mode file does not stand in
    // for it, and the message names the missing file.
    fs::remove(root() / "config.json");
    try {
        modes::load("parkour");
        FAIL();
    } catch (const ostrel::ConfigError& e) {
        EXPECT_EQ(std::string(e.what()), "Config file not found: " + (root() / "config.json").string());
    }
}

// Every fault of a mode file is reported as a configuration problem naming that file, not
// config.json (which is sound here): the streamer must know which file to mend.
TEST_F(ModesTest, ModeFileFaultsNameTheModeFile) {
    // Each text replaces the whole mode file. The row without a tiktok section shows that the
    // shared account from config.json does not make up for it: the mode file has to hold the
    // section itself. The bad byte is at position 28 because 28 characters stand before it, from
    // the opening brace to "caf".
    const struct {
        const char* what;
        std::string text;
        std::string error;  // the start of the ConfigError's text
    } rows[] = {
        {"not JSON", "{\n  \"tiktok\": {},\n    oops\n}",
         "config_parkour.json is not valid JSON (line 3, col 5): "},
        {"a list", "[1, 2]", "config_parkour.json must hold one JSON object { ... }, not a list"},
        {"no tiktok section", "{\"minecraft\": {}}", "config_parkour.json is missing the 'tiktok' section"},
        {"invalid UTF-8", "{\"tiktok\": {\"username\": \"caf\xE9\"}}",
         "config_parkour.json is not valid UTF-8: 'utf-8' codec can't decode byte 0xe9 in position 28: "
         "invalid continuation byte"},
    };
    modes::load("parkour");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        write_file(file("config_parkour.json"), row.text);
        try {
            modes::load("parkour");
            // ADD_FAILURE records the fault and goes on, where FAIL would leave the test and skip
            // the remaining rows.
            ADD_FAILURE() << "the damaged mode file loaded";
        } catch (const ostrel::ConfigError& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, row.error.size()), row.error) << e.what();
        } catch (const std::exception& e) {
            // Catching other exception types here lets the later rows run and says what was thrown
            // in place of a ConfigError.
            ADD_FAILURE() << "not a configuration problem: " << e.what();
        }
        // A refused file is left exactly as the streamer wrote it.
        EXPECT_EQ(read_file(file("config_parkour.json")), row.text);
    }
}

// The Playrooms file at load: missing settings and actions are filled in memory, present values
// stay, a bad amount or op fails with the validator's text.
TEST_F(ModesTest, PlayroomsLoadFillsWhatIsMissingAndKeepsWhatIsThere) {
    // An empty error means that the load must succeed. The check then looks at the loaded result
    // and may be null when loading at all is what counts.
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        std::string error;  // "": loads
        std::function<void(const Json&)> check;
    };
    // The amount must be a whole number from 1 to 100000. A missing n is accepted, but true is not
    // read as 1 and 2.5 is not cut to 2. The op is checked against a fixed list, which the message
    // prints in alphabetical order.
    const std::vector<Case> cases = {
        {"no reset_seconds, no pr_instant_reset",
         [](Json& j) {
             j["playrooms"].erase("reset_seconds");
             j["actions"].erase("pr_instant_reset");
         },
         "",
         [](const Json& c) {
             EXPECT_EQ(c["playrooms"]["reset_seconds"], 60);
             EXPECT_EQ(c["actions"]["pr_instant_reset"], ostrel::playrooms::ACTIONS()["pr_instant_reset"]);
         }},
        {"reset_seconds 90 and n 500 kept",
         [](Json& j) {
             j["playrooms"]["reset_seconds"] = 90;
             j["actions"]["pr_add_balls"]["n"] = 500;
         },
         "",
         [](const Json& c) {
             EXPECT_EQ(c["playrooms"]["reset_seconds"], 90);
             EXPECT_EQ(c["actions"]["pr_add_balls"]["n"], 500);
         }},
        {"no n counts as one ball", [](Json& j) { j["actions"]["pr_add_balls"].erase("n"); }, "", nullptr},
        {"n 0", [](Json& j) { j["actions"]["pr_add_balls"]["n"] = 0; },
         "action pr_add_balls: n must be 1..100000", nullptr},
        {"n true", [](Json& j) { j["actions"]["pr_add_balls"]["n"] = true; },
         "action pr_add_balls: n must be 1..100000", nullptr},
        {"n 2.5", [](Json& j) { j["actions"]["pr_add_balls"]["n"] = 2.5; },
         "action pr_add_balls: n must be 1..100000", nullptr},
        {"op punch", [](Json& j) { j["actions"]["pr_add_balls"]["op"] = "punch"; },
         "action pr_add_balls: op must be one of ['add', 'instant_reset', 'remove', 'reset', 'save']",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file makes the next load write a fresh one, so no row sees the edits of the
        // row before, some of which make the file fail to load.
        fs::remove(file("config_playrooms.json"));
        modes::load("playrooms");
        edit_mode_file("playrooms", "config_playrooms.json", c.edit);
        try {
            const Json cfg = modes::load("playrooms");
            // Reached when the load succeeds, so a row that expected an error fails here with the
            // text that did not come.
            EXPECT_EQ(c.error, "");
            // A null check is an empty std::function, and calling it would throw.
            if (c.check) c.check(cfg);
        } catch (const ostrel::ConfigError& e) {
            // The row's error is the whole message. For a row that should load it is empty, so any
            // ConfigError fails the comparison.
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST_F(ModesTest, ANewModeFileThatCannotBeWrittenLeavesNoFile) {
    fs::create_directory(root() / "config_horror.tmp");  // the temporary file cannot be made
    // A failed write surfaces as the file system's own exception, not as a ConfigError, because
    // the configuration's content is not at fault.
    EXPECT_THROW(modes::load("horror"), std::filesystem::filesystem_error);
    EXPECT_FALSE(fs::exists(file("config_horror.json")));
    fs::remove(root() / "config_horror.tmp");
    // With the obstacle gone the same call succeeds, so the failed attempt leaves nothing behind
    // that blocks a later one.
    modes::load("horror");
    EXPECT_TRUE(fs::exists(file("config_horror.json")));
}

// --- the Parkour settings upgrade --------------------------------------------------------------------

TEST_F(ModesTest, ParkourPunchDefaultsAreUpgradedOnce) {
    edit_mode_file("parkour", "config_parkour.json", [](Json& j) {
        // Without "_rev" the section counts as older than revision 2 and is upgraded at the next
        // load.
        j["parkour"].erase("_rev");
        j["parkour"]["punch_arrows"] = 3;
        j["parkour"]["punch_power"] = 4;
        j["parkour"]["punch_cooldown_s"] = 5;
        // Not one of the upgraded keys: it must still be 90 afterwards.
        j["parkour"]["reset_seconds"] = 90;
    });
    // Taken from the edited file and changed in four keys, this is the complete expected content.
    // Comparing all of it later shows that the upgrade touches nothing else and writes no stamped
    // or filled-in values to disk.
    Json expected_disk = ostrel::parse_json(read_file(file("config_parkour.json")));
    expected_disk["parkour"]["punch_arrows"] = 1;
    expected_disk["parkour"]["punch_power"] = 2;
    expected_disk["parkour"]["punch_cooldown_s"] = 0.0;
    expected_disk["parkour"]["_rev"] = 2;

    // Opened after the edit, so the message about creating the file is not among those captured.
    Capture cap;
    Json cfg = modes::load("parkour");
    const Json& pk = cfg["parkour"];
    EXPECT_EQ(pk["punch_arrows"], 1);
    EXPECT_EQ(pk["punch_power"], 2);
    // Asked separately because JSON numbers compare by value: an integer 0 would also equal 0.0 in
    // the next check.
    EXPECT_TRUE(pk["punch_cooldown_s"].is_number_float());
    EXPECT_EQ(pk["punch_cooldown_s"], 0.0);
    EXPECT_EQ(pk["_rev"], 2);
    EXPECT_EQ(pk["reset_seconds"], 90);
    EXPECT_TRUE(cap.contains(
        Level::INFO, "Parkour PUNCH defaults applied: 1 arrow, Punch II, no pause between PUNCH gifts"));

    const std::string text = read_file(file("config_parkour.json"));
    EXPECT_EQ(ostrel::parse_json(text), expected_disk);
    // The parsed comparison above cannot tell 0 from 0.0, so the stored form is looked up in the
    // raw text.
    EXPECT_NE(text.find("\"punch_cooldown_s\": 0.0"), std::string::npos);

    cap.clear();
    modes::load("parkour");
    EXPECT_EQ(read_file(file("config_parkour.json")), text);
    // The file now says revision 2, so the second load neither rewrites it nor logs at any level.
    EXPECT_TRUE(cap.messages().empty());
}

TEST_F(ModesTest, ParkourSectionsAtTheCurrentRevisionAreLeftAlone) {
    // Revision 2 and anything above it count as current, 2.5 included, and so does the text "2".
    // An upgrade would set "punch_arrows" back to 1, so the value 3 is the sign that none took
    // place.
    for (Json rev : {Json(2), Json(3), Json("2"), Json(2.5)}) {
        edit_mode_file("parkour", "config_parkour.json", [&](Json& j) {
            j["parkour"]["_rev"] = rev;
            j["parkour"]["punch_arrows"] = 3;
        });
        const std::string before = read_file(file("config_parkour.json"));
        Json cfg = modes::load("parkour");
        EXPECT_EQ(cfg["parkour"]["punch_arrows"], 3) << rev;
        EXPECT_EQ(read_file(file("config_parkour.json")), before) << rev;
    }
}

TEST_F(ModesTest, ParkourFileWithoutSectionGainsOnlyTheUpgradeKeys) {
    edit_mode_file("parkour", "config_parkour.json", [](Json& j) { j.erase("parkour"); });
    Json cfg = modes::load("parkour");
    Json on_disk = ostrel::parse_json(read_file(file("config_parkour.json")));
    // The upgrade creates the section on disk with its own four keys. The remaining defaults,
    // "map" among them, are filled in memory, which is why the loaded section below has the full
    // size and the stored one does not.
    EXPECT_EQ(on_disk["parkour"],
              (Json{{"punch_arrows", 1}, {"punch_power", 2}, {"punch_cooldown_s", 0.0}, {"_rev", 2}}));
    EXPECT_EQ(cfg["parkour"].size(), ostrel::parkour::DEFAULT_SETTINGS().size());
    EXPECT_EQ(cfg["parkour"]["map"], "pp3");
}

TEST_F(ModesTest, ParkourUpgradeThatCannotBeSavedAppliesForTheSession) {
    // Revision 1 is below 2, so each load below wants to upgrade the file.
    edit_mode_file("parkour", "config_parkour.json", [](Json& j) { j["parkour"]["_rev"] = 1; });
    const std::string before = read_file(file("config_parkour.json"));
    fs::create_directory(root() / "config_parkour.tmp");  // the file cannot be replaced

    // Two rounds, because the file stays at revision 1: the second load has to apply the upgrade
    // again and warn again. A failed save is a warning here, whereas a new mode file that cannot
    // be written stops the load.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Capture cap;
        Json cfg = modes::load("parkour");
        EXPECT_EQ(cfg["parkour"]["_rev"], 2);
        EXPECT_EQ(cfg["parkour"]["punch_power"], 2);
        auto warnings = cap.messages(Level::WARNING);
        // ASSERT, not EXPECT: the lines below read the first element, which must exist. Each round
        // has its own Capture, so the count is one per load.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind("Could not save the new Parkour PUNCH defaults (", 0), 0u) << warnings[0];
        // The text between the brackets is the reason for the failed save. It is left unchecked,
        // and only what stands around it is fixed.
        EXPECT_NE(warnings[0].find("); they apply in this session"), std::string::npos);
        EXPECT_EQ(read_file(file("config_parkour.json")), before);
    }
}

// --- the mode packages' first configurations ------------------------------------------------------

TEST_F(ModesTest, PackageTablesHoldTheirDefaults) {
    // The sizes are fixed so that a key added to or lost from a table is noticed. A nested object
    // counts as one key: the 18 timer entries are not part of the 23.
    EXPECT_EQ(ostrel::blocks::DEFAULT_SETTINGS().size(), 23u);
    EXPECT_EQ(ostrel::blocks::DEFAULT_SETTINGS()["timer"].size(), 18u);
    EXPECT_EQ(ostrel::replace::DEFAULT_SETTINGS().size(), 21u);
    // The modes have different defaults for the same key: 3 here, while the Block Destruction
    // timer uses 10.
    EXPECT_EQ(ostrel::replace::DEFAULT_SETTINGS()["timer"]["warn_s"], 3);
    EXPECT_EQ(ostrel::parkour::DEFAULT_SETTINGS().size(), 15u);
    EXPECT_EQ(ostrel::horror::DEFAULT_SETTINGS().size(), 9u);
    EXPECT_EQ(ostrel::playrooms::DEFAULT_SETTINGS().size(), 27u);
    EXPECT_EQ(ostrel::blocks::ACTIONS().size(), 3u);
    EXPECT_EQ(ostrel::replace::ACTIONS().size(), 4u);
    EXPECT_EQ(ostrel::parkour::ACTIONS().size(), 10u);
    EXPECT_EQ(ostrel::horror::ACTIONS().size(), 7u);
    EXPECT_EQ(ostrel::playrooms::ACTIONS().size(), 5u);
    EXPECT_EQ(ostrel::parkour::OPS().size(), 8u);
    EXPECT_EQ(ostrel::horror::OPS().size(), 5u);
    EXPECT_EQ(ostrel::playrooms::OPS().size(), 5u);
    EXPECT_EQ(ostrel::playrooms::ACTIONS()["pr_add_balls"],
              (Json{{"type", "playrooms"}, {"op", "add"}, {"n", 100}}));
    // Tables keep the order in which keys were inserted, and the revision comes first.
    EXPECT_EQ(ostrel::parkour::DEFAULT_SETTINGS().begin().key(), "_rev");
    EXPECT_EQ(ostrel::dump_line(ostrel::blocks::DEFAULT_SETTINGS()["timer"]["geometry"]), "null");
}

TEST_F(ModesTest, DefaultConfigsCarveTheModeOutOfSurvival) {
    // This is a loaded configuration, so it carries stamps such as "_path", which the loop below
    // must not find in the new ones.
    const Json survival = ostrel::load_config();
    const Json original = survival;
    using Make = Json (*)(const Json&);
    // The list holds sections that Survival has but the mode must not take over. It is empty for
    // the two modes that keep Survival's gameplay and world settings.
    struct Case {
        const char* mode;
        Make make;
        std::vector<const char*> gone;  // top-level sections left out
    } cases[] = {
        {"blocks", ostrel::blocks::default_config, {}},
        {"replace", ostrel::replace::default_config, {}},
        {"parkour", ostrel::parkour::default_config, {"gameplay", "world_pool"}},
        {"horror", ostrel::horror::default_config, {"gameplay", "world_pool"}},
        {"playrooms", ostrel::playrooms::default_config, {"gameplay", "world_pool"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Json cfg = c.make(survival);
        EXPECT_EQ(cfg["mode"], c.mode);
        // No gift is carried over. The empty "_names" object inside is allowed, as the rule
        // against leading underscores is checked on the top level alone.
        EXPECT_EQ(cfg["gifts"], (Json{{"_names", Json::object()}}));
        for (const auto& [key, value] : cfg.items()) EXPECT_NE(key[0], '_') << key;
        for (const char* section : c.gone) EXPECT_FALSE(cfg.contains(section)) << section;
        EXPECT_EQ(cfg["tiktok"], survival["tiktok"]);
        EXPECT_EQ(cfg["mobs"], survival["mobs"]);
        // Deep copies: changing the result leaves Survival as it was.
        cfg["mobs"]["chat_allowed"].push_back("pig");
        cfg["minecraft"]["rcon_host"] = "changed";
        // Compared with the copy taken at the start, after a nested list and a nested value of the
        // result were changed. A result that shared data with Survival would show up here.
        EXPECT_EQ(survival, original);
    }
}

TEST_F(ModesTest, BlocksAndReplaceKeepSurvivalsActionsButNotItsGifts) {
    const Json survival = ostrel::load_config();
    Json blocks = ostrel::blocks::default_config(survival);
    EXPECT_EQ(blocks["actions"]["ghast_1"], survival["actions"]["ghast_1"]);  // Survival's definition wins
    EXPECT_TRUE(blocks["actions"].contains("zombie_3"));
    EXPECT_TRUE(blocks["actions"].contains("lucky_block"));
    EXPECT_FALSE(blocks["actions"].contains("zombie_3_x5"));  // a quantity variant
    // The whole section is compared, so these two entries are all that it holds. The last two
    // bytes are the ® sign in UTF-8.
    EXPECT_EQ(blocks["sounds"], (Json{{"volume", 80}, {"device", "Lautsprecher \xC2\xAE"}}));
    EXPECT_EQ(blocks["voting"], (Json{{"window_s", 1.0}, {"announce", true}}));
    // Each mode's server has a folder of its own, and the path to its server.properties has to lie
    // in that same folder. The player name below is still Survival's.
    EXPECT_EQ(blocks["minecraft"]["server_dir"], "blocks_server");
    EXPECT_EQ(blocks["minecraft"]["server_properties"], "blocks_server/server.properties");
    EXPECT_EQ(blocks["minecraft"]["rcon_password"], "");
    EXPECT_EQ(blocks["minecraft"]["player"], "Steve_01");
    EXPECT_EQ(blocks["blocks"], ostrel::blocks::DEFAULT_SETTINGS());
    EXPECT_TRUE(blocks.contains("gameplay"));

    Json with_modes = survival;
    // Gives Survival a section for each of the other modes, to show that they are dropped from the
    // new file. "replace" is not in the list, as the result has that section itself.
    for (const char* s : {"parkour", "horror", "blocks", "playrooms"}) with_modes[s] = Json{{"x", 1}};
    Json replace = ostrel::replace::default_config(with_modes);
    for (const char* s : {"parkour", "horror", "blocks", "playrooms"}) EXPECT_FALSE(replace.contains(s)) << s;
    EXPECT_FALSE(replace["actions"].contains("zombie_3"));  // no boss actions in this mode
    EXPECT_FALSE(replace["actions"].contains("ghast_1"));
    EXPECT_TRUE(replace["actions"].contains("lucky_kit"));
    // The mode's own actions must be present exactly as defined, next to those kept from Survival.
    for (const auto& [name, action] : ostrel::replace::ACTIONS().items())
        EXPECT_EQ(replace["actions"][name], action);
    EXPECT_EQ(replace["minecraft"]["server_dir"], "replace_server");
    EXPECT_EQ(replace["replace"], ostrel::replace::DEFAULT_SETTINGS());
    // Key order is kept, and "mode" is written as the last entry.
    EXPECT_EQ(std::prev(replace.end()).key(), "mode");

    // Survival without three of the sections that the function adapts: it has to build them from
    // nothing, not fail on the missing keys.
    Json bare = survival;
    bare.erase("minecraft");
    bare.erase("sounds");
    bare.erase("voting");
    Json made = ostrel::replace::default_config(bare);
    // With nothing to copy, the section holds just the three keys the mode sets itself. In the
    // same way "voting" gets its window but no "announce".
    EXPECT_EQ(made["minecraft"], (Json{{"server_dir", "replace_server"},
                                       {"server_properties", "replace_server/server.properties"},
                                       {"rcon_password", ""}}));
    EXPECT_EQ(made["sounds"], Json::object());
    EXPECT_EQ(made["voting"], (Json{{"window_s", 1.0}}));
}

TEST_F(ModesTest, ParkourHorrorAndPlayroomsStartFromTheirOwnActions) {
    const Json survival = ostrel::load_config();
    Json pk = ostrel::parkour::default_config(survival);
    EXPECT_EQ(pk["actions"], ostrel::parkour::ACTIONS());
    EXPECT_EQ(pk["sounds"], Json::object());
    EXPECT_EQ(pk["parkour"], ostrel::parkour::DEFAULT_SETTINGS());
    EXPECT_TRUE(pk["parkour"]["punch_cooldown_s"].is_number_float());
    // Parkour does not adapt Survival's section but sets a fixed one of eight keys, so no player
    // name comes along. Horror, further down, keeps Survival's section unchanged.
    EXPECT_EQ(pk["minecraft"], (Json{{"rcon_host", "127.0.0.1"},
                                     {"rcon_port", 25585},
                                     {"rcon_password", ""},
                                     {"server_dir", "parkour_server"},
                                     {"server_properties", "parkour_server/server.properties"},
                                     {"server_ram_min", "1G"},
                                     {"server_ram_max", "3G"},
                                     {"announce_in_chat", false}}));

    Json with_parkour = survival;
    // A foreign mode's section with some content, which must not reach the horror file.
    with_parkour["parkour"] = Json{{"x", 1}};
    Json horror = ostrel::horror::default_config(with_parkour);
    EXPECT_EQ(horror["actions"], ostrel::horror::ACTIONS());
    EXPECT_EQ(horror["actions"].size(), 7u);
    EXPECT_EQ(horror["sounds"], Json::object());
    EXPECT_EQ(horror["minecraft"], survival["minecraft"]);
    EXPECT_FALSE(horror.contains("parkour"));
    EXPECT_EQ(horror["horror"], ostrel::horror::DEFAULT_SETTINGS());

    Json no_sounds = survival;
    no_sounds.erase("sounds");
    // Empty sections are enough here, since the test is whether the key itself is dropped.
    // "sounds" was erased above, so the function has to create it.
    for (const char* s : {"parkour", "horror", "blocks", "replace"}) no_sounds[s] = Json::object();
    Json pr = ostrel::playrooms::default_config(no_sounds);
    for (const char* s : {"parkour", "horror", "blocks", "replace"}) EXPECT_FALSE(pr.contains(s)) << s;
    std::vector<std::string> tail;
    for (auto it = pr.begin(); it != pr.end(); ++it) tail.push_back(it.key());
    // Drops all keys but the last three, whose order is then compared. The range is valid only if
    // the configuration has at least three keys.
    tail.erase(tail.begin(), tail.end() - 3);
    // "sounds" did not exist in the source, so it is appended after the copied sections, and the
    // mode's own section and "mode" follow it.
    EXPECT_EQ(tail, (std::vector<std::string>{"sounds", "playrooms", "mode"}));
    EXPECT_EQ(pr["actions"], ostrel::playrooms::ACTIONS());
}

}  // namespace
