#pragma once

// The legacy Tk control window: the TikTok connection, the game server, the world pool and
// spawning at a glance, the everyday controls and the activity log, driving the Survival engine
// through the same bridge as the Qt window. It is the Tk root window itself. Opened by the
// command-line entry's word "gui" (ostrel-cli) through run_gui.
//
// Threads: everything here runs on the Tk thread (the process's main thread) except the log
// handler's emit and the New World worker, which hand their results over through the queue and the
// mutex-guarded status text. The engine's state is read only from the snapshot (polled every
// POLL_MS after the previous tick ended, one request in flight); work goes to the loop through ops.
//
//   tk::Session tk;  Backend b(cfg, {.simulate = true});
//   tk::MainWindow win(tk, b);   b.start();   tk.main_loop();   // win.closing: the close ran

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "ostrel/bridge/sim_press.hpp"
#include "ostrel/ops/connection.hpp"
#include "ostrel/tk/tk.hpp"
#include "ostrel/util/future.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/world/reset_status.hpp"
#include "ostrel/world/world_reset.hpp"

namespace ostrel::gift_catalog {
class Catalog;
}

namespace ostrel {
class Backend;
class QueueLogHandler;
namespace ops::worlds {
struct NewWorldOutcome;
}
namespace platform {
class FocusServer;
}
}  // namespace ostrel

namespace ostrel::tk {

inline constexpr std::string_view TITLE = "TikTok LIVE -> Minecraft";

// The status colours by state word ("#9e9e9e" for a word not in the table).
std::string color_of(std::string_view state);

// The close's bounded waits and the snapshot request, replaceable by tests.
struct MainWindowOptions {
    // The close's bounded waits: the engine's shut-down, then the game server's end.
    double shutdown_wait_s = 30.0;
    double server_wait_s = 90.0;
    // The snapshot request of a poll tick; empty: the engine's snapshot op through the bridge.
    std::function<Future<std::shared_ptr<const Json>>()> request_snapshot{};
    // Whether the engine can answer it; empty: the bridge has a controller. Until then the tick
    // shows the short form (snapshot_short).
    std::function<bool()> engine_ready{};
    // New World's bounded waits on the Tk thread and how often `finish` looks at the outcome.
    double check_wait_s = 15.0;
    double pause_wait_s = 10.0;
    double after_wait_s = 10.0;
    int finish_every_ms = 500;
    // How long a save hook waits for the engine to take new gift sections.
    double apply_wait_s = 10.0;
    // The reset run on the "new-world" thread; empty: WorldReset over the bridge's Paper server.
    std::function<world::NewWorldResult(bool backup, const std::function<void(const std::string&)>& progress)>
        run_reset{};
};

class GiftSettingsWindow;

class MainWindow {
public:
    static constexpr int POLL_MS = 300;

    using Options = MainWindowOptions;

    MainWindow(Session& tk, Backend& backend, Options options = {});
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // --- the window's attributes -------------------------------------------------------------------
    Session& tk;
    const std::string root = ".";
    Backend& b;
    std::shared_ptr<const Json> cfg;  // the bridge's configuration as published when the window was made
    std::shared_ptr<QueueLogHandler> logq;
    bool closing = false;
    bool resetting = false;
    std::string _poll_id;
    std::string username;  // the Tk variable's name
    std::string user_entry, save_btn, connect_btn, disconnect_btn, tt_dot, tt_label;
    std::string mc_dot, mc_label, server_btn, world_btn;
    std::string next_btn, pool_label, pool_detail;
    std::string pause_btn, clear_btn, gifts_btn, stats;
    std::string log;  // the activity pane (a text widget)
    // The simulated TikTok panel: built only when the bridge simulates (_sim_n then holds a value).
    std::string sim_live_btn, sim_comment, sim_gift;  // the button, the two Tk variables' names
    std::string sim_gift_box;                         // the gift entry (a combobox)
    std::optional<int> _sim_n;

    // The New World progress text; the "new-world" thread writes it.
    world::ResetStatus reset_status;
    // The outcome of the last New World: its result, or the error's text.
    std::optional<std::variant<world::NewWorldResult, std::string>> last_reset;
    // The New World question while it is open.
    std::string new_world_dialog;

    // --- building ------------------------------------------------------------------------------------
    std::string _dot(const std::string& parent);
    void _set_dot(const std::string& canvas, const std::string& color);
    void _build();

    // --- the poll ------------------------------------------------------------------------------------
    // One tick: the status refresh, then the log drain; the next tick POLL_MS after this one ended.
    void poll();
    // The status display over the newest snapshot (it first collects the request in flight and
    // asks for the next).
    void _refresh();
    void _drain_log();
    // The newest snapshot (null before the first).
    const std::shared_ptr<const Json>& snap() const { return snap_; }
    // Tests: shows `snap` as if a tick had just received it.
    void set_snap_for_tests(std::shared_ptr<const Json> snap) { snap_ = std::move(snap); }
    // Tests: the snapshot requests made so far.
    int snapshot_requests() const { return snapshot_requests_; }

    // --- the close -----------------------------------------------------------------------------------
    // The close sequence; stop_server none: the streamer is asked.
    void on_close(std::optional<bool> stop_server = std::nullopt);
    // The close without a question (a close signal: a logout, a shut-down, SIGTERM): the server
    // stops where it is this run's to stop, as the question would offer, and is left alone elsewhere.
    void on_close_request();

    // The focus request: deiconify, raise and focus.
    void bring_forward();

    // --- commands ------------------------------------------------------------------------------------
    // True when the name was saved.
    bool on_save();
    void on_connect();
    void on_disconnect();
    void on_start_server();
    void on_next_world();
    void on_pause();
    void on_clear();
    // The Gift Settings window: the open one raised and focused, else a new one on the shared
    // catalogue, kept in gift_win.
    std::shared_ptr<GiftSettingsWindow> on_gift_settings();
    std::shared_ptr<GiftSettingsWindow> gift_win;

    // --- the gift windows' services ----------------------------------------------------------------
    // The shared gift catalogue, made on first use for the bridge's catalogue folder (its gift state
    // folder when it has none) and kept for the window's life.
    std::shared_ptr<gift_catalog::Catalog> catalog;
    std::shared_ptr<gift_catalog::Catalog> ensure_catalog();
    // Downloads TikTok's gift list into `catalog` on the loop; `callback` runs once on the Tk thread
    // with none, or "<Type>: <text>" after "Could not download the TikTok gift list: %s" was logged.
    void refresh_gift_library(std::function<void(std::optional<std::string> error)> callback);
    // The Gift Settings window's save hook: the engine takes the new sections (waited at most
    // apply_wait_s; a failure or no answer is thrown to the caller), then the log line.
    void saved(const Json& actions, const Json& gifts);

    // --- New World ---------------------------------------------------------------------------------
    // (why it may not run now, or none; the gift jobs waiting). Throws when the check fails or gives
    // no answer within check_wait_s.
    std::pair<std::optional<std::string>, int> new_world_precheck();
    // The question dialog: (go ahead, back up first), once it was closed.
    std::pair<bool, bool> ask_new_world(int pending);
    using Confirm = std::function<std::pair<bool, bool>(int pending)>;
    void on_new_world(Confirm confirm = {});
    // Looks at the reset's outcome; once it is there, the wrap-up (tests call it by hand).
    void finish();

    // --- the simulated TikTok panel --------------------------------------------------------------
    // Without the running controller (it makes the simulated LIVE) each control hands nothing over:
    // it logs "[sim] <control> not done: <why>" and a box says why (engine_absent_text).
    void _build_sim(const std::string& outer);
    // The gift entry's offers: the keys of a gifts section just saved (gift_settings::gift_keys).
    void _sim_gifts(const Json& gifts);
    void sim_toggle_live();
    void sim_drop();
    void sim_end_live();
    void sim_send_comment();
    void sim_flood();
    void sim_send_gift();

private:
    // The check of a control that needs the controller: `here` (the bridge has one, or what the
    // control needs of it), else a box `title` says why (engine_absent_text) and it gives false.
    bool engine_here(const char* title, bool here);
    bool sim_here(const char* what);
    bool sim_goes(SimPress press);
    std::string label_text(const std::string& path);
    void configure(const std::string& path, std::string_view option, const Arg& value);
    void set_state(const std::string& path, bool enabled);
    void take_snapshot();

    void start_reset(bool backup);

    Options options_;
    std::string saved_username_;  // the name config.json holds, as this window saved or found it
    std::shared_ptr<ops::worlds::NewWorldOutcome> outcome_;
    bool was_paused_ = false;
    std::optional<Future<ops::connection::ServerStart>> server_start_;
    std::optional<Future<std::shared_ptr<const Json>>> pending_;
    std::shared_ptr<const Json> snap_;
    int snapshot_requests_ = 0;
    // Why the last snapshot request failed (empty after one that arrived): logged once per reason.
    std::string snap_error_;
};

// The single-instance lock of the configuration file `cfg_path`, taken before the start loads or
// writes anything: 0 when this process holds it (also when it already did), else 3 once the running
// window was asked forward, with a box only when none answered (or when no lock file could be
// opened).
int hold_instance_lock(const std::filesystem::path& cfg_path);

// Starts the Tk control window and runs it until it is gone: the single-instance lock of cfg's
// "_path" (hold_instance_lock; refused: exit 3), the root window, the bridge (Survival, `simulate`,
// `start_server`), the window, the controller thread, the main loop. 0 when the close sequence
// ended it, else 1. Throws NoDisplay without a display.
// `started` (tests) is called with the window once the controller thread was started.
int run_gui(const Json& cfg, bool simulate, bool start_server,
            const std::function<void(MainWindow&)>& started = {});

}  // namespace ostrel::tk
