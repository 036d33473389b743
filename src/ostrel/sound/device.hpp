#pragma once

// The audio output behind the sound engine: a list of playback devices and one playback stream
// fed by a pull callback on the device's own thread. The program uses SDL2's audio; tests and
// benchmarks use ManualAudioBackend, whose buffers the caller pulls itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::sounds {

// A failure of the audio output. `kind` names the failure's kind for the engine's failure text
// ("<kind>: <message>").
class AudioDeviceError : public std::runtime_error {
public:
    explicit AudioDeviceError(const std::string& message, std::string kind = "AudioDeviceError")
        : std::runtime_error(message), kind_(std::move(kind)) {}
    const std::string& kind() const { return kind_; }

private:
    std::string kind_;
};

struct PlaybackDevice {
    std::string name;
    std::string id;  // what open() takes to choose this device
};

struct OutputParams {
    int rate = 48000;
    int channels = 2;  // interleaved signed 16-bit samples
    int buffer_ms = 10;
    std::optional<std::string> device_id;  // none: the system's default output
    std::string app_name;
};

// Fills `out` with exactly `frames` frames (frames * channels values). Runs on the device's
// thread and must not throw.
using PullFn = std::function<void(std::int16_t* out, int frames)>;

// One open playback stream. Destroying it stops the pulls and releases the device; after the
// destructor returns the pull function is never called again.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Begins the pulls.
    virtual void start() = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // The playback devices in the system's order. Throws AudioDeviceError when the list cannot be had.
    virtual std::vector<PlaybackDevice> playback_devices() = 0;
    // Opens a stream that will call `pull` once started. Throws AudioDeviceError.
    virtual std::unique_ptr<AudioStream> open(const OutputParams& params, PullFn pull) = 0;
};

// The process's SDL2 audio output (SDL_AUDIODRIVER chooses the driver; "dummy" keeps the
// callback running without a sound card). Its first use calls route_library_messages.
std::shared_ptr<AudioBackend> sdl_backend();

// Sends the sound libraries' own messages (SDL's log output, ALSA's error lines, such as the ones
// it prints on a machine without a sound card) to the program's log ("sound", INFO), each
// distinct text once per run, instead of to standard error. Safe to call more than once.
void route_library_messages();

// A backend whose device list and failures are set by the caller and whose open stream is pulled
// by the caller (pull() stands in for the device thread).
class ManualAudioBackend : public AudioBackend {
public:
    std::vector<PlaybackDevice> playback_devices() override;
    std::unique_ptr<AudioStream> open(const OutputParams& params, PullFn pull) override;

    void set_devices(std::vector<PlaybackDevice> devices);
    // Makes the device list fail with `message` (empty: the list works).
    void fail_list(std::string message);
    // Makes open() fail with `message` (empty: opening works).
    void fail_open(std::string message);

    // Asks the open, started stream for `frames` frames; empty when no stream is started.
    std::vector<std::int16_t> pull(int frames);
    // Streams opened so far, and streams open now.
    int opened() const;
    int open_now() const;
    // The parameters of the latest open().
    OutputParams last_params() const;

private:
    friend class ManualStream;
    mutable std::mutex mu_;
    std::vector<PlaybackDevice> devices_;
    std::string list_error_;
    std::string open_error_;
    int opened_ = 0;
    int open_now_ = 0;
    OutputParams last_params_;
    int channels_ = 2;
    PullFn pull_;  // the started stream's
    bool started_ = false;
    const void* current_ = nullptr;  // the started stream
};

}  // namespace ostrel::sounds
