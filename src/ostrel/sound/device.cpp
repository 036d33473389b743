#include "ostrel/sound/device.hpp"

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include "ostrel/util/log.hpp"

namespace ostrel::sounds {

namespace {

// Beyond this many distinct texts the libraries' messages are dropped: a library that keeps
// inventing new lines cannot grow the log or this set without end.
constexpr std::size_t MAX_LIBRARY_MESSAGES = 200;

void library_message(std::string text) {
    static std::mutex mu;
    static std::set<std::string> seen;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    {
        std::lock_guard<std::mutex> g(mu);
        if (seen.size() >= MAX_LIBRARY_MESSAGES || !seen.insert(text).second) return;
    }
    static const log::Logger logger("sound");
    logger.info("Sound library: %s", text);
}

// ALSA's error handler: its default prints "ALSA lib file:line:(function) message" to stderr.
extern "C" void alsa_message(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::string message = std::string("ALSA lib ") + (file ? file : "?") + ":" + std::to_string(line) + ":(" +
                          (function ? function : "?") + ") " + text;
    if (err != 0) message += std::string(": ") + snd_strerror(err);
    library_message(std::move(message));
}

void sdl_message(void*, int, SDL_LogPriority, const char* message) {
    library_message(std::string("SDL: ") + (message ? message : ""));
}

// SDL's audio subsystem is set up once and kept for the process; its calls (listing, opening,
// closing) are serialised here. The callback never takes this mutex, so closing a device (which
// waits for a running callback) cannot deadlock with it.
std::mutex& sdl_mutex() {
    static std::mutex mu;
    return mu;
}

class SdlStream : public AudioStream {
public:
    SdlStream(PullFn pull, int channels) : pull_(std::move(pull)), channels_(channels) {}
    ~SdlStream() override {
        if (id_ != 0) {
            std::lock_guard<std::mutex> g(sdl_mutex());
            SDL_CloseAudioDevice(id_);
        }
    }
    void start() override {
        std::lock_guard<std::mutex> g(sdl_mutex());
        SDL_PauseAudioDevice(id_, 0);
    }
    static void callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<SdlStream*>(user);
        const int frames = len / static_cast<int>(sizeof(std::int16_t)) / self->channels_;
        try {
            self->pull_(reinterpret_cast<std::int16_t*>(stream), frames);
        } catch (...) {
            std::memset(stream, 0, static_cast<std::size_t>(len));
        }
    }
    SDL_AudioDeviceID id_ = 0;

private:
    PullFn pull_;
    int channels_;
};

class SdlBackend : public AudioBackend {
public:
    std::vector<PlaybackDevice> playback_devices() override {
        std::lock_guard<std::mutex> g(sdl_mutex());
        init_locked("Velmora");
        const int n = SDL_GetNumAudioDevices(0);
        if (n < 0) throw AudioDeviceError(SDL_GetError(), "SDLError");
        std::vector<PlaybackDevice> out;
        for (int i = 0; i < n; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            if (name) out.push_back({name, name});
        }
        return out;
    }

    std::unique_ptr<AudioStream> open(const OutputParams& params, PullFn pull) override {
        auto stream = std::make_unique<SdlStream>(std::move(pull), params.channels);
        std::lock_guard<std::mutex> g(sdl_mutex());
        init_locked(params.app_name);
        SDL_AudioSpec want{};
        want.freq = params.rate;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(params.channels);
        want.samples = static_cast<Uint16>(
            std::clamp(static_cast<long>(params.rate) * std::max(params.buffer_ms, 1) / 1000, 16L, 32768L));
        want.callback = &SdlStream::callback;
        want.userdata = stream.get();
        SDL_AudioSpec have{};
        // No allowed changes: SDL converts to the device's own format, so the callback always
        // gets 16-bit stereo at our rate in buffers of the size asked for.
        const SDL_AudioDeviceID id =
            SDL_OpenAudioDevice(params.device_id ? params.device_id->c_str() : nullptr, 0, &want, &have, 0);
        if (id == 0) throw AudioDeviceError(SDL_GetError(), "SDLError");
        stream->id_ = id;
        return stream;
    }

private:
    void init_locked(const std::string& app_name) {
        if (!app_name.empty()) {
            SDL_SetHint(SDL_HINT_APP_NAME, app_name.c_str());
            SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, app_name.c_str());
        }
        if (SDL_WasInit(SDL_INIT_AUDIO)) return;
        route_library_messages();
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw AudioDeviceError(SDL_GetError(), "SDLError");
    }
};

}  // namespace

void route_library_messages() {
    static std::once_flag once;
    // ALSA is the library SDL loads for its ALSA driver: one copy per process, so its handler
    // set here is the one SDL's calls report through.
    std::call_once(once, [] {
        snd_lib_error_set_handler(&alsa_message);
        SDL_LogSetOutputFunction(&sdl_message, nullptr);
    });
}

std::shared_ptr<AudioBackend> sdl_backend() {
    static const std::shared_ptr<AudioBackend> backend = std::make_shared<SdlBackend>();
    return backend;
}

// ---- ManualAudioBackend ----

class ManualStream : public AudioStream {
public:
    ManualStream(ManualAudioBackend* owner, PullFn pull) : owner_(owner), pull_(std::move(pull)) {}
    ~ManualStream() override {
        std::lock_guard<std::mutex> g(owner_->mu_);
        --owner_->open_now_;
        if (owner_->current_ == this) {
            owner_->pull_ = nullptr;
            owner_->started_ = false;
            owner_->current_ = nullptr;
        }
    }
    void start() override {
        std::lock_guard<std::mutex> g(owner_->mu_);
        owner_->pull_ = pull_;
        owner_->started_ = true;
        owner_->current_ = this;
    }

private:
    ManualAudioBackend* owner_;
    PullFn pull_;
};

std::vector<PlaybackDevice> ManualAudioBackend::playback_devices() {
    std::lock_guard<std::mutex> g(mu_);
    if (!list_error_.empty()) throw AudioDeviceError(list_error_);
    return devices_;
}

std::unique_ptr<AudioStream> ManualAudioBackend::open(const OutputParams& params, PullFn pull) {
    std::lock_guard<std::mutex> g(mu_);
    last_params_ = params;
    if (!open_error_.empty()) throw AudioDeviceError(open_error_);
    ++opened_;
    ++open_now_;
    channels_ = params.channels;
    return std::make_unique<ManualStream>(this, std::move(pull));
}

void ManualAudioBackend::set_devices(std::vector<PlaybackDevice> devices) {
    std::lock_guard<std::mutex> g(mu_);
    devices_ = std::move(devices);
}

void ManualAudioBackend::fail_list(std::string message) {
    std::lock_guard<std::mutex> g(mu_);
    list_error_ = std::move(message);
}

void ManualAudioBackend::fail_open(std::string message) {
    std::lock_guard<std::mutex> g(mu_);
    open_error_ = std::move(message);
}

std::vector<std::int16_t> ManualAudioBackend::pull(int frames) {
    // Held across the call, as a real device's close waits for a running callback.
    std::lock_guard<std::mutex> g(mu_);
    if (!started_ || !pull_) return {};
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_));
    pull_(out.data(), frames);
    return out;
}

int ManualAudioBackend::opened() const {
    std::lock_guard<std::mutex> g(mu_);
    return opened_;
}

int ManualAudioBackend::open_now() const {
    std::lock_guard<std::mutex> g(mu_);
    return open_now_;
}

OutputParams ManualAudioBackend::last_params() const {
    std::lock_guard<std::mutex> g(mu_);
    return last_params_;
}

}  // namespace ostrel::sounds
