#pragma once

// The sound board: the streamer's gift sounds, checked and decoded once into memory, mixed on one
// output device when the gifts' actions run in the game. Any audio problem is logged and leaves the
// board silent; no gift action ever fails because of its sound.
//
// Threads: the output device pulls the mix on its own thread; the "sound-preload" thread decodes
// the stored sounds at start; play_for runs on the controller and "sound-only" threads; preview and
// the settings changes on the window's thread. The board owns its `sounds` settings (a copy of the
// configuration's section under its own mutex) and writes them back with save().

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ostrel/sound/device.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::sounds {

inline constexpr int RATE = 48000;       // frames per second of every clip and of the output
inline constexpr int CHANNELS = 2;       // interleaved stereo
inline constexpr int MAX_VOICES = 8;     // sounds playing at once
inline constexpr int PER_SOUND_MAX = 3;  // copies of one key playing at once
inline constexpr int MAX_FILE_MB = 20;   // in units of 1,048,576 bytes
inline constexpr int MAX_SECONDS = 30;
inline constexpr std::array<std::string_view, 2> EXTS = {".wav", ".mp3"};

// A sound file or request that can't be used; the message is written for the streamer.
class SoundError : public UserError {
public:
    using UserError::UserError;
};

// One decoded sound: interleaved stereo 16-bit frames at RATE, shared read-only by every voice
// that plays it. Copying a Clip copies only the reference.
struct Clip {
    std::shared_ptr<const std::vector<std::int16_t>> samples;
    double seconds = 0.0;
};

// The key a gift's sound is stored and played under: trimmed of Unicode white space and
// Unicode lower-cased.
std::string norm_key(std::string_view gift_key);

// Checks and decodes a whole WAV or MP3 file to a Clip. Throws SoundError with the streamer's
// message for a wrong extension, a missing file, a path that is no regular file (a folder, a FIFO:
// "This is a pipe, not a sound file."), a file over MAX_FILE_MB, an undecodable file, an
// empty sound, or one longer than MAX_SECONDS (checked in that order). A failing size query
// passes through as std::filesystem::filesystem_error. Stateless; any thread.
Clip decode(const std::filesystem::path& path);

// What a failed output opening (Engine::failed(), "<kind>: <message>") means for the streamer, in
// plain words: gift sounds are off until the app restarts, and the system's reason without the
// library's class name. Empty for an empty `failed`. The log line, the gift editor's Preview and
// the victory sound's test all say it so.
std::string output_off_text(const std::string& failed);

// The monotonic high-resolution clock of first_pull(), in seconds.
double perf_counter();

// The one audio output: a playback stream opened on the first sound and left open, into which
// every playing voice is mixed. Thread-safe; the pull source runs on the device's thread.
class Engine {
public:
    explicit Engine(std::string device_name = "", int buffer_ms = 10,
                    std::shared_ptr<AudioBackend> backend = {});
    ~Engine();  // closes the device
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Starts `clip` under `key` at `gain` (capped at 1.0). Returns the play id (> 0), or 0 when
    // nothing plays (gain <= 0, or no usable output). Never throws for the output's sake.
    int play(const std::string& key, const Clip& clip, double gain);
    // Makes sure the device is open; true when it is. A failed opening is final for this engine.
    bool ensure();
    int playing() const;
    void stop_all();
    // Stops everything and closes the device; the next sound opens it again.
    void close();
    // close() for good: a replaced engine never opens a device again, so a sound started on it by
    // a thread that read the old reference cannot leave a device open.
    void retire();

    // Empty while the output is usable; else "<kind>: <message>" of the failed opening.
    std::string failed() const;
    // When the device first took a buffer carrying this play's samples (perf_counter seconds).
    // Known while the play lasts and for the last 32 plays that ended; none after that.
    std::optional<double> first_pull(int pid) const;
    const std::string& device_name() const { return device_name_; }
    int buffer_ms() const { return buffer_ms_; }

    // The pull source: fills `out` with `frames` frames of the mix. Called by the device.
    void pull(std::int16_t* out, int frames) noexcept;

private:
    struct Voice {
        std::string key;
        std::shared_ptr<const std::vector<std::int16_t>> samples;
        std::size_t pos = 0;  // in 16-bit values
        double gain = 1.0;
        int pid = 0;
        double first_pull = -1.0;  // perf_counter seconds; negative until the device took it
    };
    // The first pull of a play that has ended, kept for a short while for the caller that asks
    // after a short sound (sound-check, the narrator).
    struct Ended {
        int pid = 0;
        double first_pull = -1.0;
    };
    static constexpr std::size_t ENDED_KEPT = 32;
    struct Snap {
        std::shared_ptr<const std::vector<std::int16_t>> samples;
        std::size_t pos = 0;
        double gain = 1.0;
        int pid = 0;
    };

    const std::string device_name_;
    const int buffer_ms_;
    const std::shared_ptr<AudioBackend> backend_;

    // Moves a voice's first pull into ended_ (lock_ held; allocates nothing).
    void remember_end(const Voice& v) noexcept;

    // Guards voices_, ids_ and ended_. Never held while the device is opened or closed.
    mutable std::mutex lock_;
    std::vector<Voice> voices_;
    int ids_ = 0;
    std::array<Ended, ENDED_KEPT> ended_{};
    std::size_t ended_next_ = 0;

    // Guards device_ and retired_: opening, starting and closing the device.
    std::mutex device_mu_;
    std::unique_ptr<AudioStream> device_;
    bool retired_ = false;
    std::atomic<bool> open_{false};

    mutable std::mutex failed_mu_;
    std::string failed_;

    // Used only on the device's thread; reserved up front, so a pull allocates nothing.
    std::vector<Snap> snap_;
};

// The names of the system's playback devices in the system's order; empty when the list cannot
// be had.
std::vector<std::string> output_devices(std::shared_ptr<AudioBackend> backend = {});

// The `sounds` settings' defaults: master 80, muted false, device "", gifts {}.
const Json& DEFAULTS();

class SoundBoard : public std::enable_shared_from_this<SoundBoard> {
public:
    // `cfg`: the running mode's configuration (its "sounds" section is copied, its "_path" names
    // the file save() writes); `state_dir`: the mode's state folder, whose `sounds` folder holds
    // the stored files. Without `engine`, a new one for the configured device.
    SoundBoard(const Json& cfg, const std::filesystem::path& state_dir, std::shared_ptr<Engine> engine = {},
               std::shared_ptr<AudioBackend> backend = {});
    ~SoundBoard();
    SoundBoard(const SoundBoard&) = delete;
    SoundBoard& operator=(const SoundBoard&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    // The current engine; read it each time, it is replaced by set_device and reopen.
    std::shared_ptr<Engine> engine() const;

    // ---- settings (copies; each read is consistent on its own) ----
    Json section() const;
    // A copy of the gift's entry, or null when it has none.
    Json entry(std::string_view gift_key) const;
    int master() const;
    bool muted() const;
    std::string device() const;
    // Normalised gift key -> the last refusal met decoding its stored file.
    std::map<std::string, std::string> problems() const;
    std::string problem(std::string_view gift_key) const;

    // ---- changes (none saves by itself; callers save() after them) ----
    // Writes the section into the configuration file (nothing without a file), then deletes the
    // stored files the saved section no longer names. Throws SoundError "Could not read <file>:
    // <error>" when the file cannot be read or parsed; a failed write passes through and deletes
    // nothing.
    void save();
    void set_master(double pct);  // cut to a whole number, clamped to 0..100
    // Switches the output at once ("" = the system's default); the same name changes nothing.
    void set_device(const std::string& name);
    // Opens the output again on the same device (for an output that stopped taking sound).
    void reopen();
    void set_muted(bool on);                                 // muting also stops every playing sound
    void set_volume(std::string_view gift_key, double pct);  // only for a gift with an entry
    void set_enabled(std::string_view gift_key, bool on);    // only for a gift with an entry
    // Checks and copies `source` into the sounds folder for the gift; returns the stored name.
    // Throws SoundError (the decoder's refusal, or "No gift selected.").
    std::string assign(std::string_view gift_key, const std::filesystem::path& source);
    // Removes the gift's sound and deletes stored files that neither an entry nor the last saved
    // section names (a file the configuration on disk still names stays until a save succeeds).
    void remove(std::string_view gift_key);
    // Moves a gift's entry to another gift key (replacing that key's entry). False when
    // `from_key` has no entry.
    bool move_entry(std::string_view from_key, std::string_view to_key);

    // ---- playback ----
    // The gift's decoded clip, or none when it has no entry or its file can't be played (the
    // refusal is recorded in problems() and logged once per new text).
    std::optional<Clip> clip(std::string_view gift_key);
    // The gain the gift's sound plays at; 0.0 means it does not play.
    double gain(std::string_view gift_key) const;
    // Plays the gift's sound for a delivered action; the play id or 0. Never throws.
    int play_for(std::string_view gift_key) noexcept;
    // Plays the gift's sound now even when switched off (not when muted); the play id or 0.
    int preview(std::string_view gift_key);
    // Decodes every stored sound, then opens the output when any gift has a sound.
    void preload();
    // preload() on a "sound-preload" thread; the board must be owned by a shared_ptr.
    void preload_async();
    // True once a preload_async() run has ended (or none was started) within `timeout`.
    bool wait_preloaded(std::chrono::milliseconds timeout) const;
    // Closes the current engine; settings and caches stay.
    void close();

    // The configuration object this board was made for (compared by identity in install()).
    const void* cfg_identity() const { return cfg_identity_; }

private:
    void cleanup();
    static std::set<std::string> named_files(const Json& section);
    std::shared_ptr<Engine> make_engine(const std::string& device) const;
    void replace_engine(std::shared_ptr<Engine> fresh);
    bool has_gifts() const;

    const void* cfg_identity_;
    std::string config_path_;  // the configuration's "_path"; empty: save() does nothing
    std::filesystem::path dir_;
    std::shared_ptr<AudioBackend> backend_;

    mutable std::mutex settings_mu_;  // guards s_
    std::unique_ptr<Json> s_;
    std::set<std::string> saved_files_;  // the files the configuration on disk names (settings_mu_)

    mutable std::mutex engine_mu_;  // guards engine_ (the reference only)
    std::shared_ptr<Engine> engine_;

    // A stored file the decoder refused, as it was then: not decoded again until it changes.
    struct Refused {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type mtime;
        std::string refusal;
    };

    mutable std::mutex lock_;  // guards clips_, refused_ and problems_, for single map operations
    std::map<std::string, Clip> clips_;
    std::map<std::string, Refused> refused_;  // by stored file name
    std::map<std::string, std::string> problems_;

    std::mutex save_mu_;  // one save at a time, so an older copy never overwrites a newer one

    mutable std::mutex preload_mu_;
    mutable std::condition_variable preload_cv_;
    bool preloading_ = false;
};

// The installed board, or null before install().
std::shared_ptr<SoundBoard> board();
// Installs the board for `cfg` (the same configuration object again returns the installed board
// unchanged), closing a board installed for another configuration, and starts its preload.
std::shared_ptr<SoundBoard> install(const Json& cfg, const std::filesystem::path& state_dir,
                                    std::shared_ptr<AudioBackend> backend = {});

// The `sound-check FILE` command: prints one JSON line and returns the exit code (0 played,
// 1 refused or no output, 2 no file named).
int sound_check_main(const std::vector<std::string>& args);

}  // namespace ostrel::sounds
