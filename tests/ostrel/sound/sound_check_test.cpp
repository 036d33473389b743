/*
 * Calls the sound-check command's sound_check_main() and compares its exit code and its one line
 * of JSON. Code 2 stands for wrong usage, 1 for a refused file or no audio output, and 0 for a
 * sound that was played. Only the case with no output runs in a child process, since it depends on
 * SDL starting with another driver.
 */
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

#include "ostrel/sound/sounds.hpp"
#include "sound_fixtures.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"

namespace ostrel::sounds {
namespace {

namespace fs = std::filesystem;

struct CheckRun {
    int code;
    std::string out;
};

CheckRun check(const std::vector<std::string>& args) {
    ::testing::internal::CaptureStdout();
    const int code = sound_check_main(args);
    return {code, ::testing::internal::GetCapturedStdout()};
}

TEST(SoundCheck, WithoutAFileShowsTheUsage) {
    const CheckRun r = check({});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "{\"ok\": false, \"message\": \"usage: sound-check FILE.wav|FILE.mp3\"}\n");
}

TEST(SoundCheck, RefusedFileGivesTheDecodersMessage) {
    testing::TempDir dir;
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* message;
    } rows[] = {
        {"none.wav", [](const fs::path&) {}, "The sound file is missing."},
        {"folder.wav", [](const fs::path& p) { fs::create_directory(p); },
         "This is a folder, not a sound file."},
        {"fifo.wav", [](const fs::path& p) { testing::make_fifo(p); }, "This is a pipe, not a sound file."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.make(dir.path() / row.name);
        const CheckRun r = check({(dir.path() / row.name).string()});
        EXPECT_EQ(r.code, 1);
        // The message goes into the expected JSON unescaped, which holds as long as no row's text
        // has a quote or backslash.
        EXPECT_EQ(r.out, std::string("{\"ok\": false, \"message\": \"") + row.message + "\"}\n");
    }
}

TEST(SoundCheck, PlaysTheFileOnTheDummyOutput) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    testing::TempDir dir;
    const fs::path p = dir.path() / "check.wav";
    testing::write_wav(p, 44100, 1, 1.0);
    const CheckRun r = check({p.string(), "ignored.wav"});
    EXPECT_EQ(r.code, 0) << r.out;
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    // rfind() from position 0 can match only at the start, making this a prefix test; the latency
    // differs from run to run and is checked by range below.
    EXPECT_EQ(r.out.rfind("{\"ok\": true, \"seconds\": 1.0, \"latency_ms\": ", 0), 0u) << r.out;
    const Json j = parse_json(r.out);
    ASSERT_TRUE(j["latency_ms"].is_number_float()) << r.out;
    EXPECT_GE(j["latency_ms"].get<double>(), 0.0);
    EXPECT_LT(j["latency_ms"].get<double>(), 1000.0);
}

TEST(SoundCheck, NoOutputIsReportedWithTheEnginesFailure) {
    testing::TempDir dir;
    const fs::path p = dir.path() / "check.wav";
    testing::write_wav(p, 8000, 1, 0.1);
    // In a fresh child process (SDL's audio may already be set up in this one), so the audio
    // driver can be one that does not exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_EXIT matches its pattern against the child's standard error, so dup2(2, 1) sends the
    // JSON there. The threadsafe style runs the test afresh in the child, which therefore makes a
    // folder of its own.
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
            dup2(2, 1);
            const int code = sound_check_main({p.string()});
            // std::exit runs no destructor: the child's own folder goes here.
            std::error_code ec;
            fs::remove_all(dir.path(), ec);
            std::exit(code);
        },
        ::testing::ExitedWithCode(1), "\\{\"ok\": false, \"message\": \"no audio output: SDLError: .+\"\\}");
}

}  // namespace
}  // namespace ostrel::sounds
