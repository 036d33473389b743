// Chunk Replacement's settings: the stored "replace" section laid over the defaults, and the save
// that writes config_replace.json first and changes memory only after the file was replaced.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "ostrel/config/config.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/config/modes/replace.hpp"
#include "ostrel/util/json.hpp"
#include "survival_fixture.hpp"
#include "temp_root.hpp"

namespace fs = std::filesystem;
using ostrel::Json;
using ostrel::testing::read_file;
using ostrel::testing::write_file;
namespace replace = ostrel::replace;

namespace {

const char* const TIMER_KEYS[] = {"size",         "text_size",   "ring",       "ring_color", "warn_color",
                                  "danger_color", "track_color", "face_color", "text_color", "number_ring",
                                  "digits",       "warn_s",      "danger_s",   "background", "bg_color",
                                  "on_top",       "show_label",  "geometry"};

// The defaults with `patch` laid over them (its "timer" key by key), as settings() should give them.
Json defaults_with(const Json& patch) {
    Json out = replace::DEFAULT_SETTINGS();
    for (const auto& [key, value] : patch.items()) {
        if (key == "timer") {
            for (const auto& [k, v] : value.items()) out["timer"][k] = v;
        } else {
            out[key] = value;
        }
    }
    return out;
}

TEST(ReplaceSettingsTest, StoredSectionOverTheDefaults) {
    struct Case {
        const char* what;
        Json cfg;
        Json expected;
    };
    const Json absent = Json{{"mode", "replace"}};
    auto with = [](Json section) { return Json{{"mode", "replace"}, {"replace", std::move(section)}}; };
    const Case cases[] = {
        {"no section", absent, replace::DEFAULT_SETTINGS()},
        {"empty section", with(Json::object()), replace::DEFAULT_SETTINGS()},
        {"null section", with(nullptr), replace::DEFAULT_SETTINGS()},
        {"area 18", with({{"area_size", 18}}), replace::DEFAULT_SETTINGS()},
        {"area text", with({{"area_size", "20"}}), replace::DEFAULT_SETTINGS()},
        {"area true", with({{"area_size", true}}), replace::DEFAULT_SETTINGS()},
        {"area null", with({{"area_size", nullptr}}), replace::DEFAULT_SETTINGS()},
        {"area 30", with({{"area_size", 30}}), defaults_with({{"area_size", 30}})},
        {"retired keys", with({{"shrine_fatal", true}, {"void_fatal", false}, {"round_s", 9}}),
         defaults_with({{"round_s", 9}})},
        {"unknown key", with({{"custom", {{"a", Json::array({1, "b"})}}}}),
         defaults_with({{"custom", {{"a", Json::array({1, "b"})}}}})},
        {"timer warn only", with({{"timer", {{"warn_s", 7}}}}), defaults_with({{"timer", {{"warn_s", 7}}}})},
        {"unknown timer key", with({{"timer", {{"glow", 1}}}}), defaults_with({{"timer", {{"glow", 1}}}})},
        {"null timer", with({{"timer", nullptr}}), replace::DEFAULT_SETTINGS()},
        {"rev 0", with({{"_rev", 0}}), defaults_with({{"_rev", 0}})},
        {"values unchecked", with({{"round_s", "soon"}, {"disabled", Json::array()}}),
         defaults_with({{"round_s", "soon"}, {"disabled", Json::array()}})},
    };
    for (const auto& c : cases) {
        const Json before = c.cfg;
        const Json got = replace::settings(c.cfg);
        EXPECT_EQ(got, c.expected) << c.what;  // ordered: keys in the defaults' order, new ones last
        EXPECT_EQ(c.cfg, before) << c.what;
    }

    // The plain defaults, as the countdown window and the controller read them.
    const Json d = replace::settings(absent);
    EXPECT_EQ(d["round_s"], 5);
    EXPECT_EQ(d["area_size"], 16);
    EXPECT_EQ(d["disabled"], Json::array({"tnt"}));
    ASSERT_EQ(d["timer"].size(), std::size(TIMER_KEYS));
    std::size_t i = 0;
    for (const auto& [key, value] : d["timer"].items()) EXPECT_EQ(key, TIMER_KEYS[i++]);
    EXPECT_EQ(d["timer"]["warn_s"], 3);
    EXPECT_EQ(d["timer"]["danger_s"], 2);

    // A stored 20.0 is one of the sizes and stays as stored.
    const Json real = replace::settings(with({{"area_size", 20.0}}));
    EXPECT_TRUE(real["area_size"].is_number_float());
    EXPECT_EQ(real["area_size"], 20.0);
}

TEST(ReplaceSettingsTest, EveryResultIsItsOwnCopy) {
    const Json cfg = Json{{"mode", "replace"}, {"replace", Json::object()}};
    Json first = replace::settings(cfg);
    first["disabled"].push_back("dirt");
    first["timer"]["size"] = 999;
    const Json second = replace::settings(cfg);
    EXPECT_EQ(second["disabled"], Json::array({"tnt"}));
    EXPECT_EQ(second["timer"]["size"], 260);
    EXPECT_EQ(replace::DEFAULT_SETTINGS()["disabled"], Json::array({"tnt"}));
    EXPECT_EQ(replace::DEFAULT_SETTINGS()["timer"]["size"], 260);
}

// A config_replace.json made by the loader from the Survival fixture, then changed as a streamer
// would have it: a partial section with a retired key, a non-ASCII alias and a partial timer, a
// gift assigned, and the whole file in a layout of its own (four spaces, raw UTF-8), so that a
// save's rewrite shows.
class ReplaceSaveTest : public ostrel::testing::RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        ostrel::testing::write_survival_config(root());
        ostrel::modes::load("replace");
        stored = ostrel::parse_json(read_file(file()));
        stored["gifts"]["Rose"] = "air_chunk";
        stored["replace"] = Json{{"_rev", 1},
                                 {"round_s", 7},
                                 {"disabled", {"tnt", "bedrock"}},
                                 {"extra_aliases", {{"erd\xC3\xA9", "dirt"}}},
                                 {"shrine_fatal", true},
                                 {"area_size", 25},
                                 {"timer", {{"size", 300}, {"warn_s", 4}}}};
        reload();
    }

    // Writes `stored` in the fixture's own layout and loads the mode again.
    void reload() {
        write_file(file(), stored.dump(4));
        cfg = ostrel::modes::load("replace");
    }

    fs::path file() const { return root() / "config_replace.json"; }
    fs::path tmp() const { return root() / "config_replace.tmp"; }
    Json on_disk() const { return ostrel::parse_json(read_file(file())); }

    Json stored;  // the file's content before the save
    Json cfg;     // the running mode's configuration
};

TEST_F(ReplaceSaveTest, SaveChangesOnlyItsKeysInTheFileAndInMemory) {
    struct Case {
        const char* what;
        Json values;
        Json file_section;  // the file's "replace" after the save
    };
    const Json section = stored["replace"];
    auto changed = [&](const char* key, Json value) {
        Json s = section;
        s[key] = std::move(value);
        return s;
    };
    Json with_geometry = section;
    with_geometry["timer"]["geometry"] = {100, 200};
    const Case cases[] = {
        {"timer geometry", {{"timer", {{"geometry", {100, 200}}}}}, with_geometry},
        {"empty list", {{"disabled", Json::array()}}, changed("disabled", Json::array())},
        {"new key", {{"area_size", 20}}, changed("area_size", 20)},
        {"nothing", Json::object(), section},
    };
    for (const auto& c : cases) {
        reload();
        Json memory = cfg;
        replace::save_settings(cfg, c.values);

        // The file: exactly the old document with the section changed, in the two-space layout.
        Json expected = stored;
        expected["replace"] = c.file_section;
        const std::string text = read_file(file());
        EXPECT_EQ(text, ostrel::dump_indented(expected, 2)) << c.what;
        EXPECT_NE(text.find("\"erd\\u00e9\": \"dirt\""), std::string::npos) << c.what;
        EXPECT_NE(text.find("\"device\": \"Lautsprecher \\u00ae\""), std::string::npos) << c.what;
        EXPECT_FALSE(fs::exists(tmp())) << c.what;

        // Memory: the loader's filled section with the same merge, nothing else changed.
        for (const auto& [key, value] : c.values.items()) {
            if (key == "timer") {
                for (const auto& [k, v] : value.items()) memory["replace"]["timer"][k] = v;
            } else {
                memory["replace"][key] = value;
            }
        }
        EXPECT_EQ(cfg, memory) << c.what;
    }

    // Keys the loader filled in memory never reach the file through a save of another key.
    EXPECT_FALSE(on_disk()["replace"].contains("narrator"));
    EXPECT_EQ(on_disk()["replace"]["timer"].size(), 2u);
    EXPECT_TRUE(cfg["replace"].contains("narrator"));
    // The retired key stays in the file and out of the settings.
    EXPECT_EQ(on_disk()["replace"]["shrine_fatal"], true);
    EXPECT_FALSE(replace::settings(cfg).contains("shrine_fatal"));
}

TEST_F(ReplaceSaveTest, SavedValuesAreWhatSettingsReadsBack) {
    replace::save_settings(cfg, {{"disabled", Json::array()}, {"timer", {{"geometry", {100, 200}}}}});
    for (const Json& source : {cfg, ostrel::modes::load("replace")}) {
        const Json s = replace::settings(source);
        EXPECT_EQ(s["disabled"], Json::array());
        EXPECT_EQ(s["timer"]["geometry"], Json::array({100, 200}));
        EXPECT_EQ(s["timer"]["size"], 300);
        EXPECT_EQ(s["timer"]["warn_s"], 4);
        EXPECT_EQ(s["timer"]["danger_s"], 2);
        EXPECT_EQ(s["round_s"], 7);
    }
}

TEST_F(ReplaceSaveTest, AFileWithoutTheSectionGetsOneAtItsEnd) {
    stored.erase("replace");
    reload();
    replace::save_settings(cfg, {{"area_size", 20}});
    const Json doc = on_disk();
    std::string last;
    for (const auto& [key, value] : doc.items()) last = key;
    EXPECT_EQ(last, "replace");
    EXPECT_EQ(doc["replace"], (Json{{"area_size", 20}}));
    EXPECT_EQ(cfg["replace"]["area_size"], 20);
    EXPECT_EQ(cfg["replace"]["round_s"], 5);  // filled by the loader, in memory only
}

TEST_F(ReplaceSaveTest, AFailedSaveChangesNothing) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* text;  // a part of the error's text
    };
    const Case cases[] = {
        {"missing file", [&] { fs::remove(file()); }, "No such file or directory"},
        {"not JSON", [&] { write_file(file(), "{\"replace\": {"); }, "line 1 column"},
        {"section is a list",
         [&] {
             Json doc = stored;
             doc["replace"] = Json::array({1});
             write_file(file(), doc.dump(4));
         },
         "config_replace.json: 'replace' must be a JSON object"},
        {"timer is a list",
         [&] {
             Json doc = stored;
             doc["replace"]["timer"] = Json::array();
             write_file(file(), doc.dump(4));
         },
         "config_replace.json: 'replace.timer' must be a JSON object"},
        {"unwritable", [&] { fs::create_directory(tmp()); }, "config_replace.tmp"},
    };
    for (const auto& c : cases) {
        reload();
        c.spoil();
        const bool existed = fs::exists(file());
        const std::string before = existed ? read_file(file()) : std::string();
        const Json memory = cfg;
        try {
            replace::save_settings(cfg, {{"area_size", 30}, {"timer", {{"geometry", {1, 2}}}}});
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_EQ(fs::exists(file()), existed) << c.what;
        if (existed) {
            EXPECT_EQ(read_file(file()), before) << c.what;
        }
        EXPECT_EQ(cfg, memory) << c.what;
        if (fs::is_directory(tmp())) {
            EXPECT_TRUE(fs::is_empty(tmp())) << c.what;
            fs::remove(tmp());
        } else {
            EXPECT_FALSE(fs::exists(tmp())) << c.what;
        }
    }
}

TEST_F(ReplaceSaveTest, TwoThreadsSavingKeepBothKeys) {
    constexpr int N = 200;
    std::atomic<int> unreadable{0};
    auto saver = [&](Json own, const char* key) {
        for (int i = 0; i < N; ++i) {
            replace::save_settings(own, {{key, i}});
            try {
                ostrel::parse_json(ostrel::read_text(file(), true));
            } catch (const std::exception&) {
                unreadable.fetch_add(1);
            }
        }
    };
    std::thread a(saver, cfg, "round_s");
    std::thread b(saver, cfg, "budget_ms");
    a.join();
    b.join();
    EXPECT_EQ(unreadable.load(), 0);
    const Json section = on_disk()["replace"];
    EXPECT_EQ(section["round_s"], N - 1);
    EXPECT_EQ(section["budget_ms"], N - 1);
    EXPECT_FALSE(fs::exists(tmp()));
}

}  // namespace
