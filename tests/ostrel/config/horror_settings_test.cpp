// The horror mode's settings save, file first: config_horror.json gets the given keys in its
// "horror" object and nothing else changes; the configuration in memory changes only after the
// file was replaced.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "ostrel/config/modes/horror.hpp"
#include "ostrel/util/json.hpp"
#include "temp_root.hpp"

namespace fs = std::filesystem;
using ostrel::Json;
using ostrel::testing::read_file;
using ostrel::testing::write_file;

namespace {

// Gives each test a configuration in memory that names a file under the test root. The file itself
// is written by the tests.
class HorrorSettingsTest : public ostrel::testing::RootTest {
protected:
    // The tests call this again after writing the file, to put the memory back to the defaults, so
    // the base SetUp must leave files under the root in place.
    void SetUp() override {
        RootTest::SetUp();
        // save_settings finds its file through "_path"; without that entry it has nothing to write
        // to.
        cfg = Json{
            {"mode", "horror"}, {"horror", ostrel::horror::DEFAULT_SETTINGS()}, {"_path", file().string()}};
    }
    fs::path file() const { return root() / "config_horror.json"; }
    // The temporary file sits beside the real one, with .json replaced by .tmp.
    fs::path tmp() const { return root() / "config_horror.tmp"; }
    Json on_disk() const { return ostrel::parse_json(read_file(file())); }

    Json cfg;
};

TEST_F(HorrorSettingsTest, TheFileGetsOnlyTheSavedKeys) {
    const std::string creme = "Cr\xC3\xA8me";
    struct Case {
        const char* what;
        std::string file;  // the file before the save
        Json values;
        std::string want;  // the file after it, to the byte
    };
    // The whole file is written out again with two-space indents, so a short list like [1] spreads
    // over several lines. Keys keep their order and no line end follows the last brace.
    const Case cases[] = {
        {"a byte-order mark is read and not written",
         "\xEF\xBB\xBF{\"horror\": {\"reset_seconds\": 30}}",
         {{"reset_seconds", 45}},
         "{\n  \"horror\": {\n    \"reset_seconds\": 45\n  }\n}"},
        {"no section: made last with the saved keys alone",
         "{\"tiktok\": {\"username\": \"ana\"}, \"gifts\": {}}",
         {{"auto_launch", true}},
         "{\n  \"tiktok\": {\n    \"username\": \"ana\"\n  },\n  \"gifts\": {},\n  \"horror\": {\n"
         "    \"auto_launch\": true\n  }\n}"},
        // Memory holds reset_seconds 60: the file keeps its own 30.
        {"one key changes, the file's others stay",
         "{\"horror\": {\"reset_seconds\": 30, \"punch_force\": 1.0, \"extra\": [1]}}",
         {{"punch_force", 1.5}},
         "{\n  \"horror\": {\n    \"reset_seconds\": 30,\n    \"punch_force\": 1.5,\n    \"extra\": [\n"
         "      1\n    ]\n  }\n}"},
        {"outside ASCII as \\u escapes",
         "{\"tiktok\": {\"username\": \"" + creme + "\"}, \"horror\": {}}",
         {{"game_path", ""}},
         "{\n  \"tiktok\": {\n    \"username\": \"Cr\\u00e8me\"\n  },\n  \"horror\": {\n"
         "    \"game_path\": \"\"\n  }\n}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file(), c.file);
        // Earlier cases have changed cfg, so it is reset before the copy that the comparison
        // starts from.
        SetUp();
        Json before = cfg;
        ostrel::horror::save_settings(cfg, c.values);
        EXPECT_EQ(read_file(file()), c.want);
        EXPECT_FALSE(fs::exists(tmp()));
        // The expected memory is the defaults plus the given keys. In the punch_force case
        // reset_seconds therefore stays 60 in memory and 30 in the file, since neither side is
        // copied over the other.
        for (const auto& [key, value] : c.values.items()) before["horror"][key] = value;
        EXPECT_EQ(cfg, before);  // memory: the same keys, nothing else
    }
}

TEST_F(HorrorSettingsTest, AFailedSaveChangesNothing) {
    struct Case {
        const char* what;
        // Runs once the file and the memory are both in order, and breaks one thing in either of
        // them.
        std::function<void(Json& cfg)> spoil;
        std::string text;  // a part of the error's text
    };
    // A directory under the temporary file's name makes opening that file for writing fail, which
    // stops the save before the real file is replaced.
    const Case cases[] = {
        {"not JSON", [this](Json&) { write_file(file(), "{\"horror\": {"); }, "line 1 column"},
        {"the temporary file cannot be made", [this](Json&) { fs::create_directory(tmp()); },
         "config_horror.tmp"},
        {"a section that is not an object", [this](Json&) { write_file(file(), "{\"horror\": [1]}"); },
         "config_horror.json: 'horror' must be a JSON object"},
        {"no file", [this](Json&) { fs::remove(file()); }, "config_horror.json"},
        {"no section in memory", [](Json& c) { c.erase("horror"); }, "no \"horror\" section"},
        {"no file named", [](Json& c) { c.erase("_path"); }, "names no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have left a directory here, which would make the later saves fail
        // for the wrong reason.
        fs::remove_all(tmp());
        write_file(file(), "{\"horror\": {\"punch_force\": 1.0}}");
        SetUp();
        c.spoil(cfg);
        // Taken after the spoiling, because the state to keep is the spoiled one: the file may be
        // gone and cfg may lack a key.
        const bool existed = fs::exists(file());
        const std::string before = existed ? read_file(file()) : std::string();
        const Json memory = cfg;
        try {
            ostrel::horror::save_settings(cfg, {{"punch_force", 2.0}});
            // Reached only when the save did not throw. ADD_FAILURE records the failure and throws
            // nothing, so the handler below does not see it.
            ADD_FAILURE() << "saved";
        } catch (const std::exception& e) {
            // The exception's type is left open; only a part of its text is fixed.
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        EXPECT_EQ(cfg, memory);
        // A save without a file must not create one either.
        EXPECT_EQ(fs::exists(file()), existed);
        if (existed) {
            EXPECT_EQ(read_file(file()), before);
        }
    }
}

}  // namespace
