/*
 * Turns sound files into 48-style fixed-rate 16-bit stereo clips, mixes them for the playback
 * device, and keeps the per-gift settings and stored files that decide what plays. decode()
 * checks, reads and resamples a file into a Clip; SoundBoard caches clips by stored file name and
 * hands them with a gain to Engine::play(), which queues a voice that pull() mixes on the device's
 * thread. An engine opens its device at the first need and does not try again after a failure or
 * after retire(), so a change of device means a new engine. Settings, caches, the engine pointer
 * and the voices each have a mutex of their own, and slow work such as decoding runs outside the
 * locks that playback needs. Setting changes stay in memory until save(), and cleanup() deletes a
 * stored file only when neither memory nor the last saved section names it.
 */
#include "ostrel/sound/sounds.hpp"

#include <openssl/evp.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <system_error>
#include <thread>

#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"
#include "ostrel/util/errors.hpp"

namespace fs = std::filesystem;

namespace ostrel::sounds {

namespace {

const log::Logger log("sounds");

// The limit is widened before the multiplication, so a large MAX_FILE_MB cannot overflow int.
constexpr std::uintmax_t MAX_FILE_BYTES = static_cast<std::uintmax_t>(MAX_FILE_MB) * 1048576u;

// ---------------------------------------------------------------------------------------------
// Unicode text

std::vector<std::int32_t> code_points(std::string_view s) {
    std::vector<std::int32_t> out;
    // utf8_next moves i past what it has read, so the loop has no step of its own.
    for (std::size_t i = 0; i < s.size();) out.push_back(utf8_next(s, i));
    return out;
}

// Every run of characters other than word characters, dots and hyphens becomes one underscore;
// at most 40 characters are kept; "sound" when nothing is left.
std::string safe_stem(std::string_view stem) {
    // Works on code points, not bytes, so the cut at 40 cannot split a character. For example "my
    // song!!" becomes "my_song_": the two spaces give one underscore and the two exclamation marks
    // another.
    std::vector<std::int32_t> kept;
    bool in_run = false;
    for (const std::int32_t c : code_points(stem)) {
        if (py_isword(c) || c == '.' || c == '-') {  // letters and numbers of any script, "_"
            kept.push_back(c);
            // An underscore that was already in the name counts as a word character and ends the
            // run, so "a_ b" gives "a__b".
            in_run = false;
        } else if (!in_run) {
            kept.push_back('_');
            in_run = true;
        }
    }
    if (kept.size() > 40) kept.resize(40);
    std::string out;
    for (const std::int32_t c : kept) utf8_append(out, c);
    return out.empty() ? "sound" : out;
}

// The text with every byte that is not valid UTF-8 replaced by U+FFFD (file names from disk).
std::string valid_utf8(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) utf8_append(out, utf8_next(s, i));
    return out;
}

// Changes ASCII letters only and does not depend on the locale, which is enough for comparing
// extensions.
std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A file name's extension: from its last dot on; none without a dot or when the only dot leads.
std::string extension_of(const std::string& name) {
    const auto dot = name.rfind('.');
    // Examples: "a.b.wav" gives ".wav", while "wav" and ".wav" give an empty string. The dot is
    // part of the result, so a caller can cut the stem off by the result's length.
    if (dot == std::string::npos) return "";
    if (dot == 0 && name.find('.', 1) == std::string::npos) return "";
    return name.substr(dot);
}

bool is_sound_ext(const std::string& ext) {
    const std::string low = ascii_lower(ext);
    return std::find(EXTS.begin(), EXTS.end(), low) != EXTS.end();
}

// ---------------------------------------------------------------------------------------------
// Decoding and resampling

struct DecodeFailed {};

// Interleaved stereo float samples, scaled to the 16-bit range / 32768.
struct Pcm {
    // Two values per frame, left then right, so the number of kept frames is stereo.size() / 2.
    // That can be less than `frames`.
    std::vector<float> stereo;
    std::int64_t frames = 0;  // every frame of the file, also those beyond what `stereo` keeps
    int rate = 0;
};

// Adds one frame of `ch` channels to `out` as stereo. More than two channels fold down the way
// WAV orders them (front, centre, LFE, back, side).
void push_stereo(std::vector<float>& out, const float* f, int ch) {
    if (ch == 1) {
        // Mono goes to both sides at full level.
        out.push_back(f[0]);
        out.push_back(f[0]);
        return;
    }
    float l = f[0];
    float r = f[1];
    // 1/sqrt(2), so a channel shared by both sides keeps its power: a centre sample of 1.0 adds
    // about 0.707 to each side. The sums may pass 1.0; the conversion to 16 bits clamps them
    // later.
    constexpr float k = 0.70710678f;
    if (ch >= 3) {
        l += k * f[2];
        r += k * f[2];
    }
    // Index 3, the LFE channel of this order, is left out of the mix.
    if (ch >= 6) {
        l += k * f[4];
        r += k * f[5];
    }
    if (ch >= 8) {
        l += k * f[6];
        r += k * f[7];
    }
    out.push_back(l);
    out.push_back(r);
}

// Reads through libsndfile in chunks and folds each frame to stereo at once, so memory grows with
// two channels whatever the file has. Throws DecodeFailed, which decode() turns into the text for
// the user.
Pcm read_pcm(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw DecodeFailed{};
    // Closes the file on each way out, including the throws below and a failed allocation, so it
    // has to stand before them.
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{file};
    if (info.channels < 1 || info.samplerate < 1) throw DecodeFailed{};

    Pcm pcm;
    pcm.rate = info.samplerate;
    const int ch = info.channels;
    // Frames beyond what MAX_SECONDS can use are only counted: a too-long file is refused by its
    // length without holding it in memory.
    const std::int64_t keep = static_cast<std::int64_t>(MAX_SECONDS) * pcm.rate + 1;
    // Counted in frames, not values; the buffer therefore holds CHUNK * ch floats.
    constexpr sf_count_t CHUNK = 4096;
    std::vector<float> buf(static_cast<std::size_t>(CHUNK) * static_cast<std::size_t>(ch));
    // The frame count comes from the file's header and is only a hint for the allocation. Capping
    // it by `keep` stops a header that claims a huge length from reserving that much memory.
    if (info.frames > 0 && info.frames < SF_COUNT_MAX)
        pcm.stereo.reserve(static_cast<std::size_t>(std::min<std::int64_t>(info.frames, keep)) * 2);
    for (;;) {
        const sf_count_t n = sf_readf_float(file, buf.data(), CHUNK);
        if (n <= 0) break;
        // pcm.frames still holds the count before this chunk, so pcm.frames + i is the frame's
        // index in the whole file. It must be raised after this loop, not before.
        for (sf_count_t i = 0; i < n && pcm.frames + i < keep; ++i)
            push_stereo(pcm.stereo, buf.data() + i * ch, ch);
        pcm.frames += n;
    }
    // A file that breaks off after some good frames keeps what was read. With no frames and no
    // error the result is an empty Pcm, which decode() reports as empty rather than damaged.
    if (pcm.frames == 0 && sf_error(file) != SF_ERR_NO_ERROR) throw DecodeFailed{};
    return pcm;
}

// Output frames for `in_frames` at `rate`: the frames whose time falls inside the input.
std::int64_t frames_at_rate(std::int64_t in_frames, int rate) { return (in_frames * RATE + rate - 1) / rate; }

// Kaiser-windowed sinc, tabulated over the zero crossings on one side.
class SincTable {
public:
    static constexpr int ZC = 16;    // zero crossings on each side
    static constexpr int RES = 512;  // table points per zero crossing

    // The table covers ZC * RES + 1 points. The size leaves room for the i + 1 that at() reads
    // beside its last valid i.
    SincTable() : t_(static_cast<std::size_t>(ZC) * RES + 2, 0.0f) {
        constexpr double beta = 9.0;
        const double norm = bessel_i0(beta);
        for (int m = 0; m <= ZC * RES; ++m) {
            const double u = static_cast<double>(m) / RES;
            // The limit of sin(x)/x at 0 is 1, set by hand because the formula would divide zero
            // by zero there.
            const double sinc = m == 0 ? 1.0 : std::sin(M_PI * u) / (M_PI * u);
            const double r = u / ZC;
            // The max keeps a rounding error at the window's edge, where r reaches 1, from putting
            // a negative number under the root.
            const double w = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
            t_[static_cast<std::size_t>(m)] = static_cast<float>(sinc * w);
        }
    }
    // The kernel at `u` zero crossings from its centre (u >= 0).
    double at(double u) const {
        // Linear interpolation between two table points. For example u = 0.501 gives x = 256.512,
        // so the result lies 51.2 % of the way from point 256 to point 257. From ZC crossings on,
        // the kernel is zero.
        const double x = u * RES;
        const auto i = static_cast<std::size_t>(x);
        if (i >= static_cast<std::size_t>(ZC) * RES) return 0.0;
        const double frac = x - static_cast<double>(i);
        return t_[i] + (t_[i + 1] - t_[i]) * frac;
    }

private:
    // Modified Bessel function of order zero by its power series. Each term is the one before
    // times (x / 2k) squared, and the sum stops once a term no longer changes a double.
    static double bessel_i0(double x) {
        double sum = 1.0;
        double term = 1.0;
        for (int k = 1; k < 50; ++k) {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
            if (term < sum * 1e-17) break;
        }
        return sum;
    }
    std::vector<float> t_;
};

// Built at the first call and shared from then on; the initialisation of a local static is
// thread-safe in C++, so several threads may decode at once.
const SincTable& sinc_table() {
    static const SincTable table;
    return table;
}

// Band-limited resampling of stereo float frames at `rate` to 16-bit stereo at RATE. Output frame
// j lies at input time j * rate / RATE; its value is the windowed-sinc interpolation of the
// input, low-passed below the lower of the two Nyquist frequencies.
std::vector<std::int16_t> resample(const Pcm& pcm, std::int64_t out_frames) {
    const auto& table = sinc_table();
    const std::int64_t in_frames = static_cast<std::int64_t>(pcm.stereo.size() / 2);
    const int rate = pcm.rate;
    // The cutoff as a share of the input's Nyquist frequency. It is 0.96 when the input rate is at
    // or below RATE, and 0.48 when the input runs at twice RATE. The margin below 1 leaves room
    // for the filter's slope.
    const double fc = std::min(1.0, static_cast<double>(RATE) / rate) * 0.96;
    // A lower cutoff stretches the kernel, so it needs more input frames: fc = 0.96 gives ceil(16
    // / 0.96) = 17 frames on each side and 34 taps, while fc = 0.48 gives 34 and 68.
    const int half = static_cast<int>(std::ceil(SincTable::ZC / fc));
    const int taps = 2 * half;

    // The fractional positions repeat with period RATE / gcd(rate, RATE); keep those weights.
    const std::int64_t period = RATE / std::gcd(rate, RATE);
    // If RATE were 48000, an input at 44100 would have gcd 300 and only 160 different positions,
    // so one table of 160 * taps weights serves the whole file. An odd rate with a long period
    // computes its weights anew for each output frame instead of filling a large table.
    const bool cached = period <= 4096;
    std::vector<float> weights(cached ? static_cast<std::size_t>(period * taps)
                                      : static_cast<std::size_t>(taps));
    auto make_weights = [&](double frac, float* w) {
        double sum = 0.0;
        for (int t = 0; t < taps; ++t) {
            // tap t reads input frame i - half + 1 + t, at distance frac + half - 1 - t
            const double x = std::abs(frac + half - 1 - t);
            const double v = table.at(x * fc);
            w[t] = static_cast<float>(v);
            sum += v;
        }
        // Dividing by the sum makes the weights add up to 1, so a constant input keeps its level
        // at every fractional position. Without it the gain would vary slightly from one output
        // frame to the next.
        if (sum != 0.0)
            for (int t = 0; t < taps; ++t) w[t] = static_cast<float>(w[t] / sum);
    };
    if (cached)
        for (std::int64_t p = 0; p < period; ++p)
            make_weights(static_cast<double>(p * rate % RATE) / RATE, weights.data() + p * taps);

    std::vector<std::int16_t> out(static_cast<std::size_t>(out_frames) * CHANNELS);
    const float* in = pcm.stereo.data();
    // Rounds to the nearest step and clamps: full scale 1.0 becomes 32768 and is held at 32767,
    // where a bare cast would be out of range.
    auto to16 = [](double v) {
        const double s = std::nearbyint(v * 32768.0);
        return static_cast<std::int16_t>(std::clamp(s, -32768.0, 32767.0));
    };
    for (std::int64_t j = 0; j < out_frames; ++j) {
        // Integer arithmetic throughout: the quotient is the input frame and the remainder the
        // exact fraction, so the position does not drift over a long file.
        const std::int64_t num = j * rate;
        const std::int64_t i = num / RATE;
        const float* w;
        if (cached) {
            w = weights.data() + (j % period) * taps;
        } else {
            make_weights(static_cast<double>(num % RATE) / RATE, weights.data());
            w = weights.data();
        }
        double l = 0.0;
        double r = 0.0;
        const std::int64_t first = i - half + 1;
        // Taps that fall before the first or after the last input frame are skipped, which treats
        // the input as surrounded by silence. At j = 0 with half = 17, first is -16 and the sum
        // starts at tap 16, the one that reads input frame 0.
        const int t0 = static_cast<int>(std::max<std::int64_t>(0, -first));
        const int t1 = static_cast<int>(std::min<std::int64_t>(taps, in_frames - first));
        for (int t = t0; t < t1; ++t) {
            const float* f = in + (first + t) * 2;
            l += f[0] * w[t];
            r += f[1] * w[t];
        }
        out[static_cast<std::size_t>(j) * 2] = to16(l);
        out[static_cast<std::size_t>(j) * 2 + 1] = to16(r);
    }
    return out;
}

// The path for a file already at RATE. It uses the same scale, rounding and clamping as
// resample(), so both paths give the same loudness.
std::vector<std::int16_t> to_int16(const Pcm& pcm) {
    std::vector<std::int16_t> out(pcm.stereo.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double s = std::nearbyint(static_cast<double>(pcm.stereo[i]) * 32768.0);
        out[i] = static_cast<std::int16_t>(std::clamp(s, -32768.0, 32767.0));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Files

std::string read_bytes(const fs::path& path) {
    // Binary mode and stream-buffer iterators keep every byte as it is, whitespace and line ends
    // included; the digest and the stored copy depend on that.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("cannot read file", path, std::error_code(errno, std::generic_category()));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw fs::filesystem_error("cannot read file", path, std::error_code(errno, std::generic_category()));
    return bytes;
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return hex_lower(digest, len);
}

// A stored file name from the configuration names a file directly inside the sounds folder.
bool plain_file_name(const std::string& name) {
    // The name can be edited by hand, so a separator, a NUL or a dot name must not lead out of the
    // folder. An empty name passes here; decode() then refuses it because it has no sound
    // extension.
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find('\0') == std::string::npos && name != "." && name != "..";
}

// ---------------------------------------------------------------------------------------------
// Tolerant readers of hand-editable settings: a value of the wrong type reads as the default.

double number_or(const Json& obj, const char* key, double def) {
    if (!obj.is_object()) return def;
    const auto it = obj.find(key);
    // A JSON boolean is not a number here, so `true` reads as the default.
    if (it == obj.end() || !it->is_number()) return def;
    return it->get<double>();
}

bool bool_or(const Json& obj, const char* key, bool def) {
    if (!obj.is_object()) return def;
    const auto it = obj.find(key);
    if (it == obj.end()) return def;
    if (it->is_boolean()) return it->get<bool>();
    // Numbers work as switches: 0 is false and any other number true. A string such as "false"
    // gives the default.
    if (it->is_number()) return it->get<double>() != 0.0;
    return def;
}

std::string string_or(const Json& obj, const char* key, const std::string& def) {
    if (!obj.is_object()) return def;
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return def;
    return it->get<std::string>();
}

// Cuts the fraction and clamps to 0..100: 79.9 gives 79, 150 gives 100 and -5 gives 0. NaN passes
// through clamp and its cast is undefined, so callers must sort it out first.
int pct_of(double pct) { return static_cast<int>(std::clamp(std::trunc(pct), 0.0, 100.0)); }

// One JSON object on one line, flushed at once so that a reading process gets it without waiting
// for the exit.
void print_line(const Json& j) {
    const std::string line = dump_line(j) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string norm_key(std::string_view gift_key) {
    // A byte that is not UTF-8 reads as U+FFFD.
    return py_lower(py_strip(valid_utf8(gift_key)));
}

// The checks run from cheap to costly: name, file type, size, decoding, length, and resampling
// last. A clip that comes back has at least one frame and lasts at most MAX_SECONDS.
Clip decode(const fs::path& path) {
    if (!is_sound_ext(extension_of(path.filename().string()))) throw SoundError("Use a .wav or .mp3 file.");
    std::error_code ec;
    const fs::file_type type = fs::status(path, ec).type();
    // `none` means that status() itself failed, for example on a folder that may not be searched;
    // it is reported like a missing file.
    if (type == fs::file_type::not_found || type == fs::file_type::none)
        throw SoundError("The sound file is missing.");
    // A folder or a FIFO is there, just not a file: "missing" would send the streamer looking.
    if (type != fs::file_type::regular)
        throw SoundError("This is " + file_kind_text(type) + ", not a sound file.");
    if (fs::file_size(path) > MAX_FILE_BYTES)
        throw SoundError("The file is larger than " + std::to_string(MAX_FILE_MB) + " MB.");

    Pcm pcm;
    try {
        pcm = read_pcm(path);
    } catch (const DecodeFailed&) {
        throw SoundError("This file can't be played (damaged, or not really WAV/MP3).");
    }
    // Computed from the count of all the file's frames, so a file whose samples were only partly
    // kept still shows its true length and is refused below, before any resampling.
    const std::int64_t frames = pcm.rate == RATE ? pcm.frames : frames_at_rate(pcm.frames, pcm.rate);
    const double seconds = static_cast<double>(frames) / RATE;
    if (frames == 0) throw SoundError("This sound is empty.");
    if (seconds > MAX_SECONDS) {
        throw SoundError(
            py::format("The sound is %.0f s long; use one of at most %d s.", {seconds, MAX_SECONDS}));
    }
    Clip clip;
    // Shared and const: the cache, the voices and the device thread's snapshot use the same
    // samples without copying them.
    clip.samples = std::make_shared<const std::vector<std::int16_t>>(
        pcm.rate == RATE ? to_int16(pcm) : resample(pcm, frames));
    clip.seconds = seconds;
    return clip;
}

// Seconds on a monotonic clock with an arbitrary zero point, so only differences mean something.
// Pull times are taken with it too, which lets a caller subtract its own reading from
// first_pull().
double perf_counter() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------------------------
// Engine

Engine::Engine(std::string device_name, int buffer_ms, std::shared_ptr<AudioBackend> backend)
    : device_name_(std::move(device_name)),
      buffer_ms_(buffer_ms),
      backend_(backend ? std::move(backend) : sdl_backend()) {
    // play() keeps the list at MAX_VOICES or fewer, so with this room neither list allocates
    // again, above all not in pull() on the device's thread.
    voices_.reserve(MAX_VOICES + 1);
    snap_.reserve(MAX_VOICES + 1);
}

Engine::~Engine() {
    std::unique_ptr<AudioStream> device;
    {
        std::lock_guard<std::mutex> g(device_mu_);
        open_.store(false);
        device = std::move(device_);
        // Waits for a running pull, which still finds every member alive.
        device.reset();
    }
}

// Opens the device at the first need and returns whether sound can be played. Callers that arrive
// during an opening wait on device_mu_ and then find the device or the recorded failure; once the
// device is open, the atomic flag answers without a lock.
bool Engine::ensure() {
    if (open_.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> g(device_mu_);
    if (device_) return true;
    if (retired_) return false;
    {
        std::lock_guard<std::mutex> f(failed_mu_);
        if (!failed_.empty()) return false;
    }
    std::unique_ptr<AudioStream> device;
    std::string failure;
    try {
        std::optional<std::string> id;
        if (!device_name_.empty()) {
            // The first device with the configured name wins. If the list itself fails, the
            // exception ends the attempt like a failed open, without a try at the default output.
            for (const auto& d : backend_->playback_devices()) {
                if (d.name == device_name_) {
                    id = d.id;
                    break;
                }
            }
            if (!id) log.warning("Sound output %r not found; using the system's default output", device_name_);
        }
        OutputParams params;
        params.rate = RATE;
        params.channels = CHANNELS;
        params.buffer_ms = buffer_ms_;
        params.device_id = id;
        params.app_name = "Velmora";
        device = backend_->open(params, [this](std::int16_t* out, int frames) { pull(out, frames); });
        device->start();
        // The device is stored only after start() has worked, and the flag is raised last, so the
        // path without a lock cannot report an engine that is still opening.
        device_ = std::move(device);
        open_.store(true, std::memory_order_release);
        return true;
    } catch (const AudioDeviceError& e) {
        failure = e.kind() + ": " + e.what();
    } catch (const std::exception& e) {
        failure = std::string("Error: ") + e.what();
    } catch (...) {
        failure = "Error: unknown error";
    }
    // A stream that opened but did not start is released before the failure is recorded.
    device.reset();
    {
        std::lock_guard<std::mutex> f(failed_mu_);
        failed_ = failure;
    }
    // Once per engine (a failed engine never tries again), on a logger whose problems the windows
    // show: the streamer learns here why no gift makes a sound.
    log.warning("%s", output_off_text(failure));
    return false;
}

int Engine::play(const std::string& key, const Clip& clip, double gain) {
    // Written as a negation so that NaN is refused too. The result 0 means that nothing was
    // queued; real ids start at 1.
    if (!(gain > 0.0)) return 0;
    if (!ensure()) return 0;
    // Stands in for a clip without samples, so pull() can use the pointer without a check. Such a
    // voice ends at its first pull.
    static const auto no_samples = std::make_shared<const std::vector<std::int16_t>>();
    std::lock_guard<std::mutex> g(lock_);
    const int pid = ++ids_;
    const auto same =
        std::count_if(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.key == key; });
    // Voices are appended and erased in order, so the first match is the oldest one of this sound.
    // With PER_SOUND_MAX voices of one key playing, the next play replaces the oldest of them, and
    // other sounds are not touched.
    if (same >= PER_SOUND_MAX) {
        const auto oldest =
            std::find_if(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.key == key; });
        remember_end(*oldest);
        voices_.erase(oldest);
    }
    // The overall limit comes second, as the step above may already have made room; here the
    // oldest voice goes, whatever its key.
    if (voices_.size() >= static_cast<std::size_t>(MAX_VOICES)) {
        remember_end(voices_.front());
        voices_.erase(voices_.begin());
    }
    voices_.push_back(Voice{key, clip.samples ? clip.samples : no_samples, 0, std::min(gain, 1.0), pid});
    return pid;
}

int Engine::playing() const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<int>(voices_.size());
}

void Engine::stop_all() {
    std::lock_guard<std::mutex> g(lock_);
    for (const Voice& v : voices_) remember_end(v);
    voices_.clear();
}

// Keeps the first-pull time of a voice that leaves the list, so first_pull() can still answer for
// short sounds. The store is a ring that overwrites its oldest record after ENDED_KEPT entries. A
// voice that was never pulled has nothing to keep. The caller holds lock_.
void Engine::remember_end(const Voice& v) noexcept {
    if (v.first_pull < 0) return;
    ended_[ended_next_] = Ended{v.pid, v.first_pull};
    ended_next_ = (ended_next_ + 1) % ENDED_KEPT;
}

// Stops the sound and releases the device, but a later play() may open it again. stop_all() gives
// lock_ back before the device is released: the release waits for a running pull, and pull() needs
// lock_ to finish.
void Engine::close() {
    stop_all();
    std::lock_guard<std::mutex> g(device_mu_);
    open_.store(false);
    device_.reset();
}

void Engine::retire() {
    stop_all();
    std::lock_guard<std::mutex> g(device_mu_);
    // Set under device_mu_, so an ensure() on another thread either finished before and its device
    // is released here, or it comes later and sees the flag. No device can be opened for this
    // engine afterwards.
    retired_ = true;
    open_.store(false);
    device_.reset();
}

std::string output_off_text(const std::string& failed) {
    if (failed.empty()) return {};
    // "SDLError: ALSA: Couldn't open audio device": the kind is the library's, not the streamer's.
    std::string reason = failed;
    // Only a single word ending in "Error" counts as a kind. "SDLError: no device" gives "no
    // device", while "ALSA: no card" stays whole.
    if (const auto colon = failed.find(": "); colon != std::string::npos) {
        const std::string_view kind(failed.data(), colon);
        if (kind.ends_with("Error") && kind.find(' ') == std::string_view::npos) reason = failed.substr(colon + 2);
    }
    return "Gift sounds are off until the app restarts: no sound output could be opened (" + reason +
           "). Check that speakers or a headset are connected.";
}

std::string Engine::failed() const {
    // A mutex of its own, so asking for the failure does not wait for an opening that holds
    // device_mu_.
    std::lock_guard<std::mutex> f(failed_mu_);
    return failed_;
}

std::optional<double> Engine::first_pull(int pid) const {
    std::lock_guard<std::mutex> g(lock_);
    for (const Voice& v : voices_)
        if (v.pid == pid) return v.first_pull < 0 ? std::nullopt : std::optional<double>(v.first_pull);
    // The voice may have ended already, so the ring is searched next. The test on pid keeps
    // play()'s "nothing queued" result 0 from matching a slot.
    for (const Ended& e : ended_)
        if (e.pid == pid && pid > 0) return e.first_pull;
    return std::nullopt;
}

// Copies the list of voices under the lock, mixes without it, then takes the lock again to move
// the positions on. play() and stop_all() thus wait only for the short steps, not for the mixing.
// Nothing may throw here, because an exception would end the program.
void Engine::pull(std::int16_t* out, int frames) noexcept {
    // Counts samples, not frames. Voice positions use the same unit, so a voice moves by frames *
    // CHANNELS per pull.
    const std::size_t n = static_cast<std::size_t>(std::max(frames, 0)) * CHANNELS;
    snap_.clear();
    {
        std::lock_guard<std::mutex> g(lock_);
        // The copy shares ownership of the samples, so they stay alive even if stop_all() drops
        // the voice during the mixing.
        for (const auto& v : voices_) snap_.push_back(Snap{v.samples, v.pos, v.gain, v.pid});
    }
    if (snap_.empty()) {
        std::memset(out, 0, n * sizeof(std::int16_t));
        return;
    }
    auto avail = [n](const Snap& s) {
        return s.pos < s.samples->size() ? std::min(n, s.samples->size() - s.pos) : 0;
    };
    // One voice at full gain is copied as it is, without a trip through floating point; the rest
    // of the buffer is filled with silence.
    if (snap_.size() == 1 && snap_[0].gain == 1.0) {
        const Snap& s = snap_[0];
        const std::size_t a = avail(s);
        if (a) std::memcpy(out, s.samples->data() + s.pos, a * sizeof(std::int16_t));
        std::memset(out + a, 0, (n - a) * sizeof(std::int16_t));
    } else {
        // Mixed in pieces on the stack: a buffer of any size needs no allocation here.
        constexpr std::size_t PIECE = 1024;
        double acc[PIECE];
        // With n = 2400 the pieces are 1024, 1024 and 352 samples long.
        for (std::size_t base = 0; base < n; base += PIECE) {
            const std::size_t len = std::min(PIECE, n - base);
            std::fill_n(acc, len, 0.0);
            for (const Snap& s : snap_) {
                const std::size_t a = avail(s);
                // `a` counts from the start of the whole buffer, so a voice that ends at sample
                // 1500 adds nothing to the piece that begins at 2048.
                if (a <= base) continue;
                const std::size_t m = std::min(len, a - base);
                const std::int16_t* src = s.samples->data() + s.pos + base;
                const double gain = s.gain;
                for (std::size_t i = 0; i < m; ++i) acc[i] += src[i] * gain;
            }
            for (std::size_t i = 0; i < len; ++i) {
                const double x = acc[i];
                // Clamped after the sum, so loud voices saturate instead of wrapping round: two
                // samples of 30000 at full gain give 60000, which becomes 32767.
                out[base + i] = x > 32767.0 ? 32767 : x < -32768.0 ? -32768 : static_cast<std::int16_t>(x);
            }
        }
    }
    const double now = perf_counter();
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& v : voices_) {
            // Matched by pid because the list may have changed during the mixing. A voice added
            // since the snapshot keeps its position, as nothing of it was played, and a stopped
            // one is simply no longer there.
            for (const Snap& s : snap_) {
                if (s.pid == v.pid) {
                    if (v.first_pull < 0) v.first_pull = now;
                    v.pos += n;
                    break;
                }
            }
        }
        std::erase_if(voices_, [this](const Voice& v) {
            // The position may pass the end, since it moves by whole buffers; that is why the test
            // is for less and not for equality.
            if (v.pos < v.samples->size()) return false;
            remember_end(v);
            return true;
        });
    }
    snap_.clear();
}

// Any failure gives an empty list, so a caller cannot tell it from a machine without outputs.
std::vector<std::string> output_devices(std::shared_ptr<AudioBackend> backend) {
    try {
        if (!backend) backend = sdl_backend();
        std::vector<std::string> names;
        for (const auto& d : backend->playback_devices()) names.push_back(d.name);
        return names;
    } catch (...) {
        return {};
    }
}

// ---------------------------------------------------------------------------------------------
// SoundBoard

const Json& DEFAULTS() {
    static const Json defaults = [] {
        Json d = Json::object();
        d["master"] = 80;
        d["muted"] = false;
        d["device"] = "";
        d["gifts"] = Json::object();
        return d;
    }();
    return defaults;
}

// Works on its own copy of the "sounds" section; the address of cfg is kept for comparison only.
// Missing keys are filled with defaults, while values of a wrong type stay and are read by the
// tolerant readers.
SoundBoard::SoundBoard(const Json& cfg, const fs::path& state_dir, std::shared_ptr<Engine> engine,
                       std::shared_ptr<AudioBackend> backend)
    : cfg_identity_(&cfg),
      dir_(state_dir / "sounds"),
      backend_(backend ? std::move(backend) : sdl_backend()),
      s_(std::make_unique<Json>(Json::object())) {
    if (cfg.is_object()) {
        config_path_ = string_or(cfg, "_path", "");
        const auto it = cfg.find("sounds");
        if (it != cfg.end()) {
            if (it->is_object())
                *s_ = *it;
            else
                log.warning("The sounds settings are not a JSON object; using the defaults");
        }
    }
    for (const auto& [key, value] : DEFAULTS().items())
        if (!s_->contains(key)) (*s_)[key] = value;
    // What the configuration names at the start counts as saved, so cleanup() spares those files
    // until a save writes something else.
    saved_files_ = named_files(*s_);
    engine_ = engine ? std::move(engine) : make_engine(string_or(*s_, "device", ""));
}

SoundBoard::~SoundBoard() = default;

std::shared_ptr<Engine> SoundBoard::make_engine(const std::string& device) const {
    return std::make_shared<Engine>(device, 10, backend_);
}

std::shared_ptr<Engine> SoundBoard::engine() const {
    // Returns a shared pointer, so the engine stays alive for the caller even if it is replaced
    // meanwhile.
    std::lock_guard<std::mutex> g(engine_mu_);
    return engine_;
}

void SoundBoard::replace_engine(std::shared_ptr<Engine> fresh) {
    std::shared_ptr<Engine> old;
    {
        std::lock_guard<std::mutex> g(engine_mu_);
        old = std::exchange(engine_, std::move(fresh));
    }
    // Retired after engine_mu_ is released, because this waits for a running pull. A caller that
    // still holds the old engine gets 0 from a later play().
    if (old) old->retire();
}

Json SoundBoard::section() const {
    std::lock_guard<std::mutex> g(settings_mu_);
    return *s_;
}

// A copy of the gift's settings, or JSON null when there is no entry or it is not an object.
Json SoundBoard::entry(std::string_view gift_key) const {
    const std::string key = norm_key(gift_key);
    std::lock_guard<std::mutex> g(settings_mu_);
    const auto gifts = s_->find("gifts");
    if (gifts == s_->end() || !gifts->is_object()) return nullptr;
    const auto it = gifts->find(key);
    if (it == gifts->end() || !it->is_object()) return nullptr;
    return *it;
}

bool SoundBoard::has_gifts() const {
    std::lock_guard<std::mutex> g(settings_mu_);
    const auto gifts = s_->find("gifts");
    return gifts != s_->end() && gifts->is_object() && !gifts->empty();
}

int SoundBoard::master() const {
    std::lock_guard<std::mutex> g(settings_mu_);
    // A hand-edited file may hold anything; a cast of NaN or 1e10 to int is undefined.
    const double stored = number_or(*s_, "master", 80);
    return std::isnan(stored) ? 80 : pct_of(stored);
}

bool SoundBoard::muted() const {
    std::lock_guard<std::mutex> g(settings_mu_);
    return bool_or(*s_, "muted", false);
}

std::string SoundBoard::device() const {
    std::lock_guard<std::mutex> g(settings_mu_);
    return string_or(*s_, "device", "");
}

std::map<std::string, std::string> SoundBoard::problems() const {
    std::lock_guard<std::mutex> g(lock_);
    return problems_;
}

std::string SoundBoard::problem(std::string_view gift_key) const {
    const std::string key = norm_key(gift_key);
    std::lock_guard<std::mutex> g(lock_);
    const auto it = problems_.find(key);
    return it == problems_.end() ? std::string() : it->second;
}

// Checks that the configuration file can be read and parsed, writes the section, and only then
// lets cleanup() delete. Each step that fails throws first, so the files named by the previous
// save stay on disk.
void SoundBoard::save() {
    std::lock_guard<std::mutex> saving(save_mu_);
    if (config_path_.empty()) {
        // Without a file, memory is the only record of which files are wanted.
        {
            std::lock_guard<std::mutex> g(settings_mu_);
            saved_files_ = named_files(*s_);
        }
        cleanup();
        return;
    }
    const fs::path path(config_path_);
    try {
        // The result is dropped: this only makes an unreadable or broken file fail with a clear
        // message before anything is written.
        parse_json(read_text(path, true));
    } catch (const FileRefused& e) {
        throw SoundError("Could not read " + path.filename().string() + ": " + e.what());
    } catch (const fs::filesystem_error& e) {
        const std::string reason = e.code().message();
        throw SoundError("Could not read " + path.filename().string() + ": " +
                         py::format("[Errno %d] %s: %r", {e.code().value(), reason, path.string()}));
    } catch (const std::exception& e) {
        throw SoundError("Could not read " + path.filename().string() + ": " + e.what());
    }
    const Json written = section();
    write_config_section(path, "sounds", written);
    {
        std::lock_guard<std::mutex> g(settings_mu_);
        // Taken from the copy that was written, not from the live settings, which may have changed
        // during the write.
        saved_files_ = named_files(written);
    }
    cleanup();
}

void SoundBoard::set_master(double pct) {
    if (std::isnan(pct)) return;
    std::lock_guard<std::mutex> g(settings_mu_);
    (*s_)["master"] = pct_of(pct);
}

void SoundBoard::set_device(const std::string& name) {
    {
        std::lock_guard<std::mutex> g(settings_mu_);
        // The same name keeps the running engine and its sounds; reopen() is the way to get a new
        // engine for the same device.
        if (name == string_or(*s_, "device", "")) return;
        (*s_)["device"] = name;
    }
    auto fresh = make_engine(name);
    replace_engine(fresh);
    // Opening a device takes a while: off the caller's thread, and only when a sound will need it.
    if (has_gifts())
        std::thread([fresh] { run_guarded_thread(log, "sound-device", [&] { fresh->ensure(); }); }).detach();
}

// Always makes a new engine, since a failed one does not try again. The device opens on the
// caller's thread, so on return engine()->failed() tells how it went.
void SoundBoard::reopen() {
    auto fresh = make_engine(device());
    replace_engine(fresh);
    fresh->ensure();
}

void SoundBoard::set_muted(bool on) {
    {
        std::lock_guard<std::mutex> g(settings_mu_);
        (*s_)["muted"] = on;
    }
    // Muting also cuts off what is playing now; later sounds are held back by gain().
    if (on) engine()->stop_all();
}

void SoundBoard::set_volume(std::string_view gift_key, double pct) {
    if (std::isnan(pct)) return;
    const std::string key = norm_key(gift_key);
    std::lock_guard<std::mutex> g(settings_mu_);
    const auto gifts = s_->find("gifts");
    if (gifts == s_->end() || !gifts->is_object()) return;
    const auto it = gifts->find(key);
    // A gift without an entry is left alone: a volume by itself does not create one.
    if (it != gifts->end() && it->is_object()) (*it)["volume"] = pct_of(pct);
}

void SoundBoard::set_enabled(std::string_view gift_key, bool on) {
    const std::string key = norm_key(gift_key);
    std::lock_guard<std::mutex> g(settings_mu_);
    const auto gifts = s_->find("gifts");
    if (gifts == s_->end() || !gifts->is_object()) return;
    const auto it = gifts->find(key);
    if (it != gifts->end() && it->is_object()) (*it)["enabled"] = on;
}

// Decodes before anything is stored, so a file that cannot be played changes neither the folder
// nor the settings. Returns the stored name; the change reaches the configuration only through
// save().
std::string SoundBoard::assign(std::string_view gift_key, const fs::path& source) {
    Clip clip = decode(source);
    const std::string key = norm_key(gift_key);
    if (key.empty()) throw SoundError("No gift selected.");
    fs::create_directories(dir_);

    // One read serves the digest and the copy, so the stored bytes are the ones hashed.
    const std::string bytes = read_bytes(source);
    const std::string name = source.filename().string();
    const std::string ext = extension_of(name);
    // "My Song.MP3" is stored as "My_Song-", ten hex digits of the content's digest and ".mp3".
    // Different contents under one name therefore get different files, and assigning the same file
    // again finds the existing one.
    const std::string stored = safe_stem(name.substr(0, name.size() - ext.size())) + "-" +
                               sha256_hex(bytes).substr(0, 10) + ascii_lower(ext);
    const fs::path target = dir_ / stored;
    if (!fs::exists(target)) {
        // Written under a temporary name and renamed, so an interrupted write cannot leave half a
        // file under the name that the exists() test takes as complete.
        const fs::path part = dir_ / (stored + ".part");
        write_scratch(part, bytes);
        fs::rename(part, target);
    }

    {
        std::lock_guard<std::mutex> g(settings_mu_);
        Json& gifts = (*s_)["gifts"];
        if (!gifts.is_object()) gifts = Json::object();
        Json volume = 100;
        Json enabled = true;
        const auto prev = gifts.find(key);
        // A new sound for the same gift keeps the volume and the on/off choice made before.
        if (prev != gifts.end() && prev->is_object()) {
            if (prev->contains("volume")) volume = (*prev)["volume"];
            if (prev->contains("enabled")) enabled = (*prev)["enabled"];
        }
        Json e = Json::object();
        e["file"] = stored;
        e["original"] = valid_utf8(name);
        e["volume"] = volume;
        e["enabled"] = enabled;
        gifts[key] = std::move(e);
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        // The clip is decoded already, so the first play needs no disk access.
        clips_[stored] = clip;
        problems_.erase(key);
    }
    cleanup();
    return stored;
}

// Takes the gift out of memory only. Its file survives the cleanup below as long as the last saved
// section names it, and goes after a save.
void SoundBoard::remove(std::string_view gift_key) {
    const std::string key = norm_key(gift_key);
    {
        std::lock_guard<std::mutex> g(settings_mu_);
        const auto gifts = s_->find("gifts");
        if (gifts != s_->end() && gifts->is_object()) gifts->erase(key);
    }
    cleanup();
}

// Gives the entry to another key and overwrites what that key had. Returns false when there is
// nothing to move; equal keys after normalising change nothing and return true.
bool SoundBoard::move_entry(std::string_view from_key, std::string_view to_key) {
    const std::string from = norm_key(from_key);
    const std::string to = norm_key(to_key);
    if (to.empty()) throw SoundError("No gift selected.");
    std::lock_guard<std::mutex> g(settings_mu_);
    const auto gifts = s_->find("gifts");
    if (gifts == s_->end() || !gifts->is_object()) return false;
    const auto it = gifts->find(from);
    if (it == gifts->end()) return false;
    if (from == to) return true;
    // Copied before the erase, which makes `it` invalid.
    Json moved = *it;
    gifts->erase(from);
    (*gifts)[to] = std::move(moved);
    return true;
}

// Reads without locking; a caller that passes the live settings must hold settings_mu_.
std::set<std::string> SoundBoard::named_files(const Json& section) {
    std::set<std::string> named;
    const auto gifts = section.find("gifts");
    if (gifts != section.end() && gifts->is_object())
        for (const auto& e : *gifts)
            if (e.is_object() && e.contains("file") && e["file"].is_string())
                named.insert(e["file"].get<std::string>());
    return named;
}

// Deletes the stored sound files that neither memory nor the configuration on disk names: until a
// save has written a change, the file still names the old sound, and a failed save must not leave
// a gift whose file is gone.
void SoundBoard::cleanup() {
    std::set<std::string> named;
    {
        std::lock_guard<std::mutex> g(settings_mu_);
        named = named_files(*s_);
        named.insert(saved_files_.begin(), saved_files_.end());
    }
    std::error_code ec;
    if (!fs::is_directory(dir_, ec)) return;
    // Collected first and deleted afterwards, so the folder does not change while it is being
    // listed.
    std::vector<fs::path> stray;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (!it->is_regular_file(ec2)) continue;
        const std::string name = it->path().filename().string();
        // Touches only regular files with a sound extension directly in the folder; everything
        // else in it stays.
        if (is_sound_ext(extension_of(name)) && !named.count(name)) stray.push_back(it->path());
    }
    for (const auto& p : stray) {
        std::error_code ec3;
        fs::remove(p, ec3);  // a file that cannot be deleted stays
        std::lock_guard<std::mutex> g(lock_);
        clips_.erase(p.filename().string());
        refused_.erase(p.filename().string());
    }
}

// Looks in the cache first, then at earlier refusals, and decodes only when neither answers.
// Returns nothing for a gift without an entry or with a file that cannot be played; the reason
// then stands in problems_.
std::optional<Clip> SoundBoard::clip(std::string_view gift_key) {
    const std::string key = norm_key(gift_key);
    const Json e = entry(key);
    if (e.is_null() || e.empty()) return std::nullopt;
    const std::string file = string_or(e, "file", "");
    const std::string original = string_or(e, "original", file);
    {
        std::lock_guard<std::mutex> g(lock_);
        // Keyed by stored file and not by gift, so two gifts with the same file share one clip.
        const auto it = clips_.find(file);
        if (it != clips_.end()) return it->second;
    }
    std::string refusal;
    if (!plain_file_name(file)) {
        refusal = "The sound file name '" + file + "' is not a plain file name inside the sounds folder.";
    } else {
        // A refused file is read again only once it changed: a long one takes a while to read,
        // and this runs at every delivery of its gift.
        const fs::path path = dir_ / file;
        std::error_code size_ec;
        std::error_code time_ec;
        // Taken before the decoding: if the file changes during it, the remembered stamp is the
        // old one and the next call reads the file again.
        const std::uintmax_t size = fs::file_size(path, size_ec);
        const fs::file_time_type mtime = fs::last_write_time(path, time_ec);
        const bool known = !size_ec && !time_ec;
        {
            std::lock_guard<std::mutex> g(lock_);
            const auto it = refused_.find(file);
            if (it != refused_.end() && known && it->second.size == size && it->second.mtime == mtime)
                refusal = it->second.refusal;
        }
        if (refusal.empty()) {
            try {
                // Runs without a lock, so a long file does not hold up other gifts.
                Clip c = decode(path);
                std::lock_guard<std::mutex> g(lock_);
                clips_[file] = c;
                refused_.erase(file);
                problems_.erase(key);
                return c;
            } catch (const SoundError& err) {
                refusal = err.what();
                std::lock_guard<std::mutex> g(lock_);
                // Without a size and time, as for a missing file, no refusal is remembered; the
                // next call looks again and finds a file that has been put back.
                if (known)
                    refused_[file] = Refused{size, mtime, refusal};
                else
                    refused_.erase(file);
            }
        }
    }
    bool news = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        const auto it = problems_.find(key);
        // Each delivery of the gift comes through here, so the warning is logged only when the
        // reason is new for this gift.
        news = it == problems_.end() || it->second != refusal;
        problems_[key] = refusal;
    }
    if (news) log.warning("Sound for gift %s (%s) can't be played: %s", key, original, refusal);
    return std::nullopt;
}

double SoundBoard::gain(std::string_view gift_key) const {
    const std::string key = norm_key(gift_key);
    std::lock_guard<std::mutex> g(settings_mu_);
    const auto gifts = s_->find("gifts");
    if (gifts == s_->end() || !gifts->is_object()) return 0.0;
    const auto it = gifts->find(key);
    if (it == gifts->end() || !it->is_object() || it->empty()) return 0.0;
    if (bool_or(*s_, "muted", false)) return 0.0;
    if (!bool_or(*it, "enabled", true)) return 0.0;
    // Volume 50 with master 80 gives 0.5 * 0.8 = 0.4. Values edited by hand are not clamped here:
    // volume 300 gives 2.4, which Engine::play() cuts to 1.0.
    return (number_or(*it, "volume", 100) / 100.0) * (number_or(*s_, "master", 80) / 100.0);
}

// Returns the voice's id, or 0 when nothing plays. The gain comes first, so a muted or disabled
// gift costs no decoding, and no failure reaches the caller, not even one from the logging itself.
int SoundBoard::play_for(std::string_view gift_key) noexcept {
    try {
        const double g = gain(gift_key);
        if (!(g > 0.0)) return 0;
        const auto c = clip(gift_key);
        if (!c) return 0;
        return engine()->play(norm_key(gift_key), *c, g);
    } catch (...) {
        try {
            log.exception("Sound for gift %s failed", std::string(gift_key));
        } catch (...) {
        }
        return 0;
    }
}

// Like play_for(), but it ignores the "enabled" switch, so a disabled gift can still be listened
// to; muting does hold it back. Exceptions reach the caller.
int SoundBoard::preview(std::string_view gift_key) {
    const std::string key = norm_key(gift_key);
    double g = 0.0;
    {
        std::lock_guard<std::mutex> lk(settings_mu_);
        const auto gifts = s_->find("gifts");
        if (gifts == s_->end() || !gifts->is_object()) return 0;
        const auto it = gifts->find(key);
        if (it == gifts->end() || !it->is_object() || it->empty()) return 0;
        if (bool_or(*s_, "muted", false)) return 0;
        g = (number_or(*it, "volume", 100) / 100.0) * (number_or(*s_, "master", 80) / 100.0);
    }
    const auto c = clip(key);
    if (!c) return 0;
    return engine()->play(key, *c, g);
}

void SoundBoard::preload() {
    // The keys are copied because clip() takes settings_mu_ itself, and locking a std::mutex twice
    // on one thread is undefined.
    std::vector<std::string> keys;
    {
        std::lock_guard<std::mutex> g(settings_mu_);
        const auto gifts = s_->find("gifts");
        if (gifts != s_->end() && gifts->is_object())
            for (const auto& [key, value] : gifts->items()) keys.push_back(key);
    }
    for (const auto& key : keys) clip(key);
    // The device is opened ahead as well, so the first gift does not wait for it; without gifts it
    // stays closed.
    if (has_gifts()) engine()->ensure();
}

void SoundBoard::preload_async() {
    // The thread owns a share of the board, so the board outlives the work even if everyone else
    // lets go of it.
    auto self = weak_from_this().lock();
    if (!self) throw std::logic_error("preload_async needs a board owned by a shared_ptr");
    {
        std::lock_guard<std::mutex> g(preload_mu_);
        // Set before the thread exists, so a wait_preloaded() right after this call cannot return
        // too early.
        preloading_ = true;
    }
    std::thread([self] {
        run_guarded_thread(log, "sound-preload", [&] {
            try {
                self->preload();
            } catch (...) {
                log.exception("Sound preload stopped");
            }
        });
        std::lock_guard<std::mutex> g(self->preload_mu_);
        self->preloading_ = false;
        self->preload_cv_.notify_all();
    }).detach();
}

// Returns false when the time runs out first. Being done does not mean that every sound can be
// played; problems() tells that.
bool SoundBoard::wait_preloaded(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> g(preload_mu_);
    return preload_cv_.wait_for(g, timeout, [this] { return !preloading_; });
}

void SoundBoard::close() { engine()->close(); }

// ---------------------------------------------------------------------------------------------
// The program's board

namespace {
struct Installed {
    std::mutex mu;
    std::shared_ptr<SoundBoard> board;
};
// Never destroyed: threads that outlive main (preload, the audio device) may still reach it.
Installed& installed() {
    static auto* g = new Installed;
    return *g;
}
}  // namespace

std::shared_ptr<SoundBoard> board() {
    auto& g = installed();
    // Null until install() has run.
    std::lock_guard<std::mutex> lk(g.mu);
    return g.board;
}

std::shared_ptr<SoundBoard> install(const Json& cfg, const fs::path& state_dir,
                                    std::shared_ptr<AudioBackend> backend) {
    auto& g = installed();
    std::lock_guard<std::mutex> lk(g.mu);
    // The address alone could name a new object where an old one was freed (a test's fixture, a
    // reloaded configuration): the board must also serve the same state folder.
    if (g.board && g.board->cfg_identity() == &cfg && g.board->dir() == state_dir / "sounds") return g.board;
    if (g.board) {
        g.board->close();
        // Someone may still hold the old board; retiring its engine keeps a late play from opening
        // the device again beside the new one.
        g.board->engine()->retire();
    }
    g.board = std::make_shared<SoundBoard>(cfg, state_dir, nullptr, std::move(backend));
    g.board->preload_async();
    return g.board;
}

// ---------------------------------------------------------------------------------------------
// sound-check

int sound_check_main(const std::vector<std::string>& args) {
    if (args.empty()) {
        print_line(Json{{"ok", false}, {"message", "usage: sound-check FILE.wav|FILE.mp3"}});
        return 2;
    }
    Clip clip;
    try {
        clip = decode(fs::path(args[0]));
    } catch (const SoundError& e) {
        print_line(Json{{"ok", false}, {"message", e.what()}});
        return 1;
    }
    Engine engine;
    // Opened before the clock is read, so the latency covers only the way from play() to the first
    // pull and not the opening.
    if (!engine.ensure()) {
        print_line(Json{{"ok", false}, {"message", "no audio output: " + engine.failed()}});
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double t = perf_counter();
    const int pid = engine.play("check", clip, 0.02);
    // Waits for the clip but for no more than a second of it, plus a margin: 0.3 s of sound waits
    // 0.4 s and 5 s waits 1.1 s. A voice that has ended by then is still found among the ended
    // ones.
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(clip.seconds, 1.0) + 0.1));
    const double latency_ms = (engine.first_pull(pid).value_or(t) - t) * 1000.0;
    engine.close();
    print_line(Json{{"ok", true},
                    {"seconds", py::round_half_even(clip.seconds, 3)},
                    {"latency_ms", py::round_half_even(latency_ms, 1)}});
    return 0;
}

}  // namespace ostrel::sounds
