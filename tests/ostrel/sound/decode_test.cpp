/*
 * Checks how decode() turns a WAV or MP3 file into a Clip or refuses it with a SoundError, and how
 * norm_key() folds a name. The tests write their input into a TempDir with the fixtures. Refusals
 * pass through refusal(), which turns the exception into text that a table can hold. For accepted
 * files the length is compared, and where the sound itself matters measure() reads level and pitch
 * back from the samples, so a clip of the right length but the wrong sound still fails.
 */
#include <cmath>
#include <functional>

#include "ostrel/sound/sounds.hpp"
#include "sound_fixtures.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"

namespace ostrel::sounds {
namespace {

namespace fs = std::filesystem;
using ostrel::testing::TempDir;
using ostrel::testing::write_file;

// Gives the SoundError's text, or a marker that equals none of the expected messages, so a file
// that decodes by mistake fails the comparison. An exception of another type isn't caught here and
// fails the calling test.
std::string refusal(const fs::path& p) {
    try {
        decode(p);
    } catch (const SoundError& e) {
        return e.what();
    }
    return "(decoded)";
}

constexpr const char* UNPLAYABLE = "This file can't be played (damaged, or not really WAV/MP3).";

TEST(Decode, RefusesInOrderWithTheStreamersMessages) {
    TempDir dir;
    const fs::path d = dir.path();
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // null: nothing is made
        std::string message;
    };
    auto wav = [](const fs::path& p) { testing::write_wav(p, 8000, 1, 0.1); };
    // A run of 'x' has no header a decoder could recognise, so such a file can pass the size check
    // and still not decode.
    auto bytes = [](std::size_t n) { return [n](const fs::path& p) { write_file(p, std::string(n, 'x')); }; };
    auto seconds = [](double s) { return [s](const fs::path& p) { testing::write_wav(p, 8000, 1, s); }; };
    // The size limit is 20 * 1024 * 1024 = 20971520 bytes, and big.wav is one byte over it. For
    // length, the message shows rounded seconds but the check uses the real ones: 30.4 s is
    // refused although its message says 30 s.
    const std::vector<Case> cases = {
        {"sound.ogg", wav, "Use a .wav or .mp3 file."},
        {"noext", wav, "Use a .wav or .mp3 file."},
        {".wav", wav, "Use a .wav or .mp3 file."},
        {"gone.ogg", nullptr, "Use a .wav or .mp3 file."},  // the extension comes before existence
        {"gone.wav", nullptr, "The sound file is missing."},
        {"folder.wav", [](const fs::path& p) { fs::create_directory(p); },
         "This is a folder, not a sound file."},
        {"fifo.wav", [](const fs::path& p) { testing::make_fifo(p); }, "This is a pipe, not a sound file."},
        {"zero.mp3", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "This is a device, not a sound file."},
        {"big.wav", bytes(20971521), "The file is larger than 20 MB."},
        {"limit.wav", bytes(20971520), UNPLAYABLE},  // exactly the limit passes the size check
        {"zero.wav", bytes(0), UNPLAYABLE},
        {"text.wav", bytes(5000), UNPLAYABLE},
        {"text.mp3", [](const fs::path& p) { write_file(p, std::string(3000, '\0') + "not a sound"); },
         UNPLAYABLE},
        {"empty.wav", [](const fs::path& p) { testing::write_sound(p, 44100, 2, {}); },
         "This sound is empty."},
        {"long304.wav", seconds(30.4), "The sound is 30 s long; use one of at most 30 s."},
        {"long305.wav", seconds(30.5), "The sound is 30 s long; use one of at most 30 s."},  // half to even
        {"long315.wav", seconds(31.5), "The sound is 32 s long; use one of at most 30 s."},
        {"long456.mp3", [](const fs::path& p) { testing::write_wav(p, 48000, 1, 45.6); },
         "The sound is 46 s long; use one of at most 30 s."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = d / c.name;
        // An empty std::function tests false, so the gone.* rows run with no file in place.
        if (c.make) c.make(p);
        EXPECT_EQ(refusal(p), c.message);
    }
}

TEST(Decode, AcceptsExactlyThirtySecondsAndExtensionsInAnyCase) {
    TempDir dir;
    struct Case {
        const char* name;
        int rate;
        int channels;
        double seconds;
    };
    for (const Case c : {Case{"THIRTY.WAV", 8000, 1, 30.0}, Case{"full.b.mp3", 48000, 2, 30.0},
                         Case{"x.Wav", 22050, 2, 0.5}}) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.path() / c.name;
        testing::write_wav(p, c.rate, c.channels,
                           c.seconds);  // WAV content under an .mp3 name is still decoded
        const Clip clip = decode(p);
        EXPECT_DOUBLE_EQ(clip.seconds, c.seconds);
        // This counts values, not frames: x.Wav lasts 0.5 s, so 0.5 * 48000 = 24000 frames and
        // 48000 values, whatever the source's rate or channel count.
        EXPECT_EQ(clip.samples->size(), static_cast<std::size_t>(std::llround(c.seconds * RATE)) * 2);
    }
}

// Amplitude and frequency of the left channel over the middle of a clip, to see that resampling
// kept the sound (not only its length).
struct Tone {
    double peak = 0;
    double hz = 0;
};
// Looks only at the middle half, away from the ends, where a resampler or an MP3 encoder may leave
// fades or padding. Needs a clip of at least two frames: with fewer, the range is empty and the
// frequency becomes 0 / 0.
Tone measure(const Clip& clip) {
    const auto& s = *clip.samples;
    const std::size_t frames = s.size() / 2;
    const std::size_t begin = frames / 4;
    const std::size_t end = frames * 3 / 4;
    Tone t;
    int crossings = 0;
    for (std::size_t i = begin; i < end; ++i) {
        t.peak = std::max(t.peak, std::abs(static_cast<double>(s[i * 2])));
        if (i > begin && (s[(i - 1) * 2] < 0) != (s[i * 2] < 0)) ++crossings;
    }
    // A sine crosses zero twice per cycle: a 2 s clip has 96000 frames, the middle 48000 last 1 s,
    // and 2000 crossings give 1000 Hz.
    t.hz = crossings / 2.0 / (static_cast<double>(end - begin) / RATE);
    return t;
}

TEST(Decode, WavAndMp3BecomeStereoAt48kHzWithTheirLength) {
    TempDir dir;
    struct Case {
        const char* name;
        int rate;
        int channels;
        bool mp3;
    };
    const std::vector<Case> cases = {
        {"mono8k.wav", 8000, 1, false},   {"stereo44k.wav", 44100, 2, false},
        {"mono44k.wav", 44100, 1, false}, {"stereo48k.wav", 48000, 2, false},
        {"mono8k.mp3", 8000, 1, true},    {"stereo44k.mp3", 44100, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.path() / c.name;
        const auto source = testing::sine(c.rate, c.channels, 2 * c.rate, 1000.0, 0.5);
        if (c.mp3) {
            // The skip leaves the whole test, not only this row; the WAV rows stand first in the
            // table and have been checked by then.
            if (!testing::write_sound(p, c.rate, c.channels, source,
                                      SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III))
                GTEST_SKIP() << "this libsndfile cannot write MP3";
        } else {
            ASSERT_TRUE(testing::write_sound(p, c.rate, c.channels, source));
        }
        const Clip clip = decode(p);
        const auto frames = static_cast<long>(clip.samples->size() / 2);
        ASSERT_EQ(clip.samples->size() % 2, 0u);
        EXPECT_DOUBLE_EQ(clip.seconds, static_cast<double>(frames) / RATE);
        // An MP3 may gain or lose up to one frame (1152 samples at its own rate).
        const long tolerance = c.mp3 ? 1152L * RATE / c.rate : 0;
        // For 8 kHz the tolerance is 1152 * 48000 / 8000 = 6912 frames, for 44.1 kHz it is 1253;
        // WAV gets none.
        EXPECT_LE(std::labs(frames - 96000), tolerance) << frames;
        const Tone tone = measure(clip);
        EXPECT_NEAR(tone.peak, 0.5 * 32767, 0.03 * 32767);
        EXPECT_NEAR(tone.hz, 1000.0, 2.0);
        const int spread = c.mp3 ? 4 : 0;  // joint stereo may round the two channels apart
        for (std::size_t i = 0; i < clip.samples->size(); i += 2)
            ASSERT_NEAR((*clip.samples)[i], (*clip.samples)[i + 1], spread)
                << "frame " << i / 2;  // both alike
        if (c.rate == RATE && !c.mp3) {
            EXPECT_EQ(*clip.samples, source);  // no conversion: the same values
        }
    }
}

TEST(Decode, ResamplingKeepsHighTonesAndSilenceClean) {
    // A tone near the top of the 44.1 kHz band keeps its level; silence stays exact zero.
    TempDir dir;
    const fs::path hi = dir.path() / "hi.wav";
    ASSERT_TRUE(testing::write_sound(hi, 44100, 1, testing::sine(44100, 1, 44100, 15000.0, 0.5)));
    // 15 kHz lies below the source's upper limit of 22.05 kHz, but a poor resampling filter would
    // already weaken it, and the peak would miss 16383.5 by more than 1638.
    EXPECT_NEAR(measure(decode(hi)).peak, 0.5 * 32767, 0.05 * 32767);

    const fs::path quiet = dir.path() / "quiet.wav";
    ASSERT_TRUE(testing::write_sound(quiet, 11025, 2, std::vector<std::int16_t>(11025 * 2, 0)));
    const Clip clip = decode(quiet);
    EXPECT_EQ(clip.samples->size(), 96000u);  // 48,000 frames
    for (auto v : *clip.samples) ASSERT_EQ(v, 0);
}

TEST(NormKey, TrimsUnicodeSpaceAndLowerCases) {
    // The result can have more code points than the input: İ becomes i plus a combining dot.
    // Spaces alone leave an empty key.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Rose \t", "rose"},
        {"GG", "gg"},
        {"", ""},
        {"   ", ""},
        {"\u3000Ärger\u00a0", "ärger"},  // ideographic and no-break spaces, non-ASCII capitals
        {"\u039f\u0394\u039f\u03a3",
         "\u03bf\u03b4\u03bf\u03c2"},  // capital sigma at a word's end becomes final sigma
        {"İ", "i\u0307"},
        {"__victory__", "__victory__"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(norm_key(in), out) << in;
}

}  // namespace
}  // namespace ostrel::sounds
