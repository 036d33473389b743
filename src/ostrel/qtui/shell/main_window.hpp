#pragma once

// The program's main window, one per run, built for the running game mode: the launcher's sidebar
// on the left; on the right the header (search, the mode's tabs with their rail, the theme toggle)
// above the page stack (the tab pages in tab order, then Home). It is the pages' road to the engine
// (WindowServices), the root holder of the glass cards and the account dialog's host.
//
//   auto* win = new MainWindow(backend);   // hidden; the start-up shows it
//   win->show_tab(0);
//   win->on_close(true);                   // the close sequence without a question

#include <sys/types.h>

#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <QVariantAnimation>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/bridge/latest_gifts.hpp"
#include "ostrel/bridge/log_queue.hpp"
#include "ostrel/overlay/overlay_server.hpp"
#include "ostrel/qtui/account/account_host.hpp"
#include "ostrel/qtui/actions/world_actions.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/look/cardstyle.hpp"
#include "ostrel/qtui/kit/motion/roots.hpp"
#include "ostrel/qtui/shell/hotkey.hpp"
#include "ostrel/qtui/shell/probe_worker.hpp"
#include "ostrel/qtui/shell/snapshot_box.hpp"
#include "ostrel/qtui/shell/stream_window.hpp"
#include "ostrel/qtui/shell/stream_window_factory.hpp"
#include "ostrel/qtui/shell/tables.hpp"
#include "ostrel/util/future.hpp"
#include "ostrel/util/json.hpp"

class QFrame;
class QPushButton;
class QStackedWidget;
class QTimer;
class QCloseEvent;

namespace ostrel {
class Backend;
}

namespace ostrel::qtui {

class Curtain;
class Watchdog;

namespace launcher {
class HomePage;
class SearchBox;
class Sidebar;
}  // namespace launcher
namespace widgets {
class Avatar;
class ModePicker;
class Page;
class Pill;
class ThemeToggle;
}  // namespace widgets
namespace stage {
class TabRail;
}
namespace blocks {
class BlocksPage;
struct BlocksPageHost;
}  // namespace blocks
namespace horror {
struct HorrorDashboardHost;
struct HorrorGameplayHost;
}  // namespace horror
namespace actions {
class BlocksActions;
class ParkourActions;
class HorrorActions;
class PlayroomsActions;
class ModeActions;
class ConnectionActions;
class ToolsActions;
}  // namespace actions
namespace gameplay {
struct GameplayActions;
}
namespace playrooms {
struct PlayroomsHost;
}
namespace parkour {
struct ParkourDashboardHost;
struct ParkourGameplayHost;
}  // namespace parkour
namespace pages {
struct DashboardHost;
struct WorldsHost;
class ActivityPage;
class WorldsPage;
}  // namespace pages

// "Velmora", or "Velmora  [SIMULATION]" while simulating.
std::string main_window_title(bool simulate);

class MainWindow : public QMainWindow, public WindowServices, public RootHolder, public AccountHost {
public:
    static constexpr int POLL_MS = 300;
    static constexpr const char* OPEN_GAME_KEY = "launcher/open_game_once";
    // Set by a mode switch from a maximized window: the new window opens maximized too.
    static constexpr const char* OPEN_MAXIMIZED_KEY = "launcher/open_maximized_once";
    static constexpr int COMPACT_BELOW = 1560;
    static constexpr CrownPlacement CROWN_LIBRARY{0.62, 0.9, 0.3};

    // What tests replace; every default is the product's.
    struct Options {
        bool watchdog = true;
        bool poll_timer = true;
        // The clock of the window side, in seconds (default motion::now()).
        std::function<double()> clock;
        // The single-shot delays (default the real timers).
        Scheduler* scheduler = nullptr;
        // The system-wide shortcuts' back-end (default: the platform's, window_hotkey_backend()).
        std::shared_ptr<platform::HotkeyBackend> hotkey_backend;
        // The primary screen's available area; none: no screen (default: the real screen). When given,
        // the stream windows open in it too, else on the screen the window stands on.
        std::function<std::optional<QRect>()> screen_area;
        // Hands an address to the system's browser (default QDesktopServices::openUrl).
        // False when no browser took it.
        std::function<bool(const QString&)> open_url;
        // The website's base address (default: the build setting, empty when unset).
        std::optional<QString> site_url;
        // File pickers: (parent, title, starting folder) -> the path, empty when cancelled; the
        // file's also takes the dialog's filters ("Programs (*.exe)", ";;" between two).
        std::function<QString(QWidget*, const QString&, const QString&)> pick_folder;
        std::function<QString(QWidget*, const QString&, const QString&, const QString&)> pick_file;
        // The colour dialog: (initial colour, parent, title) -> the colour, invalid when cancelled.
        std::function<QColor(const QColor&, QWidget*, const QString&)> pick_color;
        // Makes the root (default backdrop::make_root()).
        std::function<QWidget*()> make_root;
        // Makes the stream windows (default: stream::stream_windows(); tests give doubles or
        // shell::no_stream_windows()).
        std::shared_ptr<shell::StreamWindowFactory> stream_windows;
        // Makes the overlay web server of the modes with overlay pages (default: the real server,
        // overlay::make_overlay_server).
        std::function<std::unique_ptr<overlay::OverlayServer>(
            overlay::StateProvider, int port, std::optional<std::filesystem::path> catalog_dir)>
            make_overlay;

        // The poll's view of the bridge (defaults: the bridge itself). Whether snapshots are
        // requested from the loop (ready, a controller, no error)...
        std::function<bool()> engine_ready;
        // ...the short snapshot built on the GUI thread otherwise...
        std::function<Json()> short_snapshot;
        // ...and the server check of the "art-busy" probe.
        std::function<bool()> server_running;
        // The running controller as the actions' look-ups see it.
        std::function<std::optional<ControllerInfo>()> controller_info;
        // Takes a named job before the bridge does; true when it was taken (a test's double
        // completes the promise, a std::any holding Promise<R>).
        std::function<bool(const std::string& name, std::any& promise)> take_job;

        // The close's limits, in seconds: the controller's shut-down (and the wait for a start-up
        // told to end), the game server's stop, an outside game's end.
        double close_wait_s = 30.0;
        double stop_wait_s = 150.0;
        double outside_wait_s = 90.0;

        // The mode switch's relaunch: the program file to start again (default: the updater's
        // app_restart_command) and the detached start (default: platform::start_detached).
        std::function<std::filesystem::path()> restart_command;
        std::function<pid_t(const std::vector<std::string>&, const std::filesystem::path&, bool)>
            start_process;
        // The options of this run the relaunch carries over (actions::relaunch_options).
        std::vector<std::string> relaunch_keep;
    };
    explicit MainWindow(Backend& b, Options options);
    explicit MainWindow(Backend& b) : MainWindow(b, Options{}) {}
    ~MainWindow() override;

    Backend& b;
    std::string mode;
    std::vector<std::string> tabs;
    LatestGifts latest;
    std::shared_ptr<QueueLogHandler> loghandler;
    // New World: running (GUI thread only) and its progress text (written by "new-world").
    bool resetting = false;
    actions::ResetStatus reset_status;
    // Next World and New World.
    std::unique_ptr<actions::WorldActions> world_actions;
    actions::WorldHost world_host();

    QWidget* root_widget = nullptr;
    launcher::Sidebar* sidebar = nullptr;
    QStackedWidget* stack = nullptr;
    widgets::Page* dashboard = nullptr;
    widgets::Page* gifts = nullptr;
    widgets::Page* gameplay = nullptr;
    pages::ActivityPage* activity = nullptr;
    // Block Destruction's page, or in the mode "replace" Chunk Replacement's (a BlocksPage).
    blocks::BlocksPage* blocks_page = nullptr;
    pages::WorldsPage* worlds = nullptr;
    std::vector<widgets::Page*> pages;
    widgets::Page* library = nullptr;
    launcher::HomePage* home = nullptr;
    Curtain* curtain = nullptr;
    QTimer* timer = nullptr;
    Watchdog* watchdog = nullptr;
    GlobalHotkey* unstuck_key = nullptr;
    GlobalHotkey* pause_key = nullptr;

    // Made by _header.
    launcher::SearchBox* search = nullptr;
    widgets::ModePicker* mode_seg = nullptr;
    QWidget* tab_box = nullptr;
    std::vector<QPushButton*> tab_btns;
    stage::TabRail* tab_rail = nullptr;
    widgets::Pill* live_pill = nullptr;
    widgets::ThemeToggle* toggle = nullptr;
    widgets::Avatar* avatar = nullptr;

    // WindowServices.
    Jobs& jobs() override { return *jobs_; }
    std::shared_ptr<const Json> snapshot() const override { return snap_; }
    std::shared_ptr<const Json> config() const override;
    void info(const std::string& title, const std::string& text) override;
    void error(const std::string& title, const std::string& text) override;
    bool confirm(const std::string& title, const std::string& text, const std::string& ok = "OK") override;
    bool confirm_warn(const std::string& title, const std::string& text, const std::string& ok) override;
    bool engine_ready() const override { return b.ready(); }
    Scheduler& scheduler() override { return *scheduler_; }
    double now() const override;
    Backend::SimLive* sim() const override;
    std::filesystem::path gift_state_dir() const override;
    std::filesystem::path catalog_dir() const override;
    std::filesystem::path state_dir() const override { return b.state_dir(); }
    std::optional<ControllerInfo> controller_info() const override;
    // RootHolder.
    QWidget* root() const override { return root_widget; }
    // AccountHost.
    QString settings_path() const override;
    QString display_name() const override;

    bool closing() const { return closing_.load(); }
    // The last snapshot kept (an empty object before the first answer).
    const std::shared_ptr<const Json>& snap() const { return snap_; }
    // Keeps a snapshot as the poll does (tests hand one in; null keeps an empty object).
    void keep_snapshot(std::shared_ptr<const Json> s);

    // Header and tabs.
    QFrame* _header();
    void show_tab(int i);
    void show_home();
    void _place_crown_for(QWidget* page);
    // Launcher navigation and the page entrance.
    void _enter(QWidget* page);
    QString game_title() const;
    launcher::Sidebar* _sidebar();
    launcher::HomePage* _home();
    QString _home_meta() const;
    // The engine's start-up failed (the last snapshot carries its error).
    bool _engine_failed() const;
    // The running mode's card badge on the Home page ("Running", "Not started", "Server failed",
    // "Game missing"), from the same reading of the snapshot as _home_meta.
    QString _home_badge() const;
    // The Parkour modes' readiness of their server folder (none elsewhere and while unknown).
    std::optional<bool> _prepared() const;
    // Looks at what each mode that is not running still lacks, on a thread of its own; its Home
    // card says "Ready" or names what is missing ("Game missing", "Plugin missing", "Maps
    // missing", ...: shell::minecraft_needs) once the answer comes back.
    void _look_for_games();
    void _side_picked(const QString& key);
    void _search(const QString& text);
    bool _take_open_game();
    // Shows the window as the mode switch that opened it left the last one: maximized or not.
    void show_as_left();
    // The crown root, or null over the painted sky.
    CrownRoot* crown_root() const;
    bool shown_once() const { return shown_once_; }
    bool crown_up() const { return crown_up_; }
    // The last entrance animation over the live aura (while it runs).
    QVariantAnimation* entrance() const { return entrance_; }
    // How many entrances were asked for (tests).
    int entrances() const { return entrances_; }

    // The state poll and the page refresh.
    void poll();
    void _refresh_page(int i);
    void _refresh_header();
    void _drain_log();
    // A snapshot request is in flight; it has its answer (tests).
    bool request_in_flight() const { return pending_.has_value(); }
    bool request_ready() const { return pending_ && pending_->ready(); }
    // The last snapshot for other threads, held by them too: a reader may outlive the window.
    std::shared_ptr<const shell::SnapshotBox> snapshot_box() const { return box_; }
    // The stream windows made so far, in the order made.
    std::vector<std::pair<std::string, QPointer<shell::StreamWindow>>> overlays;
    // The stream windows' maker (Options::stream_windows).
    shell::StreamWindowFactory& stream_windows() { return *options_.stream_windows; }
    // The colour dialog the pages' colour fields open (Options::pick_color).
    QColor pick_color(const QColor& initial, QWidget* parent, const QString& title) {
        return options_.pick_color(initial, parent, title);
    }
    // The "art-busy" probe's thread (tests wait on it).
    shell::ProbeWorker& probes() { return probes_; }
    // The thread of _look_for_games (tests drain it).
    shell::ProbeWorker& game_looks() { return game_looks_; }
    // The clock at the last probe's start; 0.0: never.
    double busy_at() const { return busy_at_; }
    // How often _refresh_page ran (tests).
    int page_refreshes() const { return page_refreshes_; }

    // The overlay server, the account dialog, the setup guide, the folders and the simulated
    // LIVE (made before the pages, which call into it).
    std::unique_ptr<actions::ToolsActions> tools;
    void open_account();
    void open_setup() override;

    // The user actions this window reaches, each handed to the action class of its area.
    void _mode_clicked(int i);
    // The block modes' and the parkour actions (the SAVE ME window serves every outside mode too).
    std::unique_ptr<actions::BlocksActions> bd;
    std::unique_ptr<actions::ParkourActions> pk;
    // The horror mode's and Playrooms' actions.
    std::unique_ptr<actions::HorrorActions> hz;
    std::unique_ptr<actions::PlayroomsActions> pr;
    // The mode and map switch (the library's Play, the sidebar, Home and the picker reach it).
    std::unique_ptr<actions::ModeActions> mode_actions;
    void pk_unstuck(const std::string& source = "button");
    void bd_toggle_pause(const std::string& source = "button");
    void _start_overlay_web();
    // Connection, pause, server start and "Remove viewer mobs".
    std::unique_ptr<actions::ConnectionActions> conn_actions;
    bool on_connect(const std::string& user);
    void on_disconnect();
    void toggle_pause();
    void start_server();
    void on_clear();
    void next_world();

    // The close sequence: the bridge's shut-down on the thread "closing" (30 s at most), then the
    // server object's wait when everything stops, the log handler removed, the application quit.
    void on_close(bool stop_server) override;
    // The close with the question (the window's own close request).
    void on_close();
    // The close without a question (a close signal: a logout, a shut-down, SIGTERM): the server
    // stops where it is this run's to stop, as the question would offer, and is left alone elsewhere.
    void on_close_request();
    // Brings the window up (the focus request of a second start).
    void bring_forward();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dispatch_job(const std::string& name, std::function<void(Backend&)> start,
                      std::any promise) override;

private:
    void build_pages();
    void finish_pages();
    // The Survival dashboard's view of this window.
    pages::DashboardHost dashboard_host();
    // The gameplay page's view of this window's actions.
    gameplay::GameplayActions gameplay_actions();
    // The Parkour and Dropper dashboard's view of this window.
    parkour::ParkourDashboardHost parkour_dashboard_host();
    // The Parkour and Dropper gameplay page's view of this window's actions.
    parkour::ParkourGameplayHost parkour_gameplay_host();
    // The worlds page's view of this window.
    pages::WorldsHost worlds_host();
    // The Blocks page's road to the window's block-mode actions.
    blocks::BlocksPageHost blocks_page_host();
    // The horror dashboard's view of this window and its actions.
    horror::HorrorDashboardHost horror_dashboard_host();
    // The horror Gameplay page's pickers and the stream windows' restyle.
    horror::HorrorGameplayHost horror_gameplay_host();
    // The Playrooms pages' road to the window's actions.
    playrooms::PlayroomsHost playrooms_host();
    GlobalHotkey* make_key(const std::string& what, const std::string& section, const std::string& field,
                           const std::string& fallback, std::function<void()> action);

    Options options_;
    Scheduler* scheduler_ = nullptr;
    Jobs* jobs_ = nullptr;
    void set_snap(std::shared_ptr<const Json> s);
    void close_sequence(std::optional<bool> stop_server);
    void closing_work(bool stop_server);

    std::optional<Future<std::shared_ptr<const Json>>> pending_;
    std::shared_ptr<const Json> snap_;
    // Why the last snapshot request failed; empty once one succeeds.
    std::string snap_error_;
    std::shared_ptr<shell::SnapshotBox> box_ = std::make_shared<shell::SnapshotBox>();
    double busy_at_ = 0.0;
    // The poll's steps that failed at their last run (their failure is logged once).
    std::vector<std::string> failing_steps_;
    shell::ProbeWorker probes_;
    shell::ProbeWorker game_looks_;  // apart from probes_, which paces the server probe
    std::atomic<bool> closing_{false};
    bool shown_once_ = false;
    bool crown_up_ = false;
    bool first_show_done_ = false;
    int page_refreshes_ = 0;
    int entrances_ = 0;
    QPointer<QVariantAnimation> entrance_;
};

}  // namespace ostrel::qtui
