#pragma once

// The bridge's loop side, shared by its own units (the start-up, the shut-down, the snapshot).
// Engine only: never included by window code.

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/util/async.hpp"

namespace ostrel {

class RconClient;
class Minecraft;
struct RconSettings;

struct Backend::Impl {
    Impl(Backend& b, const ModeRegistry& registry, ModeClasses classes);

    // The controller thread's body: the start-up, then the loop for good.
    void thread_main();
    // The start-up steps, in their fixed order, on the loop.
    Awaitable<void> init();
    // The RCON settings; a mode whose server folder is made later waits for its server.properties.
    Awaitable<RconSettings> mode_rcon_settings(const Json& cfg);
    // Sets or clears the bridge's waiting text.
    void set_waiting(std::optional<std::string> text);
    // The start guard task: a check every guard_interval_s on the worker pool until cancelled.
    Awaitable<void> start_guard();
    Awaitable<void> shutdown(bool stop_server);
    // Sets ready once and wakes wait_ready().
    void publish_ready();
    // Throws the stop of the start-up when it was asked for.
    void check_stop() const;

    Backend& b;
    const ModeRegistry& registry;
    const ModeClasses classes;

    // Declared first: destroyed last (after everything that runs on it).
    boost::asio::io_context ctx;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::atomic<std::thread::id> loop_thread{};
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> settle_stopped{false};  // the close ended the settle's wait
    mutable std::mutex ready_mu;
    mutable std::condition_variable ready_cv;

    // Loop only, from here on. The gateway lives as long as the bridge: App holds it by reference.
    std::shared_ptr<RconClient> rcon;
    std::unique_ptr<Minecraft> mc;
    std::unique_ptr<FakeLive> fake;
    std::unique_ptr<App> app;
    std::unique_ptr<TikTokSource> source;
    std::function<void(const Json&)> record;  // the live gift recorder's record; empty when off
    TaskGroup tasks;
    // The mode settings ops hold it from their claim to their republish: one save at a time, so the
    // configuration in memory changes in the order the file was written.
    AsyncLock settings_lock;
    TaskHandle guard;
    bool guard_started = false;
    // Set by the shut-down before it cancels the guard: read by the guard's look on the worker.
    std::shared_ptr<std::atomic<bool>> guard_stopping = std::make_shared<std::atomic<bool>>(false);
    // The guard task's body has begun (a task cancelled before its first turn never runs it), and
    // has ended (its look under way included).
    bool guard_entered = false;
    Event guard_ended;

    // The snapshot's Parkour save-gift cache: the assignment key it was computed for and its result.
    std::optional<std::string> save_gift_key;
    std::shared_ptr<const Json> save_gift;
};

}  // namespace ostrel
