// The block narrator: file names and spoken text, the scripts, the engines (the fake powershell and
// espeak-ng on a test PATH), the cache, and playing on the manual audio device.

#include "ostrel/blocks/narrator.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "log_lines.hpp"
#include "ostrel/sound/device.hpp"
#include "ostrel/sound/sounds.hpp"
#include "temp_root.hpp"

namespace ostrel::blocks::narrator {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Used as the engines' search path, so the tests start the fake programs from the build folder and
// no installed speech engine. OSTREL_BINARY_DIR has to come from the build as a string literal.
const fs::path TTS_DIR = fs::path(OSTREL_BINARY_DIR) / "tests" / "fake_tts";

// File name and spoken text are cleaned differently. The name is lower-cased, each run of other
// characters becomes one underscore and the ends are trimmed; speech drops the characters but
// keeps spaces and case. In the accented row the two UTF-8 bytes and the space collapse into one
// underscore. Speech is cut at 40 characters, the name keeps all 60, and text with nothing usable
// becomes "block" in both.
TEST(NarratorTextTest, FileNamesAndSpokenText) {
    struct Case {
        std::string text;
        std::string file;
        std::string spoken;
    };
    const Case cases[] = {
        {"Diamond Ore", "diamond_ore.wav", "Diamond Ore"},
        {" Stone ", "stone.wav", " Stone "},
        {"!!!", "block.wav", "block"},
        {"Jack o'Lantern", "jack_o_lantern.wav", "Jack oLantern"},
        {"Caf\xC3\xA9 Block", "caf_block.wav", "Caf Block"},
        {std::string(60, 'a'), std::string(60, 'a') + ".wav", std::string(40, 'a')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wav_name(c.text), c.file) << c.text;
        EXPECT_EQ(spoken_text(c.text), c.spoken) << c.text;
    }
}

TEST(NarratorTextTest, Scripts) {
    // Inside a single-quoted PowerShell string only the quote needs escaping, by doubling it;
    // backslashes stay as they are.
    EXPECT_EQ(ps_quote("C:\\it's\\x.wav"), "'C:\\it''s\\x.wav'");
    // The path contains a quote so that the comparison also proves the script builder quotes it;
    // unquoted, it would end the string early.
    const std::string sapi = sapi_script("C:\\o'k.wav", "Stone");
    EXPECT_EQ(
        sapi,
        "Add-Type -AssemblyName System.Speech; $s = New-Object System.Speech.Synthesis.SpeechSynthesizer; "
        "try { "
        "$s.SelectVoiceByHints([System.Speech.Synthesis.VoiceGender]::Male) } catch {}; foreach ($v in "
        "$s.GetInstalledVoices()) { if ($v.Enabled -and $v.VoiceInfo.Name -like '*David*') { "
        "$s.SelectVoice($v.VoiceInfo.Name) } }; $s.Rate = 0; $s.SetOutputToWaveFile('C:\\o''k.wav'); "
        "$s.Speak('Stone'); Write-Output ('VOICE ' + $s.Voice.Name + ' ' + $s.Voice.Gender); $s.Dispose()");
    const std::string one = onecore_script("C:\\x.wav", "Stone");
    EXPECT_TRUE(one.starts_with("Add-Type -AssemblyName System.Runtime.WindowsRuntime; $m = "));
    // This script is checked in pieces, at the places where the text and the path are inserted, so
    // the parts in between may change without failing here.
    EXPECT_NE(one.find("$op = $s.SynthesizeTextToStreamAsync('Stone'); $t = $m.MakeGenericMethod("),
              std::string::npos);
    EXPECT_NE(
        one.find("$fs = [System.IO.File]::Create('C:\\x.wav'); $rs.CopyTo($fs); $fs.Close(); $rs.Close(); "
                 "Write-Output ('VOICE ' + $s.Voice.DisplayName + ' ' + $s.Voice.Gender)"),
        std::string::npos);
    EXPECT_TRUE(one.ends_with("$s.Voice.Gender)"));
}

// Connects the narrator to the fake speech programs, a temporary folder and a hand-driven sound
// device. The narrator's configuration is global, so it is set for each test and put back
// afterwards.
class NarratorTest : public testing::RootTest {
public:
    void SetUp() override {
        // First, because every path below is built on root().
        RootTest::SetUp();
        control = root() / "tts_control";
        ::setenv("FAKE_TTS_CONTROL", control.c_str(), 1);
        folder = root() / "state" / "blocks" / "narrator";
        board = std::make_shared<sounds::SoundBoard>(Json{{"_path", (root() / "config.json").string()}},
                                                     root() / "state", nullptr, backend);
        Config c;
        // Chosen explicitly, so the two Windows engines are exercised on whatever platform runs
        // the tests; the platform's own choice has a separate test.
        c.engines = windows_engines();
        c.path = TTS_DIR.string();
        c.timeout_s = 5.0;
        // Seconds a stream may go without being heard before the narrator reopens the output;
        // short, because the Playing test waits it out.
        c.heard_wait = 0.3;
        // A function rather than a board, so the narrator can be given a different or an empty
        // board through the configuration.
        c.board = [this] { return board; };
        c.ready_dir = root() / "narrator_voice";
        configure(c);
    }
    void TearDown() override {
        // The board function captures this fixture, so it must not stay in the global
        // configuration once the fixture is destroyed.
        configure(Config{});
        ::unsetenv("FAKE_TTS_CONTROL");
    }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk before the next program starts.
    void set_control(const std::string& text) { std::ofstream(control) << text; }

    // say() and the id its thread ends with; `pull` is called while waiting (the device's thread).
    int say_and_wait(const std::string& text, double volume, std::function<void()> pull = {}) {
        std::mutex mu;
        std::condition_variable cv;
        // Optional, because 0 is a real answer (nothing was played) and must differ from "not
        // ended yet".
        std::optional<int> result;
        say(text, volume, folder, [&](int pid) {
            std::lock_guard lock(mu);
            result = pid;
            cv.notify_all();
        });
        // If the callback has already run by now, result is set and the loop is skipped, so a
        // notification sent before the wait is not missed.
        std::unique_lock lock(mu);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!result) {
            // Waits in slices of at most 5 ms, so pull runs regularly even though nothing
            // notifies. A slice that times out is normal; only one that ends past the 30 s limit
            // fails the test.
            if (cv.wait_until(
                    lock, std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(5))) ==
                    std::cv_status::timeout &&
                std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "the narrator thread did not end";
                return -1;
            }
            if (pull && !result) {
                // Released while pulling, so the callback can take the mutex and deliver its
                // result in the meantime.
                lock.unlock();
                pull();
                lock.lock();
            }
        }
        return *result;
    }
    // The device takes sound whenever asked.
    std::function<void()> pulling() {
        return [this] { backend->pull(64); };
    }

    fs::path control;
    fs::path folder;
    // Shared by the board and the tests: sound moves only when a test calls pull(), which lets a
    // test play a stuck device.
    std::shared_ptr<sounds::ManualAudioBackend> backend = std::make_shared<sounds::ManualAudioBackend>();
    std::shared_ptr<sounds::SoundBoard> board;
    // take() hands over the lines so far and empties the list, so each check sees only what came
    // after the previous take().
    testing::LogLines app{"app", true};
};

// The engines are tried in order, classic first. A failure is logged only if no engine delivers,
// and then one warning carries the reasons of all of them. Each step uses a new block name, so a
// cached file cannot hide a failing engine.
TEST_F(NarratorTest, RenderingWithTheTwoEngines) {
    EXPECT_GT(say_and_wait("Stone", 80, pulling()), 0);
    EXPECT_GT(fs::file_size(folder / "stone.wav"), 1000u);
    EXPECT_EQ(app.take(), (Strings{"INFO Block narrator voice: Fake Male (classic speech)",
                                   "INFO Block narrator: \"Stone\" (volume 80 %)"}));
    EXPECT_GT(say_and_wait("Dirt", 80, pulling()), 0);
    EXPECT_EQ(app.take(), Strings{"INFO Block narrator: \"Dirt\" (volume 80 %)"})
        << "the voice line once per run";

    // The classic result is not accepted with this setting and the second engine supplies the
    // file.
    set_control("classic 500\nonecore 4000\n");
    fs::remove(folder / "stone.wav");
    // wav() directly: no narrator thread renders meanwhile.
    EXPECT_EQ(wav(config(), folder, "Sand")->filename().string(), "sand.wav");
    EXPECT_TRUE(app.take().empty()) << "the voice was logged already; the classic failure is not";

    set_control("classic 0 fail\nonecore 0 fail\n");
    // No pull is needed: without a file, playing is never reached.
    EXPECT_EQ(say_and_wait("Gravel", 80), 0);
    const auto lines = app.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "WARNING Block narrator: Windows text-to-speech made no sound for 'Gravel' (classic: classic "
              "voices are "
              "missing | Windows 10/11: onecore voices are missing)");
    EXPECT_FALSE(fs::exists(folder / "gravel.wav"));

    Config c = config();
    // Shortened so that the hanging program is given up quickly.
    c.timeout_s = 0.5;
    configure(c);
    set_control("classic 0 hang\nonecore 0 fail\n");
    EXPECT_EQ(say_and_wait("Lava", 80), 0);
    const auto hung = app.take();
    ASSERT_EQ(hung.size(), 1u);
    // A timeout counts as that engine's failure, and the next engine is still tried, as the second
    // reason in the line shows.
    EXPECT_NE(hung[0].find("(classic: timed out after 0.5 seconds | Windows 10/11: "), std::string::npos)
        << hung[0];
}

// Swaps only the engine list and keeps the search path, so the platform's engine is also found
// among the fake programs.
TEST_F(NarratorTest, ThisPlatformsEngine) {
    Config c = config();
    c.engines = platform_engines();
    configure(c);
    EXPECT_GT(say_and_wait("Stone", 80, pulling()), 0);
    EXPECT_TRUE(fs::exists(folder / "stone.wav"));
    const auto lines = app.take();
    ASSERT_FALSE(lines.empty());
    // Both forms are right: the voice line appears once per process, so it is missing when an
    // earlier test has already caused it.
    EXPECT_TRUE(lines[0].ends_with("(espeak-ng speech)") ||
                lines[0] == "INFO Block narrator: \"Stone\" (volume 80 %)")
        << lines[0];

    // A folder that does not exist, so the engine's program cannot be found. "Dirt" is not cached
    // yet, which forces the attempt.
    c.path = (root() / "empty").string();
    configure(c);
    EXPECT_EQ(say_and_wait("Dirt", 80), 0);
    EXPECT_EQ(app.take(), Strings{"WARNING Block narrator: Windows text-to-speech made no sound for 'Dirt' "
                                  "(espeak-ng: No such file or directory)"});
    EXPECT_FALSE(fs::exists(folder / "dirt.wav"));
}

// Failing engines serve as the detector here: whatever still plays while they are set to fail must
// have come from a file.
TEST_F(NarratorTest, TheCache) {
    set_control("classic 0 fail\nonecore 0 fail\n");  // any rendering fails from here
    fs::create_directories(folder);
    // A cached file has to be larger than 1000 bytes. This one is discarded, and since rendering
    // fails, nothing replaces it.
    std::ofstream(folder / "stone.wav", std::ios::binary) << std::string(1000, 'x');
    EXPECT_EQ(say_and_wait("Stone", 80), 0);
    EXPECT_FALSE(fs::exists(folder / "stone.wav")) << "exactly 1000 bytes is not enough";
    app.take();

    set_control("");
    ASSERT_GT(say_and_wait("Stone", 80, pulling()), 0);
    // Cuts a real rendering rather than writing filler, so the file keeps its header and can still
    // be played at the smallest accepted size.
    fs::resize_file(folder / "stone.wav", 1001);
    set_control("classic 0 fail\nonecore 0 fail\n");
    app.take();
    EXPECT_GT(say_and_wait("Stone", 80, pulling()), 0) << "1001 bytes are played without a program";
    EXPECT_EQ(app.take(), Strings{"INFO Block narrator: \"Stone\" (volume 80 %)"});

    // A ready-made file wins; the cache folder is not made.
    fs::remove_all(folder);
    fs::create_directories(root() / "narrator_voice");
    set_control("");
    // Renders into a scratch folder, because the ready-made folder has no file for this name yet,
    // and then stores the result under the name the narrator looks for.
    fs::copy_file(*wav(config(), root() / "scratch", "Dirt"), root() / "narrator_voice" / "dirt.wav");
    set_control("classic 0 fail\nonecore 0 fail\n");
    EXPECT_GT(say_and_wait("Dirt", 80, pulling()), 0);
    EXPECT_FALSE(fs::exists(folder));

    // Two calls at once for a new name: one rendering, both play.
    set_control("");
    app.take();
    // -1 means not ended; atomic because each callback runs on a narrator thread while this one
    // polls.
    std::atomic<int> a{-1}, b{-1};
    say("Gold Ore", 80, folder, [&](int pid) { a = pid; });
    say("Gold Ore", 80, folder, [&](int pid) { b = pid; });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((a < 0 || b < 0) && std::chrono::steady_clock::now() < end) {
        // This thread acts as the device for both calls; without the pulls neither would be heard.
        backend->pull(64);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(a.load(), 0);
    EXPECT_GT(b.load(), 0);
}

// Covers what happens after a file exists: volume, a device that takes no sound, a broken file and
// a missing board. An id above 0 means played, 0 means not.
TEST_F(NarratorTest, Playing) {
    ASSERT_GT(say_and_wait("Stone", 80, pulling()), 0);  // the file exists from here
    app.take();

    EXPECT_GT(say_and_wait("Stone", 150, pulling()), 0);
    EXPECT_EQ(app.take(), Strings{"INFO Block narrator: \"Stone\" (volume 150 %)"});
    // 62.5 is logged as 62, so the half is not rounded up.
    EXPECT_GT(say_and_wait("Stone", 62.5, pulling()), 0);
    EXPECT_EQ(app.take(), Strings{"INFO Block narrator: \"Stone\" (volume 62 %)"});
    // Volume 0 ends with id 0 and no log line, because silence was asked for and is no failure.
    EXPECT_EQ(say_and_wait("Stone", 0), 0);
    EXPECT_TRUE(app.take().empty());
    EXPECT_EQ(say_and_wait("New Block", 0), 0);
    EXPECT_TRUE(fs::exists(folder / "new_block.wav")) << "the file is made at volume 0 too";
    app.take();

    // Not heard first, heard after the reopen.
    const int before = backend->opened();
    // The device takes sound only from the stream the reopen opened.
    const int second = say_and_wait("Stone", 80, [&] {
        // opened() rises when the output is reopened. Until then nothing is pulled, so the first
        // attempt runs out its 0.3 s unheard and the second one is heard.
        if (backend->opened() > before) backend->pull(64);
    });
    EXPECT_GT(second, 0);
    EXPECT_EQ(app.take(), (Strings{"WARNING Block narrator: the sound output did not play \"Stone\"; "
                                   "reopening it and saying it again",
                                   "INFO Block narrator: \"Stone\" (volume 80 %)"}));

    // Neither heard.
    EXPECT_EQ(say_and_wait("Stone", 80), 0);
    EXPECT_EQ(app.take(),
              (Strings{"WARNING Block narrator: the sound output did not play \"Stone\"; reopening it and "
                       "saying it again",
                       "WARNING Block narrator: the sound output still plays nothing (device stuck)",
                       "WARNING Block narrator: no sound output (device not available)"}));

    // A cached file that is not a sound.
    std::ofstream(folder / "broken.wav", std::ios::binary) << std::string(2000, 'x');
    // 2000 bytes pass the size test, so the file counts as cached and fails only when it is opened
    // as a sound. It is left in place.
    EXPECT_EQ(say_and_wait("Broken", 80), 0);
    const auto broken = app.take();
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_TRUE(broken[0].starts_with("WARNING Block narrator failed: ")) << broken[0];
    EXPECT_TRUE(fs::exists(folder / "broken.wav"));

    // No sound board.
    Config c = config();
    // The board function may return null; the narrator has to report that and end with 0.
    c.board = [] { return std::shared_ptr<sounds::SoundBoard>(); };
    configure(c);
    EXPECT_EQ(say_and_wait("Stone", 80), 0);
    EXPECT_EQ(app.take(), Strings{"WARNING Block narrator: the sound output is not ready"});
}

// Rendering and its errors belong to the narrator's thread. The caller gets control back at once,
// and the callback still comes when everything fails.
TEST_F(NarratorTest, SayReturnsAtOnceAndNeverThrows) {
    set_control("classic 0 hang\nonecore 0 hang\n");
    Config c = config();
    c.timeout_s = 0.3;
    configure(c);
    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<int> done{-1};
    EXPECT_NO_THROW(say("Stone", 80, folder, [&](int pid) { done = pid; }));
    // Less than a single 0.3 s timeout, so a say() that waited for the hanging program would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (done < 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // 0 rather than -1: the callback did arrive after the engines timed out.
    EXPECT_EQ(done.load(), 0);

    // An unwritable cache folder: a file stands where the folder would be.
    set_control("");
    fs::remove_all(folder);
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "x";
    EXPECT_EQ(say_and_wait("Dirt", 80), 0);
    const auto lines = app.take();
    ASSERT_FALSE(lines.empty());
    // Only the last line is checked, since others may come before it.
    EXPECT_TRUE(lines.back().starts_with("WARNING Block narrator failed: ")) << lines.back();
}

}  // namespace
}  // namespace ostrel::blocks::narrator
