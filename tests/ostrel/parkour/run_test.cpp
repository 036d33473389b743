// The run file: its name per map, what a load makes of good, broken and odd files, and the exact
// line a save writes.

#include "ostrel/parkour/run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ostrel/util/log.hpp"
#include "temp_root.hpp"

namespace ostrel::parkour {
namespace {

namespace fs = std::filesystem;
using testing::file_contents;
using testing::read_file;
using testing::write_file;

constexpr double NOW = 1'750'000'000.25;
constexpr const char* FRESH =
    R"({"level": 0, "completed": false, "best": 0, "reset": null, "queue": [], "punches_off": false, "started": 0.0})";

class RunFileTest : public ::testing::Test {
protected:
    fs::path file() const { return run_file(dir.path(), "pp1"); }
    std::vector<std::string> warnings() const { return cap.messages(log::Level::WARNING); }

    testing::TempDir dir;
    log::Capture cap;
};

TEST(RunFileName, OneFilePerMapTheDefaultMapKeepsTheOldName) {
    const fs::path d = "/state/parkour";
    EXPECT_EQ(run_file(d, "pp3"), d / "parkour_run.json");
    EXPECT_EQ(run_file(d, "pp1"), d / "parkour_run_pp1.json");
    EXPECT_EQ(run_file(d, "dropper_short"), d / "parkour_run_dropper_short.json");
}

// A file that is there but holds no run gives a fresh run all the same; the file goes aside as a
// numbered copy first, so the first save does not write over the streamer's progress, and one
// ERROR names both. A second damaged file never replaces the first one's copy.
TEST_F(RunFileTest, DamagedFilesGiveAFreshRunAndAreKeptAsNumberedCopies) {
    const std::string cases[] = {
        std::string(FRESH).substr(0, 30),           // truncated
        "\xEF\xBB\xBF" + std::string(FRESH),        // a byte-order mark
        R"({"level": 3, "viewer": ")" "\xff\"}",      // valid JSON but not UTF-8
        "[1]",                                      // not an object
        "",
    };
    EXPECT_EQ(load_run(file(), NOW), parkour::Run{});  // no file at all: silent
    EXPECT_TRUE(cap.messages().empty());
    int n = 0;
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        cap.clear();
        write_file(file(), bytes);
        const parkour::Run run = load_run(file(), NOW);
        EXPECT_EQ(run, parkour::Run{});
        ++n;
        const fs::path copy = dir.path() / ("parkour_run_pp1.corrupt" +
                                            (n == 1 ? std::string() : "." + std::to_string(n)) + ".json");
        EXPECT_EQ(file_contents(copy), bytes);
        EXPECT_FALSE(fs::exists(file()));
        const auto errors = cap.messages(log::Level::ERROR);
        EXPECT_EQ(cap.messages().size(), 1u);
        EXPECT_EQ(errors.size(), 1u);
        if (errors.empty()) continue;
        EXPECT_TRUE(errors[0].starts_with("Could not read " + file().string() + " (")) << errors[0];
        EXPECT_TRUE(errors[0].ends_with("); saved a copy as " + copy.string() + " and starting a fresh run"))
            << errors[0];
        EXPECT_EQ(cap.records()[0].name, "parkour");
    }
    // Every earlier copy is still there.
    for (int k = 1; k <= n; ++k)
        EXPECT_EQ(file_contents(dir.path() / ("parkour_run_pp1.corrupt" +
                                              (k == 1 ? std::string() : "." + std::to_string(k)) + ".json")),
                  cases[k - 1]);
}

TEST_F(RunFileTest, TolerantReadingOfMembers) {
    // An extra key loads and is gone after the next save; a missing "punches_off" means punches on.
    write_file(file(), R"({"level": 37.0, "completed": false, "best": 40, "extra": {"a": 1}, "started": 12})");
    parkour::Run run = load_run(file(), NOW);
    EXPECT_EQ(run.level, 37);
    EXPECT_EQ(run.best, 40);
    EXPECT_FALSE(run.punches_off);
    EXPECT_EQ(run.started, 12.0);
    save_run(file(), run, std::nullopt);
    EXPECT_EQ(read_file(file()),
              R"({"level": 37, "completed": false, "best": 40, "reset": null, "queue": [], "punches_off": false, "started": 12.0})");

    // "reset" {} and null: no countdown, and null is written back.
    for (const char* reset : {"{}", "null"}) {
        write_file(file(), std::string(R"({"level": 2, "reset": )") + reset + "}");
        run = load_run(file(), NOW);
        EXPECT_FALSE(run.reset) << reset;
        save_run(file(), run, run.reset);
        EXPECT_NE(read_file(file()).find(R"("reset": null)"), std::string::npos);
    }
    EXPECT_TRUE(warnings().empty());
}

TEST_F(RunFileTest, SavedCountdownComesBackWithItsTimes) {
    write_file(file(), R"({"level": 9, "reset": {"viewer": "Anna", "gift": "Rose", "test": true, "total": 60,)"
                       R"( "remaining": 12.5, "started": 1700000000.5, "other": 1}, "queue": [{"x": 1}, 2, 3]})");
    const parkour::Run run = load_run(file(), NOW);
    ASSERT_TRUE(run.reset);
    EXPECT_EQ(*run.reset, (Reset{"Anna", "Rose", true, 60.0, 12.5, 1700000000.5}));
    EXPECT_EQ(run.queued, 3u);  // kept for the controller, which drops it with its warning

    // Without "started" the countdown starts now.
    write_file(file(), R"({"reset": {"viewer": "A", "gift": "G", "test": false, "total": 60, "remaining": 60}})");
    EXPECT_EQ(load_run(file(), NOW).reset->started, NOW);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(RunFileTest, MembersOfTheWrongKindTakeTheirDefaultWithOneWarning) {
    struct Case {
        const char* json;
        const char* key;
    };
    const Case cases[] = {
        {R"({"level": "x", "best": 5})", "level"},
        {R"({"level": 2.5, "best": 5})", "level"},
        {R"({"level": true, "best": 5})", "level"},
        {R"({"completed": 1, "best": 5})", "completed"},
        {R"({"queue": {}, "best": 5})", "queue"},
        {R"({"started": "now", "best": 5})", "started"},
        {R"({"reset": {"gift": "Rose", "test": false, "total": 60, "remaining": 5}, "best": 5})", "reset"},
        {R"({"reset": {"viewer": "A", "gift": "Rose", "test": 0, "total": 60, "remaining": 5}, "best": 5})", "reset"},
        {R"({"reset": {"viewer": "A", "gift": "Rose", "test": false, "total": "60", "remaining": 5}, "best": 5})",
         "reset"},
        {R"({"reset": {"viewer": "A", "gift": "G", "test": false, "total": 6, "remaining": 5, "started": null},)"
         R"( "best": 5})",
         "reset"},
        {R"({"reset": [1], "best": 5})", "reset"},
    };
    for (const Case& c : cases) {
        cap.clear();
        write_file(file(), c.json);
        const parkour::Run run = load_run(file(), NOW);
        EXPECT_EQ(run.best, 5) << c.json;  // the rest of the file still counts
        EXPECT_EQ(run.level, 0) << c.json;
        EXPECT_FALSE(run.completed || run.reset) << c.json;
        EXPECT_EQ(run.queued, 0u) << c.json;
        ASSERT_EQ(warnings().size(), 1u) << c.json;
        EXPECT_NE(warnings()[0].find(file().string()), std::string::npos) << warnings()[0];
        EXPECT_NE(warnings()[0].find(std::string("\"") + c.key + "\""), std::string::npos) << warnings()[0];
        EXPECT_EQ(cap.records()[0].name, "parkour");
    }
}

TEST_F(RunFileTest, SaveWritesOneExactLine) {
    parkour::Run run;
    save_run(file(), run, std::nullopt);
    EXPECT_EQ(read_file(file()), FRESH);

    run.level = 12;
    run.best = 30;
    run.started = 1700000000.0;
    const Reset reset{"Zo\u00eb\U0001F600", "Rose", false, 60.0, 12.5, 1700000100.25};
    save_run(file(), run, reset);
    EXPECT_EQ(read_file(file()),
              R"({"level": 12, "completed": false, "best": 30, "reset": {"viewer": "Zo\u00eb\ud83d\ude00", )"
              R"("gift": "Rose", "test": false, "total": 60.0, "remaining": 12.5, "started": 1700000100.25}, )"
              R"("queue": [], "punches_off": false, "started": 1700000000.0})");
    EXPECT_EQ(run.reset, reset);
    EXPECT_EQ(load_run(file(), NOW), run);
    EXPECT_FALSE(fs::exists(dir.path() / "parkour_run_pp1.tmp"));
}

TEST_F(RunFileTest, FailedSaveReachesTheCallerAndKeepsThePreviousFile) {
    parkour::Run run;
    run.level = 4;
    save_run(file(), run, std::nullopt);
    const std::string before = read_file(file());
    // A folder where the temporary file goes: it cannot be made, even as root.
    fs::create_directories(dir.path() / "parkour_run_pp1.tmp" / "inside");
    run.level = 5;
    EXPECT_THROW(save_run(file(), run, std::nullopt), fs::filesystem_error);
    EXPECT_EQ(read_file(file()), before);
}

}  // namespace
}  // namespace ostrel::parkour
