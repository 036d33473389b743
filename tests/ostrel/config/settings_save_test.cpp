// The block modes' settings save, file first: config_replace.json or config_blocks.json is
// rewritten with only the saved keys changed, and the configuration in memory changes only after
// the file was replaced. Every row runs the same cases: Chunk Replacement's own save, the same
// through Block Destruction's hand-over, and Block Destruction's.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "ostrel/config/modes.hpp"
#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/config/modes/replace.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"
#include "settings_overlay.hpp"
#include "survival_fixture.hpp"
#include "temp_root.hpp"

namespace fs = std::filesystem;
using ostrel::Json;
using ostrel::testing::read_file;
using ostrel::testing::write_file;

namespace {

struct SaveRow {
    const char* name;
    const char* mode;  // also the section's name
    const char* file;
    void (*save)(Json& cfg, const Json& values);
};

// Order matters: the two thread tests at the end take ROWS[0] and ROWS[2] by index. The second row
// gives Block Destruction's save a `replace` configuration and expects the same result as the
// first, so that function has to choose the section from the configuration it is given.
const SaveRow ROWS[] = {
    {"replace", "replace", "config_replace.json", ostrel::replace::save_settings},
    {"replace_through_blocks", "replace", "config_replace.json", ostrel::blocks::save_settings},
    {"blocks", "blocks", "config_blocks.json", ostrel::blocks::save_settings},
};

// The mode's file made by the loader from the Survival fixture, then changed as a streamer would
// have it: a partial section (a non-ASCII alias, a real number, a retired Chunk Replacement key, a
// partial timer), a gift assigned, and the whole file in a layout of its own (four spaces, raw
// UTF-8), so that a save's rewrite shows.
class SettingsSaveFixture : public ostrel::testing::RootTest {
protected:
    // Kept apart from SetUp so that the plain TEST_F tests can choose a row themselves. `r` is
    // kept by address and must outlive the test.
    void prepare(const SaveRow& r) {
        // Set first, because file(), tmp(), section() and reload() go through `row`.
        row = &r;
        ostrel::testing::write_survival_config(root());
        ostrel::modes::load(r.mode);
        stored = ostrel::parse_json(read_file(file()));
        stored["gifts"]["Rose"] = "lucky_kit";
        stored[r.mode] = Json{{"_rev", 1},
                              {"round_s", 45},
                              {"disabled", {"tnt", "bedrock"}},
                              {"extra_aliases", {{"erd\xC3\xA9", "dirt"}}},
                              {"shrine_fatal", true},
                              {"lucky_help", 60.0},
                              {"area_size", 25},
                              {"timer", {{"size", 300}, {"warn_s", 4}}}};
        reload();
    }

    // Writes `stored` in the fixture's own layout and loads the mode again.
    void reload() {
        write_file(file(), stored.dump(4));
        cfg = ostrel::modes::load(row->mode);
    }

    fs::path file() const { return root() / row->file; }
    fs::path tmp() const { return fs::path(file()).replace_extension(".tmp"); }
    Json on_disk() const { return ostrel::parse_json(read_file(file())); }
    // Works on the file's document and on `cfg` alike, as both keep the section under the mode's
    // name. The reference points into `doc`, and a missing section is added as null.
    Json& section(Json& doc) const { return doc[row->mode]; }

    const SaveRow* row = nullptr;
    Json stored;  // the file's content before the save
    Json cfg;     // the running mode's configuration
};

// Adds the parameter through WithParamInterface, so that the thread tests can share the fixture
// without being run once per row.
class SettingsSaveTest : public SettingsSaveFixture, public ::testing::WithParamInterface<SaveRow> {
protected:
    void SetUp() override {
        SettingsSaveFixture::SetUp();
        prepare(GetParam());
    }
};

// File and memory are predicted separately from the same values, because they start out different:
// the file has the partial section of `stored`, memory the one completed by the loader.
TEST_P(SettingsSaveTest, SaveChangesOnlyItsKeysInTheFileAndInMemory) {
    struct Case {
        const char* what;
        Json values;
        // The full comparison below goes through dump_indented; this literal piece fixes the
        // layout without it.
        const char* shows;  // a piece of the new file's text
    };
    // In the first case the list items stand eight spaces deep: two for the section, four for
    // `timer`, six for `geometry`, eight for 100 and 200. `lucky_help` must come out as 70.0 and
    // not 70.
    const Case cases[] = {
        {"timer geometry",
         {{"timer", {{"geometry", {100, 200}}}}},
         "\"geometry\": [\n        100,\n        200\n"},
        {"empty list", {{"disabled", Json::array()}}, "    \"disabled\": [],\n"},
        {"area size", {{"area_size", 20}}, "\n    \"area_size\": 20,\n"},
        {"numbers keep their kind", {{"lucky_help", 70.0}, {"round_s", 12}}, "\"lucky_help\": 70.0,"},
        {"a new key goes last", {{"lucky_table", Json::array({Json{{"id", "x"}}})}}, "\"lucky_table\": ["},
        {"nothing", Json::object(), "\"round_s\": 45,"},
    };
    for (const auto& c : cases) {
        reload();
        Json memory = cfg;
        row->save(cfg, c.values);

        // The file: exactly the old document with the section merged, in the two-space layout.
        Json expected = stored;
        section(expected) = ostrel::testing::overlay(section(expected), c.values);
        const std::string text = read_file(file());
        EXPECT_EQ(text, ostrel::dump_indented(expected, 2)) << c.what;
        EXPECT_NE(text.find(c.shows), std::string::npos) << c.what << "\n" << text;
        // No case touches this alias or the device name below. reload() wrote them as raw UTF-8,
        // so the escapes show that the whole document was rewritten.
        EXPECT_NE(text.find("\"erd\\u00e9\": \"dirt\""), std::string::npos) << c.what;
        EXPECT_NE(text.find("\"device\": \"Lautsprecher \\u00ae\""), std::string::npos) << c.what;
        EXPECT_EQ(text.back(), '}') << c.what;
        EXPECT_FALSE(fs::exists(tmp())) << c.what;

        // Memory: the loader's completed section with the same merge, nothing else changed.
        section(memory) = ostrel::testing::overlay(section(memory), c.values);
        EXPECT_EQ(cfg, memory) << c.what;
    }
    EXPECT_EQ(on_disk()["round_s"], nullptr);  // nothing lands at the top level
}

TEST_P(SettingsSaveTest, KeysFilledInMemoryStayOutOfTheFile) {
    row->save(cfg, {{"area_size", 20}});
    Json doc = on_disk();
    EXPECT_FALSE(section(doc).contains("narrator"));
    EXPECT_EQ(section(doc)["timer"].size(), 2u);
    EXPECT_TRUE(section(cfg).contains("narrator"));
    EXPECT_EQ(section(cfg)["timer"].size(), 18u);
    // A retired Chunk Replacement key stays in the file and out of its settings.
    EXPECT_EQ(section(doc)["shrine_fatal"], true);
    // The `blocks` row passes the key through, while both `replace` rows drop it. The std::string
    // makes this a comparison of text and not of pointers.
    EXPECT_EQ(ostrel::blocks::settings(cfg).contains("shrine_fatal"), std::string(row->mode) == "blocks");
}

TEST_P(SettingsSaveTest, SavedValuesAreWhatSettingsReadsBack) {
    row->save(cfg, {{"disabled", Json::array()}, {"timer", {{"geometry", {100, 200}}}}});
    for (const Json& source : {cfg, ostrel::modes::load(row->mode)}) {
        const Json s = ostrel::blocks::settings(source);
        EXPECT_EQ(s["disabled"], Json::array());
        EXPECT_EQ(s["timer"]["geometry"], Json::array({100, 200}));
        EXPECT_EQ(s["timer"]["size"], 300);
        EXPECT_EQ(s["timer"]["warn_s"], 4);
        // Neither stored nor saved, so it comes from the defaults, which are asked for by the
        // configuration's mode.
        EXPECT_EQ(s["timer"]["danger_s"], ostrel::blocks::defaults(source)["timer"]["danger_s"]);
        EXPECT_EQ(s["round_s"], 45);
    }
}

TEST_P(SettingsSaveTest, AFileWithoutTheSectionGetsOneAtItsEnd) {
    stored.erase(row->mode);
    reload();
    row->save(cfg, {{"area_size", 20}});
    const Json doc = on_disk();
    std::string last;
    for (const auto& [key, value] : doc.items()) last = key;
    EXPECT_EQ(last, row->mode);
    // Equality means the section holds the saved key alone, though memory had the loader's full
    // one. The extra parentheses keep the commas inside braces from splitting the macro's
    // arguments.
    EXPECT_EQ(doc[row->mode], (Json{{"area_size", 20}}));
    EXPECT_EQ(section(cfg)["area_size"], 20);
    EXPECT_EQ(section(cfg)["round_s"], ostrel::blocks::defaults(cfg)["round_s"]);  // the loader's, in memory
}

TEST_P(SettingsSaveTest, AFailedSaveChangesNothing) {
    const std::string name = row->file;
    const std::string mode = row->mode;
    // Turns a change to the document into a case's spoil step. `spoil` is captured by value, since
    // the argument is a temporary gone before the step runs, and the change is made on a copy so
    // that the next reload() writes `stored` intact.
    auto spoiled = [&](const std::function<void(Json&)>& spoil) {
        return [this, spoil] {
            Json doc = stored;
            spoil(doc);
            write_file(file(), doc.dump(4));
        };
    };
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string text;  // a part of the error's text
    };
    const Case cases[] = {
        {"missing file", [&] { fs::remove(file()); }, "No such file or directory"},
        {"not JSON", [&] { write_file(file(), "{\"blocks\": {"); }, "line 1 column"},
        {"section is a list", spoiled([&](Json& d) { d[mode] = Json::array({1}); }),
         name + ": '" + mode + "' must be a JSON object"},
        {"timer is a list", spoiled([&](Json& d) { d[mode]["timer"] = Json::array(); }),
         name + ": '" + mode + ".timer' must be a JSON object"},
        {"unwritable", [&] { fs::create_directory(tmp()); }, tmp().filename().string()},
        {"values not an object", [] {}, "must be a JSON object"},
    };
    for (const auto& c : cases) {
        reload();
        c.spoil();
        const bool existed = fs::exists(file());
        const std::string before = existed ? read_file(file()) : std::string();
        const Json memory = cfg;
        // Chosen by the case's label, so the two strings must stay alike; here the file is left
        // intact and the values are at fault.
        const Json values = std::string(c.what) == "values not an object"
                                ? Json::array({"area_size", 30})
                                : Json{{"area_size", 30}, {"timer", {{"geometry", {1, 2}}}}};
        try {
            row->save(cfg, values);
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

// The row's name becomes the last part of the test's name, so it has to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BlockModes, SettingsSaveTest, ::testing::ValuesIn(ROWS),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr int ROUNDS = 200;

// Each thread saves from its own copy of the configuration, so each holds a stale value of the
// other's key and they meet only in the file. A save that read the file before the other's last
// write and replaced it afterwards could put 198 back where 199 is expected.
TEST_F(SettingsSaveFixture, TwoThreadsSavingKeepBothKeys) {
    prepare(ROWS[0]);
    std::atomic<int> unreadable{0};
    auto saver = [&](Json own, const char* key) {
        for (int i = 0; i < ROUNDS; ++i) {
            ostrel::replace::save_settings(own, {{key, i}});
            // Reads while the other thread may be replacing the file; half a file would fail to
            // parse. An exception leaving a thread ends the program, so it is counted here and
            // checked after the joins.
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
    EXPECT_EQ(on_disk()["replace"]["round_s"], ROUNDS - 1);
    EXPECT_EQ(on_disk()["replace"]["budget_ms"], ROUNDS - 1);
    EXPECT_FALSE(fs::exists(tmp()));
}

// Two different writers on one file: save_settings rewrites the document, patch_config_text
// splices its text. Each has to work from the other's latest result, or a counter could fall back.
TEST_F(SettingsSaveFixture, SaveBesideTheTextPreservingWriterKeepsBothChanges) {
    prepare(ROWS[2]);
    std::atomic<int> unreadable{0};
    auto check = [&] {
        try {
            ostrel::parse_json(ostrel::read_text(file(), true));
        } catch (const std::exception&) {
            unreadable.fetch_add(1);
        }
    };
    std::thread saver([&, own = cfg]() mutable {
        for (int i = 0; i < ROUNDS; ++i) {
            ostrel::blocks::save_settings(own, {{"round_s", i}});
            check();
        }
    });
    std::thread gifts([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            ostrel::patch_config_text(file(), false, [i](const std::string& old) {
                // The span runs from the value's first character to one past its last, so the two
                // substr() calls keep everything around it, round_s included, as it stood in
                // `old`.
                const auto span = ostrel::find_value_span(old, {"gifts"});
                if (!span) throw std::runtime_error("no gifts section");
                return old.substr(0, span->begin) + "{\"Rose\": \"lucky_kit\", \"n\": " + std::to_string(i) +
                       "}" + old.substr(span->end);
            });
            check();
        }
    });
    saver.join();
    gifts.join();
    EXPECT_EQ(unreadable.load(), 0);
    const Json doc = on_disk();
    EXPECT_EQ(doc["blocks"]["round_s"], ROUNDS - 1);
    EXPECT_EQ(doc["gifts"]["n"], ROUNDS - 1);
    EXPECT_FALSE(fs::exists(tmp()));
}

}  // namespace
