#pragma once

// Small sound files for the sound board's tests, written with libsndfile.

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ostrel/sound/sounds.hpp"

namespace ostrel::testing {

// A sine of `hz` (each channel the same) at amplitude `amp` of full scale.
inline std::vector<std::int16_t> sine(int rate, int channels, std::int64_t frames, double hz = 440.0,
                                      double amp = 0.5) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<std::int16_t>(std::lround(amp * 32767.0 * std::sin(2.0 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c) out[static_cast<std::size_t>(i * channels + c)] = v;
    }
    return out;
}

// Writes 16-bit samples to `path` in `format` (SF_FORMAT_WAV | SF_FORMAT_PCM_16 by default).
// Returns false when libsndfile cannot write that format here.
inline bool write_sound(const std::filesystem::path& path, int rate, int channels,
                        const std::vector<std::int16_t>& samples,
                        int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info)) return false;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    bool ok;
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        // libsndfile 1.2.0 garbles 16-bit stereo handed to its MP3 encoder; floats encode cleanly.
        std::vector<float> f32(samples.begin(), samples.end());
        for (float& v : f32) v /= 32768.0f;
        ok = sf_writef_float(f, f32.data(), frames) == frames;
    } else {
        ok = sf_writef_short(f, samples.data(), frames) == frames;
    }
    sf_close(f);
    return ok;
}

inline void write_wav(const std::filesystem::path& path, int rate, int channels, double seconds) {
    const auto frames = static_cast<std::int64_t>(std::llround(seconds * rate));
    if (!write_sound(path, rate, channels, sine(rate, channels, frames)))
        throw std::runtime_error("cannot write " + path.string());
}

inline bool write_mp3(const std::filesystem::path& path, int rate, int channels, double seconds) {
    const auto frames = static_cast<std::int64_t>(std::llround(seconds * rate));
    return write_sound(path, rate, channels, sine(rate, channels, frames),
                       SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
}

// A clip made directly from 16-bit stereo values.
inline sounds::Clip clip_of(std::vector<std::int16_t> values) {
    const double seconds = static_cast<double>(values.size() / 2) / sounds::RATE;
    return sounds::Clip{std::make_shared<const std::vector<std::int16_t>>(std::move(values)), seconds};
}

}  // namespace ostrel::testing
