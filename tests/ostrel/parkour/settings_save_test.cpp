// The "parkour" section's writer, file first: config_parkour.json (or config_dropper.json) is
// rewritten with only the saved keys changed, and the configuration in memory changes only after the
// file was replaced; a failure changes neither.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "../config/survival_fixture.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/util/json.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

class ParkourSettingsSaveTest : public RootTest {
protected:
    // The mode's file as the loader made it from the Survival fixture (its alias "café_live", an
    // assigned gift and a sound), with the stored section shortened so that memory and file differ.
    void SetUp() override {
        RootTest::SetUp();
        write_survival_config(root());
        cfg = modes::load("parkour");
        Json doc = on_disk();
        doc["gifts"]["Rose"] = "pk_up_1";
        doc["parkour"] =
            Json{{"_rev", 2}, {"map", "pp3"}, {"reset_seconds", 45}, {"overlay_color", "#ff00aa"}};
        write_file(file(), dump_indented(doc, 2));
        cfg = modes::load("parkour");
    }

    fs::path file(const char* name = "config_parkour.json") const { return root() / name; }
    Json on_disk(const char* name = "config_parkour.json") const { return parse_json(read_file(file(name))); }

    Json cfg;
};

TEST_F(ParkourSettingsSaveTest, OnlyTheSavedKeysChangeInTheFileAndInMemory) {
    struct Case {
        const char* what;
        Json values;
        const char* shows;  // a piece of the new file's text
    };
    const Case cases[] = {
        {"numbers",
         {{"punch_arrows", 2}, {"punch_cooldown_s", 1.5}},
         "\n    \"punch_arrows\": 2,\n    \"punch_cooldown_s\": 1.5\n  }"},
        {"an object replaces the stored one whole",
         {{"overlay_color", {{"b", 1}}}},
         "\"overlay_color\": {\n      \"b\": 1\n    }"},
        {"nothing", Json::object(), "\"reset_seconds\": 45"},
    };
    for (const auto& c : cases) {
        const Json before_file = on_disk();
        Json memory = cfg;
        parkour::save_settings(cfg, c.values);

        Json expected = before_file;
        for (const auto& [k, v] : c.values.items()) expected["parkour"][k] = v;
        const std::string text = read_file(file());
        EXPECT_EQ(text, dump_indented(expected, 2)) << c.what;
        EXPECT_NE(text.find(c.shows), std::string::npos) << c.what << "\n" << text;
        EXPECT_NE(text.find("\"username\": \"caf\\u00e9_live\""), std::string::npos) << c.what;
        EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), std::string::npos) << c.what;
        EXPECT_EQ(text.back(), '}') << c.what;
        EXPECT_FALSE(fs::exists(file("config_parkour.tmp"))) << c.what;
        // Every member keeps its place.
        std::vector<std::string> keys, want;
        const Json after = on_disk();
        for (const auto& [k, v] : after.items()) keys.push_back(k);
        for (const auto& [k, v] : before_file.items()) want.push_back(k);
        EXPECT_EQ(keys, want) << c.what;

        for (const auto& [k, v] : c.values.items()) memory["parkour"][k] = v;
        EXPECT_EQ(cfg, memory) << c.what;
    }
    // The loader filled the rest in memory only: a key the file lacks stays out of it, and a key
    // the file holds keeps the file's value although memory holds another.
    EXPECT_FALSE(on_disk()["parkour"].contains("punch_power"));
    cfg["parkour"]["reset_seconds"] = 99;
    parkour::save_settings(cfg, {{"map", "pp1"}});
    EXPECT_EQ(on_disk()["parkour"]["reset_seconds"], 45);
    EXPECT_EQ(on_disk()["parkour"]["map"], "pp1");
    EXPECT_FALSE(on_disk().contains("_path"));
}

TEST_F(ParkourSettingsSaveTest, FileLayoutsTheWriterMeets) {
    // A byte-order mark is read and not written back.
    write_file(file(), "\xEF\xBB\xBF" + read_file(file()));
    parkour::save_settings(cfg, {{"reset_seconds", 90}});
    EXPECT_EQ(read_file(file()).rfind("{", 0), 0u);
    EXPECT_EQ(on_disk()["parkour"]["reset_seconds"], 90);

    // A file without the member gains it last, holding exactly the values; an empty save adds it.
    for (const Json& values : {Json{{"punch_power", 3}}, Json::object()}) {
        Json doc = on_disk();
        doc.erase("parkour");
        write_file(file(), doc.dump(4));
        parkour::save_settings(cfg, values);
        const Json now = on_disk();
        EXPECT_EQ(now.items().begin().key(), doc.items().begin().key());
        EXPECT_EQ(std::prev(now.end()).key(), "parkour");
        EXPECT_EQ(now["parkour"], values);
        EXPECT_EQ(read_file(file()), dump_indented(now, 2));
    }

    // A .tmp left behind by an earlier save is overwritten.
    write_file(file("config_parkour.tmp"), "old");
    parkour::save_settings(cfg, {{"reset_seconds", 30}});
    EXPECT_FALSE(fs::exists(file("config_parkour.tmp")));
    EXPECT_EQ(on_disk()["parkour"]["reset_seconds"], 30);
}

TEST_F(ParkourSettingsSaveTest, TheDropperModeWritesItsOwnFile) {
    Json dropper = modes::load("dropper");
    const std::string parkour_file = read_file(file());
    parkour::save_settings(dropper, {{"punch_arrows", 4}});
    EXPECT_EQ(on_disk("config_dropper.json")["parkour"]["punch_arrows"], 4);
    EXPECT_EQ(dropper["parkour"]["punch_arrows"], 4);
    EXPECT_EQ(read_file(file()), parkour_file);
}

TEST_F(ParkourSettingsSaveTest, AFailedSaveChangesNothing) {
    struct Case {
        const char* what;
        void (*arrange)(const fs::path& file, Json& cfg);
        const char* says;  // a piece of the error's text
    };
    const Case cases[] = {
        {"the file is missing", [](const fs::path& f, Json&) { fs::remove(f); }, "config_parkour.json"},
        {"invalid JSON", [](const fs::path& f, Json&) { write_file(f, "{\"parkour\": "); }, ""},
        {"a parkour list", [](const fs::path& f, Json&) { write_file(f, "{\"a\": 1, \"parkour\": [1]}"); },
         "config_parkour.json: 'parkour' must be a JSON object"},
        {"the temporary file cannot be made",
         [](const fs::path& f, Json&) { fs::create_directory(fs::path(f).replace_extension(".tmp")); },
         "config_parkour.tmp"},
        {"no section in memory", [](const fs::path&, Json& c) { c.erase("parkour"); },
         "The parkour settings cannot be saved in this mode."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json memory = modes::load("parkour");
        c.arrange(file(), memory);
        const bool exists = fs::exists(file());
        const std::string bytes = exists ? read_file(file()) : "";
        const Json before = memory;
        std::string error;
        try {
            parkour::save_settings(memory, {{"reset_seconds", 90}});
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(fs::exists(file()), exists);
        if (exists) {
            EXPECT_EQ(read_file(file()), bytes);
        }
        EXPECT_EQ(memory, before);
        // Nothing of the writer's own stays behind.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root())) names.push_back(e.path().filename().string());
        for (const auto& n : names)
            EXPECT_TRUE(n == "config.json" || n == "config_parkour.json" || n == "config_parkour.tmp" ||
                        n == "state" || n == "config_dropper.json")
                << n;
        // Back to a loadable file for the next row.
        fs::remove_all(file("config_parkour.tmp"));
        fs::remove(file());
        modes::load("parkour");
    }
}

}  // namespace
}  // namespace ostrel::testing
