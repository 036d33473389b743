/*
 * Checks how edited gift settings reach the running program and the disk. apply_to_running refills
 * the sections of the live configuration and gives the processor, if there is one, a table built
 * from them. The page's preferences go through a small JSON file, where damage or a blocked path
 * must cost no more than the stored values. The last test lets save_to_config and a sound board
 * write the same config.json from two threads and expects both changes to survive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "gifts_fixture.hpp"
#include "ostrel/gifts/settings.hpp"
#include "ostrel/sound/device.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/read.hpp"
#include "settings_fixture.hpp"
#include "temp_root.hpp"

namespace ostrel::gift_settings {
namespace {

namespace fs = std::filesystem;
using ostrel::testing::read_file;
using ostrel::testing::write_file;

class GiftApplyTest : public ostrel::testing::GiftsTest {};

TEST_F(GiftApplyTest, SectionsRefilledInPlaceAndTheProcessorGetsANewTable) {
    GiftProcessor& proc = make();
    // These references are taken before the call and read after it. They show the new entries only
    // if apply_to_running refills the existing section objects, which other holders of such
    // references rely on as well.
    const Json& gifts_section = cfg["gifts"];
    const Json& actions_section = cfg["actions"];
    ASSERT_TRUE(proc.table.contains("gg"));

    Json actions = cfg["actions"];
    actions["fresh"] = Json::parse(R"({"type": "clear"})");
    // A gift may name one action as text or several as a list. "Off" is listed in _disabled as
    // "off", so switches are matched without regard to case.
    const Json gifts = Json::parse(R"({"Rose": "fresh", "New": ["kit", "boss2"], "Off": "apple",
                                       "_disabled": ["off"]})");
    apply_to_running(cfg, &proc, actions, gifts);

    EXPECT_EQ(gifts_section, gifts);  // the same section object, new entries
    EXPECT_TRUE(actions_section.contains("fresh"));
    // Table keys are lower case, so "Rose" is found as "rose", and its single action has become a
    // list of one.
    EXPECT_EQ(*proc.table.find("rose"), std::vector<std::string>{"fresh"});
    EXPECT_EQ(*proc.table.find("new"), (std::vector<std::string>{"kit", "boss2"}));
    EXPECT_FALSE(proc.table.contains("gg"));   // removed
    EXPECT_FALSE(proc.table.contains("off"));  // switched off, still assigned
    EXPECT_TRUE(cfg["gifts"].contains("Off"));
    // The gift is missing from the table but still known as switched off, so the processor can
    // tell it from a gift without an assignment.
    EXPECT_TRUE(proc.is_disabled(ostrel::testing::gift("m1", "u", "Off", 99, 1)));

    // Without a processor only the configuration changes; passing a section itself is safe.
    apply_to_running(cfg, nullptr, cfg["actions"], Json::parse(R"({"Solo": "wipe"})"));
    EXPECT_EQ(gifts_section, Json::parse(R"({"Solo": "wipe"})"));
    // The actions were passed as a reference to the very section being refilled. Clearing it
    // before copying the argument would have lost "fresh".
    EXPECT_TRUE(actions_section.contains("fresh"));
    // The processor was not passed this time, so its table still comes from the first call and has
    // "rose", although the section now holds just "Solo".
    EXPECT_TRUE(proc.table.contains("rose"));
}

TEST(GiftPrefs, ReadsOnlyAJsonObjectAndWritesOneQuietLine) {
    ostrel::testing::TempDir dir;
    const fs::path state = dir.path() / "state";
    {
        log::Capture cap;
        EXPECT_EQ(load_prefs(state), Json::object());
        EXPECT_TRUE(cap.messages(log::Level::WARNING).empty()) << "a missing file is no damage";
    }
    // A damaged file is dropped with one WARNING naming it.
    for (const std::string bytes : {"", "not json", "[1, 2]", "5", "{\"test_delay_s\": 0", "\xFF"}) {
        SCOPED_TRACE(bytes);
        // The warning about an ignored file is given once per path and then remembered. The rounds
        // share one path, so without this reset the later ones would see no warning.
        forget_ignored_files_for_tests();
        fs::create_directories(state);
        write_file(state / "gui_prefs.json", bytes);
        log::Capture cap;
        EXPECT_EQ(load_prefs(state), Json::object());
        // The second load finds the same damage and again returns an empty object, but must add no
        // second warning.
        EXPECT_EQ(load_prefs(state), Json::object());
        const auto warned = cap.messages(log::Level::WARNING);
        ASSERT_EQ(warned.size(), 1u);
        // A result of 0 from rfind with start position 0 means that the text begins with this
        // prefix. The reason inside the brackets is left open because it differs with the kind of
        // damage.
        EXPECT_EQ(warned[0].rfind("Ignored " + (state / "gui_prefs.json").string() + ": it is damaged (", 0),
                  0u)
            << warned[0];
        EXPECT_TRUE(warned[0].ends_with("); the Gifts page's own defaults apply")) << warned[0];
    }

    const fs::path deep = dir.path() / "a" / "b";
    // Neither "a" nor "b" exists yet, so save_prefs has to create the missing parent folders too.
    save_prefs(deep, Json::parse(R"({"test_delay_s": 0})"));
    EXPECT_EQ(read_file(deep / "gui_prefs.json"), "{\"test_delay_s\": 0}");
    EXPECT_EQ(load_prefs(deep), Json::parse(R"({"test_delay_s": 0})"));
    save_prefs(deep, Json::parse(R"({"test_delay_s": 5, "n\u00e4me": "\u00e9"})"));
    // The escapes in the input are decoded by the parser and written out as escapes again, so the
    // file holds plain ASCII. The keys keep their given order.
    EXPECT_EQ(read_file(deep / "gui_prefs.json"), "{\"test_delay_s\": 5, \"n\\u00e4me\": \"\\u00e9\"}");

    // A plain file where the folder should be, and a folder where the file should be: no error.
    write_file(dir.path() / "blocked", "x");
    EXPECT_NO_THROW(save_prefs(dir.path() / "blocked", Json::parse(R"({"test_delay_s": 0})")));
    fs::create_directories(dir.path() / "taken" / "gui_prefs.json");
    EXPECT_NO_THROW(save_prefs(dir.path() / "taken", Json::parse(R"({"test_delay_s": 0})")));
    // The failed save must leave the folder as it was and not replace it with a file.
    EXPECT_TRUE(fs::is_directory(dir.path() / "taken" / "gui_prefs.json"));
}

class GiftSaveRaceTest : public ostrel::testing::RootTest {};

// Both sides start from the same loaded configuration, which goes stale as soon as the other one
// saves. Each must therefore change its own part of the file as it stands on disk; writing back a
// whole old copy would undo the other's work.
TEST_F(GiftSaveRaceTest, GiftSaveAndSoundBoardSaveAtOnceKeepBothChanges) {
    const fs::path file = root() / "config.json";
    write_file(file, read_file(ostrel::testing::shipped_config_path()));
    // Read through load_config because save_to_config is given no path, just this cfg and the
    // rows.
    const Json cfg = load_config(file);
    auto backend = std::make_shared<sounds::ManualAudioBackend>();
    auto board = std::make_shared<sounds::SoundBoard>(cfg, root() / "state", nullptr, backend);
    board->set_master(37);

    constexpr int ROUNDS = 40;
    // Set from both threads, hence atomic. The sound thread has to catch its errors itself, since
    // an exception leaving a std::thread function ends the whole program.
    std::atomic<bool> failed{false};
    std::thread sound_saver([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            try {
                board->save();
            } catch (...) {
                failed = true;
            }
        }
    });
    std::vector<GiftRow> rows = load_rows(cfg);
    for (int i = 0; i < ROUNDS; ++i) {
        for (auto& r : rows) {
            // The quantity runs from 10 to 49, so each round saves a different variant name and
            // the last one can be recognised in the file.
            if (r.gift == "GG") r.qty = 10 + i;
        }
        try {
            save_to_config(cfg, rows);
        } catch (...) {
            failed = true;
        }
    }
    // Both savers must be finished before the file is read, or the checks could see a state
    // between two saves.
    sound_saver.join();

    EXPECT_FALSE(failed);
    const Json saved = load_config(file);
    EXPECT_EQ(saved["sounds"]["master"], 37);
    // With 40 rounds the last quantity is 10 + 40 - 1 = 49, so the gift must point to
    // golden_apples_x49.
    EXPECT_EQ(saved["gifts"]["GG"], "golden_apples_x" + std::to_string(10 + ROUNDS - 1));
    EXPECT_FALSE(fs::exists(root() / "config.tmp"));
}

}  // namespace
}  // namespace ostrel::gift_settings
