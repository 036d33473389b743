/*
 * Drives a SoundBoard from outside: gifts get sound files, settings change, and the results are
 * read back from its entries, the sounds folder, config.json and the audio output. A board is made
 * from a Json configuration and a state folder, copies each assigned file under a name built from
 * its content, and plays it through an engine on a ManualAudioBackend, which counts openings and
 * hands out samples on request. Entries live in the board's memory until save() merges them into
 * the file on disk. A second board made from the first one's section therefore stands in for a
 * restart: same entries and files, nothing decoded yet.
 */
#include <atomic>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"
#include "sound_fixtures.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"

namespace ostrel::sounds {
namespace {

namespace fs = std::filesystem;
using ostrel::testing::read_file;
using ostrel::testing::write_file;

class BoardTest : public ostrel::testing::RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        config = root() / "config.json";
        cfg = Json::object();
        // save() finds its target through this key. The file itself is not created here, and a
        // save refuses a missing file, so tests that expect a save to work write one first.
        cfg["_path"] = config.string();
    }
    // Boards made in one test share the state folder and the backend, so opened() and open_now()
    // count across them. What a board knows of gifts comes from cfg as it is at this call; tests
    // edit cfg first.
    std::shared_ptr<SoundBoard> make() {
        auto b = std::make_shared<SoundBoard>(cfg, root() / "state", nullptr, backend);
        return b;
    }
    // Picked files lie outside the state folder, so a stored copy is never the picked file itself.
    // Tests vary the length to get different bytes, and with them a different digest in the stored
    // name.
    fs::path wav(const std::string& name, double seconds = 0.2, int rate = 8000) {
        const fs::path p = root() / "picked" / name;
        fs::create_directories(p.parent_path());
        testing::write_wav(p, rate, 1, seconds);
        return p;
    }
    // The sounds folder does not exist before the first successful assign, which counts as empty
    // here. Directory order is unspecified, hence the sort.
    std::vector<std::string> stored_files(const std::shared_ptr<SoundBoard>& b) const {
        std::vector<std::string> out;
        if (!fs::exists(b->dir())) return out;
        for (const auto& e : fs::directory_iterator(b->dir())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path config;
    Json cfg;
    std::shared_ptr<ManualAudioBackend> backend = std::make_shared<ManualAudioBackend>();
};

// The import's scratch name ("<stem>-<sha10><ext>.part") can be known in advance: whatever stands
// there is never written through or waited on; a folder refuses the import with words.
TEST_F(BoardTest, AnImportsScratchNameIsMadeAnew) {
    auto b = make();
    const fs::path src = wav("r.wav");
    // The first import reveals the stored name. Since it depends only on the picked name and the
    // bytes, importing the same file again must use the same scratch name, which is what the rule
    // below is tried on.
    const std::string stored = b->assign("rose", src);
    testing::expect_scratch_rule(b->dir() / (stored + ".part"), b->dir() / stored, read_file(src), [&] {
        // Empty text means the import went through; otherwise the error's words are handed back
        // for the rule to judge.
        try {
            EXPECT_EQ(b->assign("rose", src), stored);
            return std::string();
        } catch (const fs::filesystem_error& e) {
            return std::string(e.what());
        }
    });
}

TEST_F(BoardTest, MissingSettingsGetDefaultsAndBoardsShareNothing) {
    auto a = make();
    // Comparing dumped text also checks the order of the keys, which a comparison of Json values
    // might not.
    EXPECT_EQ(a->section().dump(), R"({"master":80,"muted":false,"device":"","gifts":{}})");
    EXPECT_EQ(a->dir(), root() / "state" / "sounds");
    EXPECT_FALSE(fs::exists(a->dir()));  // nothing is created by making a board

    cfg["sounds"] = Json{{"master", 50}, {"extra", "kept"}};
    auto b = make();
    // Keys already present stay where they are, unknown ones included, and only the missing
    // defaults are appended: master and extra first, then muted, device and gifts.
    EXPECT_EQ(b->section().dump(), R"({"master":50,"extra":"kept","muted":false,"device":"","gifts":{}})");
    b->assign("rose", wav("r.wav"));
    EXPECT_TRUE(a->entry("rose").is_null());
    EXPECT_TRUE(cfg["sounds"].find("gifts") == cfg["sounds"].end());  // the board keeps its own copy
}

TEST_F(BoardTest, SaveWritesOnlyTheSectionOverTheFileOnDisk) {
    write_file(config,
               "{\"tiktok\": {\"user\": \"Zo\\u00eb\"},\n\"sounds\": {\"master\": 1}, \"voting\": [1, 2]}");
    // Never reaches the disk: save() reads the file afresh and replaces only "sounds", so a change
    // to another section in memory must not leak into it.
    cfg["tiktok"] = Json{{"user", "changed in memory only"}};
    auto b = make();
    b->set_master(55.7);
    b->assign("Rosé", wav("r.wav"));
    b->save();
    const std::string text = read_file(config);
    const Json saved = parse_json(text);
    EXPECT_EQ(saved["tiktok"]["user"], "Zo\u00eb");  // other sections as the file had them
    EXPECT_EQ(saved["sounds"]["master"], 55);
    EXPECT_TRUE(saved["sounds"]["gifts"].contains("ros\u00e9"));
    EXPECT_EQ(saved["voting"], Json::array({1, 2}));
    EXPECT_FALSE(saved.contains("_path"));
    EXPECT_NE(text.find("\"ros\\u00e9\""), std::string::npos);  // non-ASCII as \u escapes
    // Pins the layout: two spaces per level, and the section's keys in the board's own order, not
    // that of the old section in the file.
    EXPECT_NE(text.find("\n  \"sounds\": {\n    \"master\": 55,"), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    // Saving goes through this scratch file, and a successful save leaves none behind. The
    // failed-save test below blocks this very name.
    EXPECT_FALSE(fs::exists(root() / "config.tmp"));
    // Order of the top-level keys is the file's.
    EXPECT_LT(text.find("\"tiktok\""), text.find("\"sounds\""));
    EXPECT_LT(text.find("\"sounds\""), text.find("\"voting\""));
}

TEST_F(BoardTest, SaveRefusesAnUnreadableFileAndLeavesIt) {
    struct Case {
        const char* what;
        std::string content;  // empty: no file
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {"broken JSON", "{\"tiktok\": ", "Could not read config.json: "},
        {"bad UTF-8", "{\"a\": \"\xff\"}",
         "Could not read config.json: 'utf-8' codec can't decode byte 0xff"},
        {"no file", "", "Could not read config.json: [Errno 2] No such file or directory: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing a file that is not there is no error, so this works on the first round and
        // after the case without a file alike.
        fs::remove(config);
        if (!c.content.empty()) write_file(config, c.content);
        auto b = make();
        b->set_master(10);
        try {
            b->save();
            ADD_FAILURE() << "saved";
        } catch (const SoundError& e) {
            // rfind with position 0 can match only at the very start, so this is a prefix test.
            // The rest of the message may vary with the parser or the path.
            EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
        }
        if (!c.content.empty()) {
            EXPECT_EQ(read_file(config), c.content);
        } else {
            EXPECT_FALSE(fs::exists(config));
        }
        EXPECT_EQ(b->master(), 10);  // the change stays in memory for a later save
    }
    // A FIFO in the file's place is refused at once, in the reader's words.
    fs::remove(config);
    testing::make_fifo(config);
    auto b = make();
    // Opening a pipe for reading normally waits for a writer, so a save that simply opened the
    // path would hang the whole run. The time limit turns that into a failure.
    EXPECT_TRUE(testing::returns_in_time(
        [&] {
            try {
                b->save();
                ADD_FAILURE() << "saved";
            } catch (const SoundError& e) {
                EXPECT_EQ(std::string(e.what()), "Could not read config.json: " + config.string() +
                                                     " is a pipe, not a file.");
            }
        },
        config));
    cfg.erase("_path");
    make()->save();  // no file named: nothing happens
    cfg["_path"] = "";
    make()->save();
}

TEST_F(BoardTest, AStoredMasterOutsideItsRangeIsClamped) {
    struct Case {
        Json stored;
        int master;
    };
    // Fractions are cut, not rounded (55.9 gives 55), and numbers outside 0 to 100 go to the
    // nearer end. 1e10 does not fit an int, so the clamp has to come before the conversion. NaN,
    // text and null have no place in the range and give the default of 80.
    const Case cases[] = {
        {55.9, 55},  {1e10, 100}, {-3, 0}, {std::numeric_limits<double>::infinity(), 100},
        {std::numeric_limits<double>::quiet_NaN(), 80}, {"loud", 80}, {nullptr, 80},
    };
    for (const auto& c : cases) {
        cfg["sounds"] = Json{{"master", c.stored}};
        // JSON has no infinity or NaN, so both are dumped as null: a failure message showing null
        // may mean any of three cases.
        EXPECT_EQ(make()->master(), c.master) << c.stored.dump();
    }
}

TEST_F(BoardTest, SettersClampAndApplyOnlyToExistingEntries) {
    auto b = make();
    // The setter follows the same rule as a stored value: clamp, then cut the fraction, so 55.7
    // becomes 55.
    for (const auto& [in, out] :
         std::vector<std::pair<double, int>>{{130, 100}, {-4, 0}, {55.7, 55}, {0, 0}}) {
        b->set_master(in);
        EXPECT_EQ(b->master(), out) << in;
    }
    b->set_volume("rose", 50);  // no entry: nothing is made
    b->set_enabled("rose", false);
    EXPECT_TRUE(b->entry("rose").is_null());
    b->assign("Rose", wav("r.wav"));
    // Keys are trimmed and lower-cased on every way in, so this reaches the entry made as "Rose".
    b->set_volume(" ROSE ", 130);
    EXPECT_EQ(b->entry("rose")["volume"], 100);
    b->set_volume("rose", 33.9);
    b->set_enabled("rose", false);
    EXPECT_EQ(b->entry("rose")["volume"], 33);
    EXPECT_EQ(b->entry("rose")["enabled"], false);
}

TEST_F(BoardTest, AssignNamesTheCopyByStemAndDigest) {
    auto b = make();
    struct Case {
        std::string picked;
        std::string stem;  // the stored name's part before "-<digest>"
        std::string ext;
    };
    // A run of characters that may not stay becomes one underscore, so "!! !" shrinks to "_",
    // while dots, hyphens and non-ASCII letters are kept. The stem is cut to 40 characters and the
    // extension lower-cased. Applause.MP3 is written as WAV data too, so the extension does not
    // decide whether a file is accepted.
    const std::vector<Case> cases = {
        {"My Sound!.WAV", "My_Sound_", ".wav"},
        {"Applause.MP3", "Applause", ".mp3"},
        {"!! !.wav", "_", ".wav"},
        {"my.best-sound.wav", "my.best-sound", ".wav"},
        {std::string(60, 'a') + ".wav", std::string(40, 'a'), ".wav"},
        {"Ünïcødé 音.wav", "Ünïcødé_音", ".wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked);
        const fs::path src = root() / "picked" / c.picked;
        fs::create_directories(src.parent_path());
        // The name's length in bytes sets the duration: "My Sound!.WAV" has 13, giving 0.113 s. No
        // two cases have the same length, so each import truly replaces the one before it.
        testing::write_wav(src, 8000, 1,
                           0.1 + static_cast<double>(c.picked.size()) / 1000);  // distinct content
        const std::string stored = b->assign("gift", src);
        // For "My_Sound_" this is 9 + 1 + 10 + 4 = 24 bytes. It is an ASSERT because the substr
        // calls below count back from the end and need a name at least this long.
        ASSERT_EQ(stored.size(), c.stem.size() + 1 + 10 + c.ext.size()) << stored;
        EXPECT_EQ(stored.substr(0, c.stem.size() + 1), c.stem + "-");
        EXPECT_EQ(stored.substr(stored.size() - c.ext.size()), c.ext);
        EXPECT_EQ(read_file(b->dir() / stored), read_file(src));  // the chosen bytes as they are
        const Json e = b->entry("gift");
        EXPECT_EQ(e["file"], stored);
        EXPECT_EQ(e["original"], c.picked);
        EXPECT_EQ(stored_files(b), std::vector<std::string>{stored});  // the replaced file is gone
    }
}

TEST_F(BoardTest, AssignRefusesBeforeChangingAnything) {
    auto b = make();
    write_file(root() / "picked" / "bad.wav", "not a sound");
    // With the empty key both the file and the key are wrong, and the file's message must win: the
    // sound is checked before the key is looked at.
    for (const auto& key : {"rose", ""}) {  // the file's refusal comes first
        try {
            b->assign(key, root() / "picked" / "bad.wav");
            ADD_FAILURE();
        } catch (const SoundError& e) {
            EXPECT_STREQ(e.what(), "This file can't be played (damaged, or not really WAV/MP3).");
        }
    }
    for (const auto& key : {"", "  \t"}) {
        try {
            b->assign(key, wav("ok.wav"));
            ADD_FAILURE();
        } catch (const SoundError& e) {
            EXPECT_STREQ(e.what(), "No gift selected.");
        }
    }
    // Neither an entry nor even the folder exists after four refusals, so both checks come before
    // the first write.
    EXPECT_EQ(b->section()["gifts"], Json::object());
    EXPECT_FALSE(fs::exists(b->dir()));
}

TEST_F(BoardTest, SharedFilesStayUntilNoEntryNamesThem) {
    auto b = make();
    const fs::path src = wav("shared.wav");
    const std::string stored = b->assign("a", src);
    // Same name and same bytes give the same stored name, so two entries share one copy on disk.
    EXPECT_EQ(b->assign("b", src), stored);
    EXPECT_EQ(stored_files(b), std::vector<std::string>{stored});
    fs::remove(b->dir() / stored);  // both gifts play from the one cached clip
    EXPECT_GT(b->play_for("a"), 0);
    EXPECT_GT(b->play_for("b"), 0);
    // Put back so that removing "a" has a file it could wrongly delete; without it the next check
    // would prove nothing about sharing.
    write_file(b->dir() / stored, read_file(src));
    b->remove("a");
    EXPECT_TRUE(fs::exists(b->dir() / stored));
    fs::remove(b->dir() / stored);
    EXPECT_GT(b->play_for("b"), 0);  // still cached for b
    write_file(b->dir() / stored, read_file(src));
    b->remove("b");
    EXPECT_FALSE(fs::exists(b->dir() / stored));
    EXPECT_TRUE(stored_files(b).empty());
}

TEST_F(BoardTest, ReplacingKeepsVolumeAndSwitchAndDropsTheOldFile) {
    auto b = make();
    const std::string first = b->assign("rose", wav("one.wav", 0.2));
    b->set_volume("rose", 40);
    b->set_enabled("rose", false);
    // A second gift makes the order check at the end meaningful: if replacing erased rose and
    // added it again, lion would come first.
    b->assign("lion", wav("lion.wav", 0.3));
    const std::string second = b->assign("Rose", wav("two.wav", 0.4));
    const Json e = b->entry("rose");
    EXPECT_EQ(e["file"], second);
    EXPECT_EQ(e["original"], "two.wav");
    EXPECT_EQ(e["volume"], 40);
    EXPECT_EQ(e["enabled"], false);
    EXPECT_FALSE(fs::exists(b->dir() / first));
    EXPECT_EQ(b->section()["gifts"].begin().key(), "rose");  // a replaced gift keeps its place
}

// The configuration on disk names a gift's file until a save has written the change, so a file is
// deleted only once neither memory nor the saved section names it.
TEST_F(BoardTest, FilesTheSavedConfigurationNamesOutliveAFailedSave) {
    // save() reads the existing file before it writes, so an empty object has to be there for the
    // first save to succeed.
    write_file(config, "{}");
    auto b = make();
    const std::string old_file = b->assign("rose", wav("old.wav", 0.2));
    const std::string lion_file = b->assign("lion", wav("lion.wav", 0.3));
    b->save();
    const std::string on_disk = read_file(config);

    // A folder in the scratch file's place stops the write before config.json is touched, which is
    // why its text can be compared afterwards.
    fs::create_directories(root() / "config.tmp");  // the next writes fail
    const std::string new_file = b->assign("rose", wav("new.wav", 0.4));
    EXPECT_ANY_THROW(b->save());
    EXPECT_EQ(read_file(config), on_disk);
    EXPECT_TRUE(fs::exists(b->dir() / old_file));  // the file still names it
    EXPECT_TRUE(fs::exists(b->dir() / new_file));

    b->remove("lion");
    EXPECT_ANY_THROW(b->save());
    EXPECT_TRUE(fs::exists(b->dir() / lion_file));

    // A board made again from the unchanged file plays the old sounds.
    cfg["sounds"] = parse_json(on_disk)["sounds"];
    // This board has decoded nothing yet, so clip() can only succeed if both old files are still
    // in the folder.
    auto restarted = make();
    EXPECT_TRUE(restarted->clip("rose").has_value());
    EXPECT_TRUE(restarted->clip("lion").has_value());

    fs::remove(root() / "config.tmp");
    // The first save that succeeds also does the postponed cleanup: the old rose file and the lion
    // file are named by nobody now, and only the new one stays.
    b->save();
    std::vector<std::string> expected = {new_file};
    EXPECT_EQ(stored_files(b), expected);
    EXPECT_EQ(parse_json(read_file(config))["sounds"]["gifts"]["rose"]["file"], new_file);
}

TEST_F(BoardTest, CleanupDeletesOnlyStraySoundFiles) {
    auto b = make();
    const std::string kept = b->assign("rose", wav("r.wav"));
    write_file(b->dir() / "STRAY.WAV", "x");
    write_file(b->dir() / "stray.mp3", "x");
    write_file(b->dir() / "half.wav.part", "x");
    write_file(b->dir() / "notes.txt", "x");
    fs::create_directories(b->dir() / "folder.wav");
    // No entry matches, yet the cleanup still runs. It takes files ending in .wav or .mp3 in any
    // case, and leaves other endings, unfinished .part files and folders alone.
    b->remove("nobody");
    std::vector<std::string> expected = {"folder.wav", "half.wav.part", kept, "notes.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored_files(b), expected);
}

TEST_F(BoardTest, MoveEntryCarriesTheSoundToAnotherGift) {
    auto b = make();
    b->assign("rose", wav("r.wav"));
    b->set_volume("rose", 70);
    EXPECT_TRUE(b->move_entry(" Rose", "Lion"));
    EXPECT_TRUE(b->entry("rose").is_null());
    EXPECT_EQ(b->entry("lion")["volume"], 70);
    // Rose's entry has moved away, so there is nothing left to carry and the call says so by
    // returning false.
    EXPECT_FALSE(b->move_entry("rose", "cat"));
    EXPECT_GT(b->play_for("LION"), 0);
}

TEST_F(BoardTest, GainFollowsEntryMuteAndMaster) {
    auto b = make();
    b->assign("rose", wav("r.wav"));
    EXPECT_DOUBLE_EQ(b->gain("nothing"), 0.0);
    // A new entry starts at volume 100 and the master at 80, so the gain is 1.0 * 0.8. With the
    // volume at 50 below it becomes 0.5 * 0.8 = 0.4.
    EXPECT_DOUBLE_EQ(b->gain("rose"), 0.8);
    b->set_volume("rose", 50);
    EXPECT_DOUBLE_EQ(b->gain("rose"), 0.4);
    b->set_muted(true);
    EXPECT_DOUBLE_EQ(b->gain("rose"), 0.0);
    b->set_muted(false);
    b->set_enabled("rose", false);
    EXPECT_DOUBLE_EQ(b->gain("rose"), 0.0);
    b->set_enabled("rose", true);
    b->set_volume("rose", 0);
    EXPECT_DOUBLE_EQ(b->gain("rose"), 0.0);
    // An id of 0 means that nothing was started; real ids are above 0.
    EXPECT_EQ(b->play_for("rose"), 0);
    EXPECT_EQ(backend->opened(), 0);  // nothing was started for a zero gain
}

TEST_F(BoardTest, PlayForUsesTheNormalisedKeyAndTheGiftsGain) {
    auto b = make();
    b->assign("Rose", wav("x.wav", 0.05, 48000));
    const int id = b->play_for("  ROSE ");
    ASSERT_GT(id, 0);
    const auto out = backend->pull(5);
    const auto& clip_values = *b->clip("rose")->samples;
    // The product is cut towards zero, not rounded: a sample of 1001 gives 800.8 and must come out
    // as 800, and -1001 as -800.
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], static_cast<std::int16_t>(clip_values[i] * 0.8)) << i;
    // Three copies of one gift at most, whichever way its key is written.
    for (const auto* k : {"rose", "Rose", "ROSE", " rose"}) b->play_for(k);
    // Five starts were asked for, one before the pull and four in the loop, and the limit holds
    // because all spellings count as one gift.
    EXPECT_EQ(b->engine()->playing(), 3);
}

TEST_F(BoardTest, UnplayableStoredFilesAreRecordedAndLoggedOncePerText) {
    auto b = make();
    const std::string stored = b->assign("rose", wav("r.wav"));
    // A later run: a new board with the entry but nothing cached.
    cfg["sounds"] = b->section();
    auto later = make();
    fs::remove(later->dir() / stored);
    log::Capture cap;
    EXPECT_EQ(later->play_for("rose"), 0);
    EXPECT_EQ(later->problem("rose"), "The sound file is missing.");
    const std::string line = "Sound for gift rose (r.wav) can't be played: The sound file is missing.";
    EXPECT_TRUE(cap.contains(log::Level::WARNING, line));
    EXPECT_EQ(later->play_for("rose"), 0);
    EXPECT_EQ(cap.messages(log::Level::WARNING).size(), 1u);  // the same refusal is not logged again
    // The reason changes from missing to damaged. As the text differs from the last one logged, a
    // second warning is due.
    write_file(later->dir() / stored, "broken now");
    EXPECT_EQ(later->play_for("rose"), 0);
    EXPECT_EQ(later->problem("rose"), "This file can't be played (damaged, or not really WAV/MP3).");
    EXPECT_EQ(cap.messages(log::Level::WARNING).size(), 2u);
    later->assign("rose", wav("fresh.wav", 0.3));  // a new sound clears the problem
    EXPECT_EQ(later->problem("rose"), "");
    EXPECT_GT(later->play_for("rose"), 0);
}

// A stored file the decoder refused is read again only once its size or time changed; its
// refusal is logged once however many gifts ask for it.
TEST_F(BoardTest, ARefusedFileIsNotDecodedAgainUntilItChanges) {
    auto b = make();
    const std::string stored = b->assign("rose", wav("r.wav", 0.2));
    cfg["sounds"] = b->section();
    const fs::path file = b->dir() / stored;
    const std::string good = read_file(file);
    const std::string good_longer = read_file(wav("longer.wav", 0.3));
    const auto then = fs::last_write_time(file);
    struct Case {
        const char* what;
        // A reference, so the strings above must outlive the table.
        const std::string& bytes;
        fs::file_time_type time;
        bool plays;
    };
    // All three rounds put good bytes back. In the first, size and time equal those of the refused
    // file, so the board keeps its refusal although the content would now play; a change in either
    // one is enough to make it read again.
    const Case cases[] = {
        {"the same size and time", good, then, false},
        {"a new time", good, then + std::chrono::seconds(2), true},
        {"a new size", good_longer, then, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The filler has exactly the good file's size, so in the first two cases the size cannot
        // give the change away.
        write_file(file, std::string(good.size(), 'x'));
        // Has to follow the write, which sets the time to now.
        fs::last_write_time(file, then);
        auto later = make();
        log::Capture cap;
        for (int gift = 0; gift < 10; ++gift) EXPECT_EQ(later->play_for("rose"), 0);
        EXPECT_EQ(later->problem("rose"), "This file can't be played (damaged, or not really WAV/MP3).");
        EXPECT_EQ(cap.messages(log::Level::WARNING).size(), 1u);
        write_file(file, c.bytes);
        fs::last_write_time(file, c.time);
        EXPECT_EQ(later->play_for("rose") > 0, c.plays);
        EXPECT_EQ(later->problem("rose").empty(), c.plays);
    }
}

TEST_F(BoardTest, StoredNamesMustBePlainFileNamesInsideTheSoundsFolder) {
    // A hand-edited entry may not reach outside the sounds folder.
    fs::create_directories(root() / "state" / "sounds");
    // A real, playable file: a board that followed the path would play it, so the refusal can only
    // come from the name.
    testing::write_wav(root() / "state" / "outside.wav", 8000, 1, 0.1);
    testing::write_wav(root() / "state" / "sounds" / "my.sound.v2.wav", 8000, 1, 0.1);
    Json gifts = Json::object();
    const std::vector<std::string> bad = {
        "../outside.wav", (root() / "state" / "outside.wav").string(), "sub/x.wav", "sub\\x.wav", "..", "."};
    const std::vector<std::string> keys = {"g0", "g1", "g2", "g3", "g4", "g5"};
    for (std::size_t i = 0; i < bad.size(); ++i) gifts[keys[i]] = Json{{"file", bad[i]}};
    // Only the file is given, so playing it also shows that a missing volume and switch do not
    // silence an entry.
    gifts["fine"] = Json{{"file", "my.sound.v2.wav"}};
    cfg["sounds"] = Json{{"gifts", gifts}};
    auto b = make();
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(bad[i]);
        EXPECT_EQ(b->play_for(keys[i]), 0);
        EXPECT_EQ(b->problem(keys[i]),
                  "The sound file name '" + bad[i] + "' is not a plain file name inside the sounds folder.");
    }
    EXPECT_GT(b->play_for("fine"), 0);  // dots inside a name are fine
}

TEST_F(BoardTest, PreviewPlaysSwitchedOffSoundsButNotWhenMuted) {
    auto b = make();
    b->assign("rose", wav("r.wav"));
    EXPECT_EQ(b->preview("nothing"), 0);
    b->set_enabled("rose", false);
    EXPECT_EQ(b->play_for("rose"), 0);
    // A preview passes over the gift's own switch, but mute and a master of 0 still silence it, as
    // the checks below show.
    EXPECT_GT(b->preview("rose"), 0);
    b->set_muted(true);
    EXPECT_EQ(b->engine()->playing(), 0);  // muting stops what plays
    EXPECT_EQ(b->preview("rose"), 0);
    b->set_muted(false);
    EXPECT_EQ(b->engine()->playing(), 0);  // unmuting starts nothing
    b->set_master(0);
    EXPECT_EQ(b->preview("rose"), 0);
}

TEST_F(BoardTest, SwitchingTheDeviceReplacesAndRetiresTheEngine) {
    // Pairs of name and id: the board stores and reports the name, while the backend is opened
    // with the id.
    backend->set_devices({{"Headset", "hs"}});
    auto b = make();
    auto first = b->engine();
    b->set_device("");  // unchanged: nothing replaced
    EXPECT_EQ(b->engine(), first);

    b->set_device("Headset");  // no gift has a sound: the output opens with the first sound
    auto second = b->engine();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->device_name(), "Headset");
    EXPECT_EQ(b->device(), "Headset");
    // Gives an opening on another thread time to show itself before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(backend->opened(), 0);

    b->assign("rose", wav("r.wav"));
    EXPECT_GT(b->play_for("rose"), 0);
    EXPECT_EQ(backend->last_params().device_id, std::optional<std::string>("hs"));
    b->set_device("");  // with a gift sound, the new output opens on a thread of its own
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (backend->opened() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(backend->opened(), 2);
    // Nothing waits between the loop and this check, so the old output has to be closed by the
    // time the second opening is counted.
    EXPECT_EQ(backend->open_now(), 1);                          // the replaced engine was closed
    EXPECT_EQ(second->play("late", *b->clip("rose"), 1.0), 0);  // and a late sound cannot reopen it
    EXPECT_EQ(backend->open_now(), 1);

    b->reopen();  // a fresh engine on the same device, open before reopen returns
    EXPECT_EQ(backend->opened(), 3);
    EXPECT_EQ(backend->open_now(), 1);
    EXPECT_EQ(b->engine()->device_name(), "");
}

TEST_F(BoardTest, PlaybackThreadsRunWhileTheWindowChangesSettings) {
    backend->set_devices({{"A", "a"}, {"B", "b"}});
    auto b = make();
    b->assign("rose", wav("r.wav"));
    std::atomic<bool> stop{false};
    // Stands in for the sound card: samples are only taken when someone pulls, so without this
    // thread the clips would never advance.
    std::thread device([&] {
        while (!stop) backend->pull(480);
    });
    std::vector<std::thread> players;
    for (int t = 0; t < 3; ++t)
        players.emplace_back([&] {
            while (!stop) {
                b->play_for("rose");
                b->play_for("lion");
                b->gain("rose");
            }
        });
    // The steps repeat at 2, 3, 4 and 5, whose common cycle is 60, so no mix of changes comes
    // twice in 40 rounds. Lion comes at 0, 4, 8 and goes at 2, 6, 10, so the players meet it both
    // present and absent.
    for (int i = 0; i < 40; ++i) {
        b->set_device(i % 2 ? "A" : "B");
        b->set_volume("rose", i);
        b->set_muted(i % 3 == 0);
        if (i % 4 == 0) b->assign("lion", wav("lion.wav"));
        if (i % 4 == 2) b->remove("lion");
        if (i % 5 == 0) b->reopen();
    }
    // The threads use the local board and flag by reference and must be joined before these go;
    // destroying a std::thread that is still joinable ends the process.
    stop = true;
    for (auto& p : players) p.join();
    device.join();
    // Every replaced engine was closed: at most the current one holds a device (its opening
    // thread may still be on the way).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (backend->open_now() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LE(backend->open_now(), 1);
}

TEST_F(BoardTest, PreloadDecodesStoredSoundsAndOpensTheOutputOnlyWithSounds) {
    auto empty = make();
    empty->preload();
    EXPECT_EQ(backend->opened(), 0);

    auto b = make();
    const std::string stored = b->assign("rose", wav("r.wav"));
    cfg["sounds"] = b->section();
    auto later = make();
    later->preload_async();
    ASSERT_TRUE(later->wait_preloaded(std::chrono::seconds(20)));
    EXPECT_EQ(backend->open_now(), 1);
    // With the file gone, the sound can only come from what the preload decoded.
    fs::remove(later->dir() / stored);
    EXPECT_GT(later->play_for("rose"), 0);  // decoded by the preload
}

TEST_F(BoardTest, InstallKeepsOneBoardPerConfiguration) {
    // Static because gtest can repeat tests within one process, and from the second run on a board
    // from the run before is still installed.
    static bool first_in_process = true;  // the installed board lives for the process
    if (first_in_process) {
        EXPECT_EQ(board(), nullptr);
    }
    first_in_process = false;
    auto first = install(cfg, root() / "state", backend);
    EXPECT_EQ(board(), first);
    EXPECT_EQ(install(cfg, root() / "state", backend), first);
    EXPECT_EQ(first->dir(), root() / "state" / "sounds");
    ASSERT_TRUE(first->wait_preloaded(std::chrono::seconds(20)));
    first->assign("rose", wav("r.wav"));
    ASSERT_GT(first->play_for("rose"), 0);
    EXPECT_EQ(backend->open_now(), 1);

    // Equal in content but another object, and that is enough for a new board: install() goes by
    // which configuration it is given, not by its values.
    Json other = cfg;
    auto second = install(other, root() / "state", backend);
    EXPECT_NE(second, first);
    EXPECT_EQ(board(), second);
    EXPECT_EQ(backend->open_now(), 0);  // the first board's output was closed
    // Lets the second board's preload finish before the fixture and its folder go away.
    ASSERT_TRUE(second->wait_preloaded(std::chrono::seconds(20)));
}

}  // namespace
}  // namespace ostrel::sounds
