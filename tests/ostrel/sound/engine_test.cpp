/*
 * Tests how the Engine mixes playing clips into 16-bit stereo, limits its voices, picks and opens
 * its output, and reports failure. The EngineTest and EngineDevice tests use a ManualAudioBackend:
 * play() adds a voice, and sound moves only when frames are pulled, so the mix can be compared
 * value by value. The id from play() leads to first_pull(), which tells whether and when that
 * voice reached the device; an id of 0 means nothing was played. The EngineSdl tests go through
 * the real SDL and ALSA libraries instead.
 */
#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "alloc_hooks.hpp"
#include "ostrel/sound/device.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/log.hpp"
#include "sound_fixtures.hpp"
#include "temp_root.hpp"

namespace ostrel::sounds {
namespace {

using ostrel::testing::clip_of;
using Values = std::vector<std::int16_t>;

// A clip whose every value is `v` (frames stereo frames).
Clip constant(std::int16_t v, int frames = 100) {
    return clip_of(Values(static_cast<std::size_t>(frames) * 2, v));
}

// The engine opens its output through the same backend object the test inspects, so backend must
// be declared before engine, whose initializer uses it. GoogleTest builds a new fixture for each
// test, which is why a test can expect its first id to be 1.
class EngineTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualAudioBackend> backend = std::make_shared<ManualAudioBackend>();
    Engine engine{"", 10, backend};
    Values pull(int frames) { return backend->pull(frames); }
};

TEST_F(EngineTest, ZeroOrNegativeGainPlaysNothingAndOpensNothing) {
    EXPECT_EQ(engine.play("rose", constant(5), 0.0), 0);
    EXPECT_EQ(engine.play("rose", constant(5), -1.0), 0);
    // NaN compares false with everything, so a check of gain <= 0 alone would let it through.
    EXPECT_EQ(engine.play("rose", constant(5), std::nan("")), 0);
    // The output is opened by the first sound that is really played, not by the constructor or a
    // refused play.
    EXPECT_EQ(backend->opened(), 0);
    EXPECT_EQ(engine.play("rose", constant(5), 0.5), 1);  // ids were not used up
    EXPECT_EQ(backend->opened(), 1);
    const auto p = backend->last_params();
    EXPECT_EQ(p.rate, 48000);
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.buffer_ms, 10);
    EXPECT_FALSE(p.device_id.has_value());
    EXPECT_EQ(p.app_name, "Velmora");
}

TEST_F(EngineTest, MixesWithGainTruncatesAndClamps) {
    struct Case {
        const char* what;
        std::vector<std::pair<Values, double>> voices;
        Values expected;
    };
    // Worked out: -3 * 0.5 = -1.5 becomes -1; 30000 + 10000 = 40000 is held at 32767; 1000 * 0.5 -
    // 400 * 0.25 = 400, and once the shorter second clip is over, 500 remains. A gain of 2.5 acts
    // like 1.0.
    const std::vector<Case> cases = {
        {"gain over 1.0 passes one voice through unchanged",
         {{{1, -2, 32767, -32768}, 2.5}},
         {1, -2, 32767, -32768, 0, 0}},
        {"gain 0.5 truncates toward zero", {{{-3, 3, -1, 1}, 0.5}}, {-1, 1, 0, 0, 0, 0}},
        {"sums clamp high and low",
         {{{30000, -30000}, 1.0}, {{10000, -10000}, 1.0}},
         {32767, -32768, 0, 0, 0, 0}},
        {"voices of different gains add",
         {{{1000, 1000, 1000, 1000}, 0.5}, {{-400, 400}, 0.25}},
         {400, 600, 500, 500, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine.stop_all();
        for (const auto& [values, gain] : c.voices) ASSERT_GT(engine.play("k", clip_of(values), gain), 0);
        EXPECT_EQ(pull(3), c.expected);
    }
}

TEST_F(EngineTest, VoiceLimitsDropTheOldest) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;  // played in order, ids 1, 2, ...
        std::vector<int> dropped;       // ids that never reach the device
    };
    // At most three voices share a key and eight play in all. In the last row the roses have ids
    // 2, 4, 6 and 9: dropping 2 for the key limit already makes room for the ninth voice, so id 1
    // stays.
    const std::vector<Case> cases = {
        {"a fourth rose drops the oldest rose", {"rose", "gg", "rose", "rose", "rose"}, {1}},
        {"a ninth voice drops the oldest voice", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, {1}},
        {"a rose among eight drops only the oldest rose",
         {"a", "rose", "b", "rose", "c", "rose", "d", "e", "rose"},
         {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fresh = std::make_shared<ManualAudioBackend>();
        Engine e("", 10, fresh);
        for (const auto& k : c.keys) e.play(k, constant(1), 0.1);
        EXPECT_LE(e.playing(), MAX_VOICES);
        // One pull marks the voices still playing; a voice dropped before it never gets a time,
        // which is how the loop below tells them apart.
        fresh->pull(10);
        for (int id = 1; id <= static_cast<int>(c.keys.size()); ++id) {
            const bool dropped = std::find(c.dropped.begin(), c.dropped.end(), id) != c.dropped.end();
            EXPECT_EQ(e.first_pull(id).has_value(), !dropped) << "id " << id;
        }
    }
}

TEST_F(EngineTest, ClipEndsAcrossBuffersAndLeaves) {
    // 500 frames with no value repeated, so a wrong offset at the buffer boundary would show. The
    // first pull takes 480 frames (960 values), the second the last 20 frames and then 460 of
    // silence.
    Values values(1000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int16_t>(i + 1);
    ASSERT_EQ(engine.play("k", clip_of(values), 1.0), 1);
    const Values first = pull(480);
    EXPECT_EQ(first, Values(values.begin(), values.begin() + 960));
    EXPECT_EQ(engine.playing(), 1);
    const Values second = pull(480);
    Values expected(values.begin() + 960, values.end());
    expected.resize(960, 0);
    EXPECT_EQ(second, expected);
    EXPECT_EQ(engine.playing(), 0);
    EXPECT_EQ(pull(480), Values(960, 0));
}

TEST_F(EngineTest, FirstPullIsRecordedOnlyForPulledVoicesAndStopAllSilences) {
    const int a = engine.play("a", constant(100), 1.0);
    EXPECT_FALSE(engine.first_pull(a));
    const double before = perf_counter();
    pull(10);
    ASSERT_TRUE(engine.first_pull(a));
    EXPECT_GE(*engine.first_pull(a), before);
    EXPECT_LE(*engine.first_pull(a), perf_counter());

    const int b = engine.play("b", constant(100), 1.0);
    engine.stop_all();
    EXPECT_EQ(engine.playing(), 0);
    EXPECT_EQ(pull(10), Values(20, 0));
    EXPECT_FALSE(engine.first_pull(b));  // stopped before any pull
    EXPECT_TRUE(engine.first_pull(a));   // kept
}

// The device's thread allocates nothing, and what it keeps of a play ends with the play but for
// the last few (a caller may ask when a short sound is already over).
TEST_F(EngineTest, PullsAllocateNothingAndForgetPlaysLongOver) {
    Values out(2000);
    Values expected(2000, 0);
    std::fill_n(expected.begin(), 1200, 10);  // 7 * 0.5 + 7 * 1.0, cut toward zero
    int first = 0;
    int last = 0;
    for (int i = 0; i < 200; ++i) {
        const int a = engine.play("a", constant(7, 600), 0.5);
        last = engine.play("b", constant(7, 600), 1.0);
        if (!first) first = a;
        // Counting covers the pull alone, since play() and the test's own vectors may allocate.
        testing::alloc_hooks::counting = true;
        testing::alloc_hooks::count = 0;
        // Called on the engine directly with a buffer made beforehand, because the pull() helper
        // returns a new vector.
        engine.pull(out.data(), 1000);
        testing::alloc_hooks::counting = false;
        ASSERT_EQ(testing::alloc_hooks::count, 0u) << "pull " << i;
        ASSERT_EQ(out, expected) << "pull " << i;
        ASSERT_EQ(engine.playing(), 0);
    }
    EXPECT_TRUE(engine.first_pull(last));
    // After 400 plays the first one's time is gone, while the last can still be asked for although
    // its sound is over.
    EXPECT_FALSE(engine.first_pull(first));
}

TEST_F(EngineTest, FailedOutputStaysFailedAndIsLoggedOnce) {
    log::Capture cap;
    backend->fail_open("no device here");
    EXPECT_EQ(engine.play("a", constant(1), 1.0), 0);
    EXPECT_EQ(engine.failed(), "AudioDeviceError: no device here");
    EXPECT_TRUE(cap.contains(log::Level::WARNING,
                             "Gift sounds are off until the app restarts: no sound output could be opened (no "
                             "device here). Check that speakers or a headset are connected."));
    backend->fail_open("");  // the device would open now, but this engine does not try again
    EXPECT_EQ(engine.play("a", constant(1), 1.0), 0);
    EXPECT_FALSE(engine.ensure());
    // Closing doesn't clear the failure, so the next play returns 0 too, without opening the
    // device or logging again.
    engine.close();
    EXPECT_EQ(engine.play("a", constant(1), 1.0), 0);
    EXPECT_EQ(backend->opened(), 0);
    EXPECT_EQ(cap.messages(log::Level::WARNING).size(), 1u);
    // A fresh engine tries afresh.
    Engine fresh("", 10, backend);
    EXPECT_GT(fresh.play("a", constant(1), 1.0), 0);
}

TEST_F(EngineTest, CloseReleasesTheDeviceAndTheNextSoundReopensIt) {
    EXPECT_EQ(engine.play("a", constant(1), 1.0), 1);
    engine.close();
    EXPECT_EQ(backend->open_now(), 0);
    EXPECT_EQ(engine.playing(), 0);
    EXPECT_EQ(engine.play("a", constant(1), 1.0), 2);  // ids keep counting
    EXPECT_EQ(backend->opened(), 2);
    EXPECT_EQ(backend->open_now(), 1);
    engine.retire();  // a replaced engine never opens again
    EXPECT_EQ(engine.play("a", constant(1), 1.0), 0);
    EXPECT_EQ(backend->open_now(), 0);
    EXPECT_EQ(engine.failed(), "");
}

// The streamer reads what is off and the system's reason, never the library's class name.
TEST(EngineOffText, PlainWordsWithTheSystemsReason) {
    const std::string tail = "). Check that speakers or a headset are connected.";
    const std::string head = "Gift sounds are off until the app restarts: no sound output could be opened (";
    // One leading name ending in Error is taken off with its colon and space; what follows stays
    // whole, and a leading ALSA: counts as part of the reason. No failure gives no text.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"SDLError: ALSA: Couldn't open audio device", head + "ALSA: Couldn't open audio device" + tail},
        {"AudioDeviceError: no device here", head + "no device here" + tail},
        {"Error: unknown error", head + "unknown error" + tail},
        {"ALSA: busy", head + "ALSA: busy" + tail},
    };
    for (const auto& [failed, text] : cases) EXPECT_EQ(sounds::output_off_text(failed), text) << failed;
}

TEST(EngineDevice, NamedDeviceIsChosenByExactNameElseTheDefaultWithAWarning) {
    auto backend = std::make_shared<ManualAudioBackend>();
    backend->set_devices({{"Speakers", "id-1"}, {"Headset", "id-2"}});
    {
        Engine e("Headset", 10, backend);
        ASSERT_TRUE(e.ensure());
        // The name is looked up in the device list, and the id found there, not the name, is
        // handed to the backend.
        EXPECT_EQ(backend->last_params().device_id, std::optional<std::string>("id-2"));
    }
    log::Capture cap;
    Engine e("headset", 10, backend);  // case counts
    ASSERT_TRUE(e.ensure());
    EXPECT_FALSE(backend->last_params().device_id.has_value());
    EXPECT_TRUE(
        cap.contains(log::Level::WARNING, "Sound output 'headset' not found; using the system's default output"));

    EXPECT_EQ(output_devices(backend), (std::vector<std::string>{"Speakers", "Headset"}));
    backend->fail_list("gone");
    EXPECT_TRUE(output_devices(backend).empty());
    // output_devices() answers a failed listing with an empty list, but an engine that needs the
    // list to find its named device fails with the backend's reason.
    Engine listless("Headset", 10, backend);
    EXPECT_FALSE(listless.ensure());
    EXPECT_EQ(listless.failed(), "AudioDeviceError: gone");
}

TEST(EngineDevice, PlaysAndPullsFromManyThreadsWithinTheLimits) {
    auto backend = std::make_shared<ManualAudioBackend>();
    Engine engine("", 10, backend);
    // Long enough to need five pulls of 480 frames, so plays and pulls meet voices that are partly
    // played.
    const Clip clip = constant(7, 2000);
    ASSERT_TRUE(engine.ensure());
    std::atomic<bool> stop{false};
    std::thread device([&] {
        while (!stop) backend->pull(480);
    });
    const std::vector<std::string> keys = {"k0", "k1", "k2", "k3"};
    std::vector<std::thread> players;
    for (int t = 0; t < 3; ++t)
        players.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Three threads walk the four keys at staggered positions, so they compete for
                // both the limit per key and the total.
                engine.play(keys[static_cast<std::size_t>((t + i) % 4)], clip, 0.3);
                EXPECT_LE(engine.playing(), MAX_VOICES);
                if (i % 500 == 0) engine.stop_all();
            }
        });
    // The players finish first and the device thread is stopped after them, so pulls go on for as
    // long as plays can come. The joins must also come before the engine and the atomic, which the
    // lambdas hold by reference, go out of scope.
    for (auto& p : players) p.join();
    stop = true;
    device.join();
    EXPECT_LE(engine.playing(), MAX_VOICES);
}

TEST(EngineSdl, DummyDriverPullsTheSound) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Engine engine;
    ASSERT_TRUE(engine.ensure()) << engine.failed();
    const int id = engine.play("check", constant(1000, 4800), 0.1);
    ASSERT_GT(id, 0);
    // SDL pulls on its own thread, so the test waits for the time to appear; ten seconds bound the
    // wait if it never does.
    const double deadline = perf_counter() + 10.0;
    while (!engine.first_pull(id) && perf_counter() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(engine.first_pull(id));
    engine.close();
    EXPECT_EQ(engine.playing(), 0);
}

// The sound libraries' own lines (ALSA's error handler, SDL's log) reach the log, each once, and
// nothing reaches standard error.
TEST(EngineSdl, LibraryMessagesGoToTheLogOnce) {
    route_library_messages();
    log::Capture cap;
    ::testing::internal::CaptureStderr();
    // Two rounds make four messages, of which two lines may remain: the repeats must be dropped.
    for (int i = 0; i < 2; ++i) {
        snd_pcm_t* pcm = nullptr;
        EXPECT_LT(snd_pcm_open(&pcm, "velmora_no_such_device", SND_PCM_STREAM_PLAYBACK, 0), 0);
        SDL_Log("velmora test line");
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    std::vector<std::string> lines;
    for (const auto& r : cap.records())
        if (r.name == "sound" && r.level == log::Level::INFO) lines.push_back(r.message());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Sound library: ALSA lib ")) << lines[0];
    EXPECT_NE(lines[0].find("velmora_no_such_device"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "Sound library: SDL: velmora test line");
}

}  // namespace
}  // namespace ostrel::sounds
