#pragma once

// The controller bridge: the one object that owns the controller thread and its event loop, builds
// the running mode's engine there in a fixed order, and is the only way other threads hand work to
// the engine. The window includes this header, so it carries no Asio: jobs are plain functions and
// results come back as std::future. (Coroutine jobs: bridge/backend_async.hpp, engine side only.)
//
//   ostrel::Backend& b = *new ostrel::Backend(cfg, {.simulate = true});   // never destroyed
//   b.start();                                   // the "controller" thread runs the start-up
//   b.wait_ready(60.0);
//   if (b.has_controller()) {
//       std::future<std::string> f = b.call([&b] { return b.app()->status_line(); });
//   }
//   b.call(ops::engine::shutdown(true)).wait_for(30.0);   // the close sequence, from a worker thread
//   ostrel::exit_process(0);                     // the thread is detached: never join, never destroy
//
// Threads. The constructor and start() run on the constructing thread (the GUI thread). Everything
// of the engine (controller, gateway, TikTok connection, simulated LIVE, configuration) is built and
// used on the controller thread only. ready() is set once by that thread, after error(), app(),
// source() and fake() got their final values; the accessors of those return nothing before it, so
// any thread may read them. Their objects' operations run on the loop, through call().
//
// The loop never stops: after the start-up (successful or not) it runs until the process ends, so a
// plain job still runs after a failed start-up; jobs that need the controller (call_app, the
// snapshot's ready form, the shut-down) answer at once with the start-up error instead.

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ostrel/bridge/job.hpp"
#include "ostrel/util/clock_fwd.hpp"
#include "ostrel/util/future.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel {

class App;
class FakeLive;
class ServerObject;
class TikTokSource;
class ModeRegistry;

namespace blocks {
class BlockList;
}

namespace sounds {
class SoundBoard;
}

// The thread-safe wait of call() ran out ("no answer within N s"); the job still runs.
class CallTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A job that needs the controller met a start-up that failed; the text is the bridge's error().
class StartupFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The running mode's controller or server class is not part of this build yet.
class ModeNotAvailableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "ConfigError: <text>": the name of the program's own error class (ConfigError, RconError,
// RconAuthError, SoundError, ...), or "Error" for any other exception, ": " and its text.
std::string error_text(const std::exception_ptr& e);

// A failed start-up as the streamer reads it, after the window's "The app could not start: ": the
// program's own user errors (UserError: written for the streamer) by their text alone, with paths
// inside the program's folder made relative to it; a file-system failure by its place, what is
// wrong there and what to do; another failure of a class the program names as error_text gives it
// ("ModeNotAvailableError: ..."); any other by its text alone.
std::string startup_error_text(const std::exception_ptr& e);

struct BackendOptions {
    bool simulate = false;     // the TikTok side is the simulated LIVE
    bool start_server = true;  // the bridge may start the game server and run the start guard
    std::string mode = "survival";
    // The mode's state folder; empty: the default (ROOT/state), and the controllers get none.
    std::filesystem::path state_dir{};
    // The gift catalogue's folder; empty: ROOT/state.
    std::filesystem::path catalog_dir{};
    // The classes per mode; null: ModeRegistry::global().
    const ModeRegistry* modes = nullptr;
    // The loop's clock (sleeps, time-outs, the start guard's wait); null: default_clock().
    Clock* clock = nullptr;
    // Seconds between two start-guard checks.
    double guard_interval_s = 5.0;
    // Builds the live gift recorder's record function for the catalogue folder; empty: the gift
    // catalogue's LiveGiftRecorder. (Tests make it fail.)
    std::function<std::function<void(const Json& entry)>(const std::filesystem::path& catalog_dir)>
        make_recorder{};
};

class Backend {
public:
    // Installs the sound board, builds the mode's server object (a placeholder for a mode whose
    // server class is not registered yet) and the loop. Starts no thread and runs nothing on the
    // loop. Throws what the sound board's install or the server object's constructor throws.
    explicit Backend(Json cfg, BackendOptions options = {});
    // Never run while the controller thread lives: a bridge lives until the process ends.
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // Starts the detached "controller" thread, which runs the start-up and then the loop for good.
    // Once; returns at once.
    void start();

    // Asks a start-up still running to end before its next step (and before the server start);
    // it then fails with "Error: The start-up was stopped". Any thread.
    void cancel_startup();
    // cancel_startup() was called. Any thread.
    bool startup_cancelled() const;
    // The close ended the start-up while its settle waited (for another program's change, for the
    // folder's server to stop): the server stands as the start-up found it, and the close leaves it
    // so instead of waiting for that stop again. Any thread.
    bool settle_stopped() const;

    // --- any thread ------------------------------------------------------------------------------
    // The start-up has ended, successfully or not. Never cleared.
    bool ready() const { return ready_.load(std::memory_order_acquire); }
    // Waits at most `timeout_s` real seconds for ready(); true when it is set.
    bool wait_ready(double timeout_s) const;
    // The start-up failure (startup_error_text), none while there is none or before ready().
    std::optional<std::string> error() const;
    // While the start-up waits for the mode's server folder (made by its preparation or its first
    // server start): what the streamer does to end the wait, in the mode's words; none otherwise.
    std::optional<std::string> waiting() const;
    // ready(), a controller exists and no start-up error: the window may post the snapshot.
    bool has_controller() const { return ready() && app() && !error(); }
    // The mode's controller, TikTok connection and simulated LIVE; null before ready() and where the
    // start-up did not get that far. Their operations belong to the loop.
    App* app() const { return ready() ? app_ : nullptr; }
    TikTokSource* source() const { return ready() ? source_ : nullptr; }
    FakeLive* fake() const { return ready() ? fake_ : nullptr; }
    // What the window asks of the controller without holding it, fixed once it exists: its mode id
    // (App::mode_id, empty for Survival and Parkour) and whether it offers the parkour operations
    // (ParkourControl). Empty and false before ready() and without a controller.
    std::string app_mode() const { return app() ? app_mode_ : std::string(); }
    bool app_parkour() const { return app() && app_parkour_; }
    // The block modes' votable block ids as the controller last published them; empty without a
    // Block Destruction or Chunk Replacement controller. Any thread.
    std::vector<std::string> block_types() const;

    bool simulate() const { return options_.simulate; }
    bool start_server() const { return options_.start_server; }
    const std::string& mode() const { return options_.mode; }
    const std::filesystem::path& state_dir() const { return options_.state_dir; }
    const std::filesystem::path& catalog_dir() const { return catalog_dir_; }
    ServerObject& server() const { return *server_; }
    const std::shared_ptr<sounds::SoundBoard>& sounds() const { return sounds_; }

    // True on the controller thread.
    bool on_loop_thread() const;
    // The controller thread runs its loop (the watchdog's question).
    bool loop_running() const { return loop_running_.load(std::memory_order_acquire); }

    // Runs fn() on the controller thread, inside one step of the loop; the future completes with
    // its result or exception. Short jobs only: the loop waits while fn runs.
    template <class F>
    std::future<std::invoke_result_t<F&>> call(F fn);
    // The same, waiting at most `wait_s` seconds on the calling thread for the result (rethrown
    // exception). Throws CallTimeout when the time is up (the job still runs; its result is
    // dropped), and std::logic_error at once on the controller thread, whose loop would wait for a
    // job only it can run.
    template <class F>
    std::invoke_result_t<F&> call(F fn, double wait_s);
    // call() for a job of the controller: fn(App&). Fails at once with StartupFailed after a failed
    // start-up, and with std::runtime_error "The app is still starting" when it runs while there
    // is no controller.
    template <class F>
    std::future<std::invoke_result_t<F&, App&>> call_app(F fn);
    // Hands fn over without a result; an exception out of it is logged on "gui".
    void post(std::function<void()> fn);

    // --- named jobs (the ops) ----------------------------------------------------------------------
    // Hands the job over; the future completes on the loop with its result or failure. A failure to
    // hand it over is thrown here.
    template <class R>
    Future<R> call(jobs::Job<R> job);
    // Hands a job over without a result; its failure is logged at ERROR on "gui" as
    // "background job <name> failed: <Type>: <text>".
    void post(jobs::Job<void> job);
    // Runs fn on the controller loop's thread, inside one step of the loop (jobs' own hand-over).
    void dispatch(std::function<void()> fn) { post_job(std::move(fn)); }

    // --- thread-safe facades -----------------------------------------------------------------------
    // The running configuration as an immutable copy: the one taken at construction, then the one
    // published after each change on the loop. A reader keeps the copy it took.
    std::shared_ptr<const Json> config() const;
    // Loop only: publishes a copy of cfg() for config(); every op that changes cfg() calls it.
    void publish_config();
    // The gift processor's state folder once the controller exists, before that the bridge's state
    // folder (ROOT/state when none was given).
    std::filesystem::path gift_state_dir() const;
    // The simulated LIVE's on-air flag (atomic on its side); null until ready() with a simulated
    // LIVE, so the window never includes the simulator's header.
    class SimLive {
    public:
        virtual ~SimLive() = default;
        virtual bool live() const = 0;
        virtual void set_live(bool live) = 0;
        virtual void toggle_live() = 0;
    };
    SimLive* sim() const;

    // The overlay web server of the modes with overlay pages, as its starter (the window) reported
    // it: the port it listens on, or none and why the pages are off (a refused web_port, or a start
    // that failed and its reason). The snapshot carries it as "overlay", the one field every
    // dashboard's Browser Source line reads. Any thread.
    struct OverlayState {
        std::optional<int> port;
        std::string off;  // without a port: the streamer's sentence
    };
    void set_overlay(OverlayState state);
    // None before a report (and in the modes without overlay pages).
    std::optional<OverlayState> overlay() const;

    // --- engine jobs the window runs (each posts its coroutine itself) --------------------------
    // Sets the running configuration's TikTok name ("tiktok" "username") on the loop.
    std::future<void> set_username(std::string name);

    // --- loop only -------------------------------------------------------------------------------
    // The engine's configuration (the running controller's), owned by the bridge.
    Json& cfg() { return *cfg_; }
    // Whether the start guard task runs (tests).
    bool guard_started() const;
    // The loop's clock.
    Clock& clock() const { return *clock_; }

    // Internal: the loop's state, reached by the engine-only header.
    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    void post_job(std::function<void()> job);
    std::optional<std::string> failed_text() const;

    BackendOptions options_;
    std::filesystem::path catalog_dir_;
    std::unique_ptr<Json> cfg_;
    Clock* clock_;
    std::shared_ptr<sounds::SoundBoard> sounds_;
    std::unique_ptr<ServerObject> server_;
    std::unique_ptr<Impl> impl_;
    // Written by the controller thread before ready_ is released.
    App* app_ = nullptr;
    TikTokSource* source_ = nullptr;
    FakeLive* fake_ = nullptr;
    std::string app_mode_;
    bool app_parkour_ = false;
    std::shared_ptr<blocks::BlockList> block_list_;  // null without a block-mode controller
    std::optional<std::string> error_;
    mutable std::mutex waiting_mu_;
    std::optional<std::string> waiting_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> loop_running_{false};
    std::atomic<bool> started_{false};
    std::unique_ptr<SimLive> sim_;  // made by the controller thread before ready_ is released
    mutable std::mutex config_mu_;
    std::shared_ptr<const Json> published_;
    mutable std::mutex overlay_mu_;
    std::optional<OverlayState> overlay_;
};

// ---------------------------------------------------------------------------------------------

template <class F>
std::future<std::invoke_result_t<F&>> Backend::call(F fn) {
    using R = std::invoke_result_t<F&>;
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> result = promise->get_future();
    auto f = std::make_shared<F>(std::move(fn));
    post_job([promise, f] {
        try {
            if constexpr (std::is_void_v<R>) {
                (*f)();
                promise->set_value();
            } else {
                promise->set_value((*f)());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return result;
}

template <class F>
std::invoke_result_t<F&> Backend::call(F fn, double wait_s) {
    if (on_loop_thread()) throw std::logic_error("Backend::call with a wait on the controller thread");
    auto result = call(std::move(fn));
    if (result.wait_for(std::chrono::duration<double>(wait_s < 0 ? 0.0 : wait_s)) !=
        std::future_status::ready)
        throw CallTimeout("no answer within " + std::to_string(static_cast<long long>(wait_s)) + " s");
    return result.get();
}

template <class R>
Future<R> Backend::call(jobs::Job<R> job) {
    Promise<R> promise;
    Future<R> result = promise.future();
    job.start(*this, std::move(promise));
    return result;
}

template <class R, class F>
jobs::Job<R> jobs::plain_job(std::string name, F fn) {
    return Job<R>(std::move(name), [fn = std::move(fn)](Backend& b, Promise<R> p) mutable {
        b.dispatch([&b, fn = std::move(fn), p = std::move(p)]() mutable { p.run([&] { return fn(b); }); });
    });
}

template <class R, class F>
jobs::Job<R> jobs::app_job(std::string name, F fn) {
    return Job<R>(std::move(name), [fn = std::move(fn)](Backend& b, Promise<R> p) mutable {
        if (auto failed = b.error()) {
            p.set_exception(std::make_exception_ptr(StartupFailed(*failed)));
            return;
        }
        b.dispatch([&b, fn = std::move(fn), p = std::move(p)]() mutable {
            p.run([&]() -> R {
                if (auto failed = b.error()) throw StartupFailed(*failed);
                App* app = b.app();
                if (!app) throw std::runtime_error("The app is still starting");
                return fn(b, *app);
            });
        });
    });
}

template <class F>
std::future<std::invoke_result_t<F&, App&>> Backend::call_app(F fn) {
    using R = std::invoke_result_t<F&, App&>;
    if (auto failed = failed_text()) {
        std::promise<R> p;
        p.set_exception(std::make_exception_ptr(StartupFailed(*failed)));
        return p.get_future();
    }
    return call([this, fn = std::move(fn)]() mutable -> R {
        if (auto failed = failed_text()) throw StartupFailed(*failed);
        if (!app_ || !ready()) throw std::runtime_error("The app is still starting");
        return fn(*app_);
    });
}

}  // namespace ostrel
