/*
 * Builds the main window for one game mode and wires its pages to the objects that do the work.
 * The constructor fills the options the caller left empty, creates the action objects, then the
 * pages, and shows either the open game or the home page. Pages don't know the window: each gets a
 * host struct of callbacks that capture `this` and forward to the action objects, so those must
 * exist before a callback runs. The pages also read settings and services through WindowServices,
 * which the window implements. The latest state is kept in `snap_` and mirrored into `box_` by
 * set_snap().
 */
#include "ostrel/qtui/shell/main_window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/snapshot.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/parkour/maps.hpp"
#include "ostrel/platform/desktop.hpp"
#include "ostrel/qtui/actions/blocks_actions.hpp"
#include "ostrel/qtui/actions/connection_actions.hpp"
#include "ostrel/qtui/actions/horror_actions.hpp"
#include "ostrel/qtui/actions/mode_actions.hpp"
#include "ostrel/qtui/actions/parkour_actions.hpp"
#include "ostrel/qtui/actions/playrooms_actions.hpp"
#include "ostrel/qtui/actions/tools_actions.hpp"
#include "ostrel/qtui/blocks/blocks_dashboard.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/entry/watchdog.hpp"
#include "ostrel/qtui/gameplay/gameplay_page.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/horror/horror_dashboard.hpp"
#include "ostrel/qtui/horror/horror_gameplay_page.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/curtain.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/launcher/home_page.hpp"
#include "ostrel/qtui/launcher/sidebar.hpp"
#include "ostrel/qtui/library/library_page.hpp"
#include "ostrel/qtui/library/look.hpp"
#include "ostrel/qtui/pages/activity_page.hpp"
#include "ostrel/qtui/pages/dashboard.hpp"
#include "ostrel/qtui/pages/worlds_page.hpp"
#include "ostrel/qtui/parkour/dashboard.hpp"
#include "ostrel/qtui/parkour/gameplay_page.hpp"
#include "ostrel/qtui/parkour/parkour_pages.hpp"
#include "ostrel/qtui/playrooms/playrooms_dashboard.hpp"
#include "ostrel/qtui/playrooms/playrooms_gameplay_page.hpp"
#include "ostrel/qtui/replace/replace_dashboard.hpp"
#include "ostrel/qtui/replace/replace_page.hpp"
#include "ostrel/qtui/stream/color_text.hpp"
#include "ostrel/qtui/stream/stream_windows.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/updater/result.hpp"
#include "ostrel/util/paths.hpp"

#ifndef VELMORA_SITE_URL
#define VELMORA_SITE_URL ""
#endif

namespace ostrel::qtui {

namespace {

// The available area leaves out what the desktop reserves, such as a task bar. Without a screen
// the result is empty, and the callers must cope with that.
std::optional<QRect> real_screen_area() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry();
}

// A text field of a configuration section, empty when the section or the field is missing or
// not a text.
std::string section_text(const Json& cfg, const char* section, const char* field) {
    // Each level is checked before it is indexed: operator[] on a const Json must not be used with
    // a missing key, and the settings may hold a value of another type.
    if (!cfg.is_object() || !cfg.contains(section)) return {};
    const Json& s = cfg[section];
    if (!s.is_object() || !s.contains(field) || !s[field].is_string()) return {};
    return s[field].get<std::string>();
}

}  // namespace

std::string main_window_title(bool simulate) {
    return std::string(theme::PRODUCT_NAME) + (simulate ? "  [SIMULATION]" : "");
}

// The order of the body is a contract: options get their defaults first, since later steps call
// them without a test; the action objects come before build_pages(), and the home page is added
// after the pages. `mode` falls back to "survival" and is fixed before `tabs`, which is computed
// from it.
MainWindow::MainWindow(Backend& backend, Options options)
    : QMainWindow(nullptr),
      b(backend),
      mode(backend.mode().empty() ? std::string("survival") : backend.mode()),
      tabs(shell::tabs_for(mode)),
      latest(),
      loghandler(std::make_shared<QueueLogHandler>()),
      options_(std::move(options)),
      snap_(std::make_shared<const Json>(Json::object())) {
    scheduler_ = options_.scheduler ? options_.scheduler : &QtScheduler::instance();
    // Needed by make_key(), which hands this back-end to each shortcut while the pages are built.
    if (!options_.hotkey_backend) options_.hotkey_backend = window_hotkey_backend();
    // The stream windows open on the screen the window stands on, unless the caller names the area.
    std::function<std::optional<QRect>()> stream_area = options_.screen_area;
    // Filled only after `stream_area` was copied, so the stream windows still receive an empty
    // function when the caller named no area.
    if (!options_.screen_area) options_.screen_area = real_screen_area;
    if (!options_.open_url) options_.open_url = library::open_url;
    if (!options_.site_url) options_.site_url = QString::fromUtf8(VELMORA_SITE_URL);
    // These defaults capture `this` and ask the back-end at each call, so their answers follow its
    // state instead of freezing what held at construction.
    if (!options_.engine_ready) options_.engine_ready = [this] { return b.has_controller(); };
    if (!options_.short_snapshot) options_.short_snapshot = [this] { return snapshot_short(b); };
    if (!options_.controller_info) options_.controller_info = [this] { return controller_info_of(b); };
    if (!options_.stream_windows) options_.stream_windows = stream::stream_windows();
    // The crown only shows it: the verdict as last seen, no look of its own.
    if (!options_.server_running)
        options_.server_running = [this] { return b.server().kept_whose().whose == ownership::Whose::OURS; };
    // Publishes the empty object at once, so a reader of the box gets the same starting value as
    // `snap_`.
    box_->set(snap_);
    if (!options_.pick_folder)
        options_.pick_folder = [](QWidget* parent, const QString& title, const QString& dir) {
            return QFileDialog::getExistingDirectory(parent, title, dir);
        };
    if (!options_.pick_color) options_.pick_color = stream::dialog_pick_color;
    if (!options_.pick_file)
        options_.pick_file = [](QWidget* parent, const QString& title, const QString& dir,
                                const QString& filters) {
            return QFileDialog::getOpenFileName(parent, title, dir, filters);
        };
    // Errors of jobs come back through error() and so appear as a dialog of this window.
    jobs_ = new Jobs(this, *scheduler_, this,
                     [this](const std::string& title, const std::string& text) { error(title, text); });
    {
        actions::ModeActions::Deps d;
        d.mode = mode;
        // Read at the time of the call, because a reset can begin and end long after these
        // callbacks were made.
        d.resetting = [this] { return resetting; };
        d.close = [this](bool stop_server) { on_close(stop_server); };
        d.restart_command = options_.restart_command ? options_.restart_command
                                                     : [] { return updater::app_restart_command(); };
        d.start = options_.start_process;
        d.keep = options_.relaunch_keep;
        d.maximized = [this] { return isMaximized(); };
        // Only these two modes have a map to save and to name; in the others both callbacks stay
        // empty.
        if (mode == "parkour" || mode == "dropper") {
            d.save_parkour = [this](const Json& changes) { parkour::save_settings(*this, changes); };
            d.map_name = [](const std::string& id) -> std::optional<std::string> {
                if (const ostrel::parkour::MapInfo* m = ostrel::parkour::find_map(id)) return m->name;
                return std::nullopt;
            };
        }
        mode_actions = std::make_unique<actions::ModeActions>(*this, std::move(d));
    }

    // All four action objects are made whatever the mode is. The horror and playrooms hosts, for
    // example, open their overlay through `pk`, so it can't be limited to the parkour modes.
    bd = std::make_unique<actions::BlocksActions>(
        *this, shell::StreamWindowHost{overlays, *options_.stream_windows, this, stream_area});
    pk = std::make_unique<actions::ParkourActions>(
        *this, shell::StreamWindowHost{overlays, *options_.stream_windows, this, stream_area});
    hz = std::make_unique<actions::HorrorActions>(*this);
    pr = std::make_unique<actions::PlayroomsActions>(
        *this, shell::StreamWindowHost{overlays, *options_.stream_windows, this, stream_area});

    conn_actions =
        std::make_unique<actions::ConnectionActions>(*this, actions::ConnectionActions::engine_of(b));
    // From here on log lines also reach this window's queue; the destructor takes the handler out
    // again.
    log::add_sink(loghandler);
    setWindowTitle(QString::fromStdString(main_window_title(b.simulate())));
    setMinimumSize(1100, 720);
    // Uses the area function filled in above; an empty area is passed on as it is.
    resize(shell::first_size(options_.screen_area()));

    root_widget = options_.make_root ? options_.make_root() : backdrop::make_root();
    // A root supplied by the caller may be a plain widget without a crown, in which case the light
    // and the crown are left alone.
    if (CrownRoot* cr = crown_root()) {
        cr->set_light(mode);
        cr->place_crown(backdrop::CROWN_INTRO, false);
    }
    setCentralWidget(root_widget);

    QHBoxLayout* row = widgets::hbox(root_widget, {}, 0);
    sidebar = _sidebar();
    row->addWidget(sidebar, 0);
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    QVBoxLayout* column = widgets::vbox(content, {}, 0);
    column->addWidget(_header());
    stack = new QStackedWidget;
    column->addWidget(stack, 1);
    row->addWidget(content, 1);

    // Both must exist before build_pages(): gameplay_actions() calls tools->bind() and
    // _start_overlay_web() calls into `tools` while the pages are still being made.
    world_actions = std::make_unique<actions::WorldActions>(this, *this, world_host());
    actions::ToolsActions::Hooks tool_hooks;
    tool_hooks.make_overlay = options_.make_overlay;
    tools = std::make_unique<actions::ToolsActions>(*this, std::move(tool_hooks));
    build_pages();
    finish_pages();
    // The activity page is live only while it is the page on show. It starts switched off, and
    // each change of the stack's current page decides anew.
    if (activity) {
        activity->set_live(false);
        connect(stack, &QStackedWidget::currentChanged, this,
                [this] { activity->set_live(stack->currentWidget() == activity); });
    }
    // Added after finish_pages(), so the stack index of each mode page equals its index in
    // `pages`; the home page comes behind them and has no index there.
    home = _home();
    stack->addWidget(home);
    _look_for_games();
    curtain = new Curtain(root_widget);

    if (_take_open_game())
        show_tab(0);
    else
        show_home();

    // Without this option nothing polls by itself, and the caller has to call poll() to move the
    // state on.
    if (options_.poll_timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, slot(this, "state poll", [this] { poll(); }));
        timer->start(POLL_MS);
    }
    if (options_.watchdog) watchdog = new Watchdog(this, &b);
}

// Takes apart by hand what must not wait for Qt's own deletion of children, which runs only after
// the members of this class are gone. Deleting an overlay that is already closed and null does
// nothing.
MainWindow::~MainWindow() {
    // The stream windows are top-level windows of their own: they go first, while the services
    // they were made with are still there.
    for (auto& [name, win] : overlays) delete win.data();
    log::remove_sink(loghandler);
    // The overlay server stops while the window it serves is whole (a request thread still answering
    // holds the snapshot box itself).
    tools.reset();
    // The probe under way ends before the root it writes to goes.
    if (unstuck_key) unstuck_key->clear();
    // The key objects are children of the window and would be deleted later anyway. Clearing them
    // here ends their threads' emits while the members used by the actions still exist; presses
    // already queued are dropped with the receiver.
    if (pause_key) pause_key->clear();
}

// Makes one shortcut from `section`.`field` of the settings, or from `fallback` when that text is
// missing, empty or not a text. The result is never null: a combination that can't be registered
// still yields an object, with the reason in its error(), which the page can show.
GlobalHotkey* MainWindow::make_key(const std::string& what, const std::string& section,
                                   const std::string& field, const std::string& fallback,
                                   std::function<void()> action) {
    auto* key = new GlobalHotkey(options_.hotkey_backend, this);
    // Named before it registers, so its log lines name it.
    key->set_what(QString::fromStdString(what));
    // Pressed on the shortcut's own thread: the action runs on the GUI thread.
    connect(key, &GlobalHotkey::pressed, this, slot(this, "shortcut", std::move(action)),
            Qt::QueuedConnection);
    // Holding the shared pointer keeps this settings object alive while it is read, even if the
    // back-end replaces it meanwhile.
    const std::shared_ptr<const Json> cfg = config();
    std::string seq = section_text(*cfg, section.c_str(), field.c_str());
    if (seq.empty()) seq = fallback;
    // Comes after the connect, since a press can arrive as soon as the registration stands.
    key->set(QString::fromStdString(seq));
    return key;
}

// Fills `pages` in the order of the tabs for the current mode, with the library behind them.
// Members a mode doesn't use, such as `worlds` or `blocks_page`, are left unset, so code shared
// between modes has to test them.
void MainWindow::build_pages() {
    WindowServices& w = *this;
    if (mode == "playrooms" || mode == "horror") {
        if (mode == "playrooms")
            dashboard = new playrooms::PlayroomsDashboard(w, playrooms_host());
        else
            dashboard = new horror::HorrorDashboard(w, horror_dashboard_host());
        gifts = new gifts::GiftsPage(w);
        if (mode == "playrooms")
            gameplay = new playrooms::PlayroomsGameplayPage(w, playrooms_host());
        else
            gameplay = new horror::HorrorGameplayPage(w, horror_gameplay_host());
        activity = new pages::ActivityPage(w, {mode, [this] { tools->open_logs(); }});
        pages = {dashboard, gifts, gameplay, activity};
        _start_overlay_web();
    } else if (mode == "parkour" || mode == "dropper") {
        dashboard = new parkour::ParkourDashboard(w, mode, parkour_dashboard_host());
        gifts = new gifts::GiftsPage(w);
        auto* play = new parkour::ParkourGameplayPage(w, mode, parkour_gameplay_host());
        gameplay = play;
        activity = new pages::ActivityPage(w, {mode, [this] { tools->open_logs(); }});
        pages = {dashboard, gifts, gameplay, activity};
        _start_overlay_web();
        // The page is built before its key, so it is told about the key afterwards. The action
        // names its source "shortcut", which tells it apart from a press of the button.
        unstuck_key = make_key("Emergency Unstuck", "parkour", "unstuck_hotkey", std::string(DEFAULT_HOTKEY),
                               [this] { pk_unstuck("shortcut"); });
        play->show_hotkey(*unstuck_key);
    } else if (mode == "blocks" || mode == "replace") {
        // Both block modes share the layout, the hosts and the pause action; only the dashboard,
        // the mode's page and the texts differ.
        const bool replace = mode == "replace";
        if (replace)
            dashboard = new replace::ReplaceDashboard(
                w, dashboard_host(), [this] { bd_toggle_pause("button"); }, [this] { bd->bd_countdown(); });
        else
            dashboard = new blocks::BlocksDashboard(
                w, dashboard_host(), [this] { bd_toggle_pause("button"); }, [this] { bd->bd_countdown(); });
        if (replace)
            blocks_page = new replace::ReplacePage(w, blocks_page_host());
        else
            blocks_page = new blocks::BlocksPage(w, blocks_page_host());
        widgets::Page* mode_page = blocks_page;
        gifts = new gifts::GiftsPage(w);
        worlds = new pages::WorldsPage(w, worlds_host());
        auto* play = new gameplay::GameplayPage(w, b.simulate(), gameplay_actions());
        gameplay = play;
        play->block_mode();
        activity = new pages::ActivityPage(w, {mode, [this] { tools->open_logs(); }});
        // The worlds page is not in `pages` and so never enters the stack. The window becomes its
        // parent to own it, and the explicit hide() keeps it from appearing as a loose child when
        // the window is shown.
        worlds->setParent(this);
        worlds->hide();
        pages = {dashboard, mode_page, gifts, gameplay, activity};
        // The mode name doubles as the settings section, so "blocks" and "replace" each keep a
        // pause shortcut of their own.
        pause_key = make_key(replace ? "Chunk Replacement pause" : "Block Destruction pause", mode,
                             "pause_hotkey", "Ctrl+Shift+P", [this] { bd_toggle_pause("shortcut"); });
        blocks_page->show_hotkey(*pause_key);
    } else {
        dashboard = new pages::Dashboard(w, dashboard_host());
        gifts = new gifts::GiftsPage(w);
        worlds = new pages::WorldsPage(w, worlds_host());
        gameplay = new gameplay::GameplayPage(w, b.simulate(), gameplay_actions());
        activity = new pages::ActivityPage(w, {mode, [this] { tools->open_logs(); }});
        worlds->setParent(this);
        worlds->hide();
        pages = {dashboard, gifts, gameplay, activity};
    }
    // Switching from the library goes through `mode_actions`, which was created before the pages.
    library = new library::LibraryPage(
        mode, [this](const std::string& target) { mode_actions->switch_mode(target); });
    // Pushed last so that it takes no index from the mode's tabs.
    pages.push_back(library);
}

// Callbacks for the dashboards of the survival and block modes. Values that change are read by the
// lambda at each call; only `starts_server` is a plain value, taken once when the host is made.
pages::DashboardHost MainWindow::dashboard_host() {
    pages::DashboardHost host;
    host.game_title = [this] { return game_title(); };
    host.resetting = [this] { return resetting; };
    // A borrowed pointer, null while there is no status; the window keeps ownership, so a page
    // should ask again and not store it.
    host.reset_status = [this] { return reset_status.get(); };
    host.can_next_world = [this](const Json& s) { return world_actions->can_next_world(s); };
    // Hands out a copy, so the page can walk through the gifts while the window's own list
    // changes.
    host.latest = [this] { return std::vector<GiftEntry>(latest.items().begin(), latest.items().end()); };
    host.on_connect = [this](const std::string& user) { on_connect(user); };
    host.on_disconnect = [this] { on_disconnect(); };
    host.on_pause = [this] { toggle_pause(); };
    host.on_start_server = [this] { start_server(); };
    host.on_next_world = [this] { next_world(); };
    host.starts_server = b.start_server();
    return host;
}

// Unlike dashboard_host() this one has no world or reset callbacks; runs, jumps to a place and the
// overlay go to `pk`, a change of map to `mode_actions`.
parkour::ParkourDashboardHost MainWindow::parkour_dashboard_host() {
    parkour::ParkourDashboardHost host;
    host.game_title = [this] { return game_title(); };
    host.latest = [this] { return std::vector<GiftEntry>(latest.items().begin(), latest.items().end()); };
    host.on_connect = [this](const std::string& user) { on_connect(user); };
    host.on_disconnect = [this] { on_disconnect(); };
    host.on_pause = [this] { toggle_pause(); };
    host.on_start_server = [this] { start_server(); };
    host.starts_server = b.start_server();
    host.pk_new_run = [this] { pk->pk_new_run(); };
    host.pk_goto = [this](const std::string& text) { pk->pk_goto(text); };
    host.pk_cancel_reset = [this] { pk->pk_cancel_reset(); };
    host.pk_unstuck = [this](const std::string& source) { pk_unstuck(source); };
    host.pk_overlay = [this](const std::string& kind) { pk->pk_overlay(kind); };
    host.pk_switch_map = [this](const std::string& id) { return mode_actions->pk_switch_map(id); };
    host.open_url = [this](const QString& url) { return options_.open_url(url); };
    return host;
}

// Callbacks for the settings side of the parkour modes. Choices that alter the overlay's look are
// followed by pk_overlay_restyle().
parkour::ParkourGameplayHost MainWindow::parkour_gameplay_host() {
    parkour::ParkourGameplayHost host;
    host.pk_safety_changed = [this] { pk->pk_safety_changed(); };
    host.pk_victory_changed = [this] { pk->pk_victory_changed(); };
    host.pk_test_celebration = [this](std::function<void(const std::string&)> done) {
        pk->pk_test_celebration(std::move(done));
    };
    host.pk_overlay_restyle = [this] { pk->pk_overlay_restyle(); };
    host.pick_file = [this](QWidget* parent, const QString& title, const QString& dir) {
        // The victory sound is the page's only file choice.
        return options_.pick_file(parent, title, dir, QStringLiteral("Sounds (*.wav *.mp3)"));
    };
    host.pick_color = [this](const QColor& initial, QWidget* parent, const QString& title) {
        return pick_color(initial, parent, title);
    };
    // Read through the member because the shortcut is created after the page; a pointer copied
    // here would miss it.
    host.unstuck_key = [this] { return unstuck_key; };
    return host;
}

// Host shared by the pages of "blocks" and "replace". Pausing takes the source as a text, so the
// button, the page and the shortcut all end in the same bd_toggle_pause().
blocks::BlocksPageHost MainWindow::blocks_page_host() {
    blocks::BlocksPageHost host;
    host.toggle_pause = [this](const std::string& source) { bd_toggle_pause(source); };
    host.settings_changed = [this] { bd->bd_settings_changed(); };
    host.countdown = [this] { bd->bd_countdown(); };
    host.lucky_test = [this](const std::string& outcome, std::function<void(const std::string&)> done) {
        bd->bd_lucky_test(outcome, std::move(done));
    };
    // Searches for the page instead of using a fixed index, because its place depends on the mode:
    // 2 in the block modes, 1 in the others.
    host.show_gifts = [this] {
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pages[i] == gifts) show_tab(int(i));
    };
    host.pick_color = [this](const QColor& initial, QWidget* parent, const QString& title) {
        return pick_color(initial, parent, title);
    };
    host.restart_round = [this] { bd->bd_restart_round(); };
    // Passes a chosen name on, unlike the window's own next_world(), which calls the same action
    // without one.
    host.next_world = [this](const std::string& name) { world_actions->on_next_world(name); };
    host.menu_watchable = [] { return platform::desktop_reads_exist(); };
    return host;
}

// Runs belong to `hz`, while the overlay window comes from `pk`, which serves the other modes too.
horror::HorrorDashboardHost MainWindow::horror_dashboard_host() {
    horror::HorrorDashboardHost host;
    host.game_title = [this] { return game_title(); };
    host.latest = [this] { return std::vector<GiftEntry>(latest.items().begin(), latest.items().end()); };
    host.on_connect = [this](const std::string& user) { on_connect(user); };
    host.on_disconnect = [this] { on_disconnect(); };
    host.on_pause = [this] { toggle_pause(); };
    host.hz_launch = [this] { return hz->hz_launch(); };
    host.hz_new_run = [this] { hz->hz_new_run(); };
    host.hz_goto = [this](const std::string& text) { hz->hz_goto(text); };
    host.hz_cancel_reset = [this] { hz->hz_cancel_reset(); };
    host.pk_overlay = [this](const std::string& kind) { pk->pk_overlay(kind); };
    return host;
}

// The page brings its own file filters, so pick_file is passed through with all four arguments,
// unlike in the parkour host.
horror::HorrorGameplayHost MainWindow::horror_gameplay_host() {
    horror::HorrorGameplayHost host;
    host.pick_file = [this](QWidget* parent, const QString& title, const QString& dir,
                            const QString& filters) {
        return options_.pick_file(parent, title, dir, filters);
    };
    host.pick_color = [this](const QColor& initial, QWidget* parent, const QString& title) {
        return pick_color(initial, parent, title);
    };
    host.restyle = [this] { pk->pk_overlay_restyle(); };
    return host;
}

// One host for both the playrooms dashboard and the gameplay page; each gets a separate copy made
// by its own call.
playrooms::PlayroomsHost MainWindow::playrooms_host() {
    playrooms::PlayroomsHost host;
    host.game_title = [this] { return game_title(); };
    host.latest = [this] { return std::vector<GiftEntry>(latest.items().begin(), latest.items().end()); };
    host.on_connect = [this](const std::string& user) { on_connect(user); };
    host.on_disconnect = [this] { on_disconnect(); };
    host.on_pause = [this] { toggle_pause(); };
    host.pr_launch = [this] { return pr->pr_launch(); };
    host.pr_start_run = [this](bool fresh) { pr->pr_start_run(fresh); };
    host.pr_cancel_reset = [this] { pr->pr_cancel_reset(); };
    host.pr_test = [this](const std::string& key) { pr->pr_test(key); };
    host.pr_test_follow = [this] { pr->pr_test_follow(); };
    host.pr_notes_window = [this] { pr->pr_notes_window(); };
    host.pr_notes_preview = [this](const std::string& text, const std::string& color) {
        pr->pr_notes_preview(text, color);
    };
    host.pr_notes_restyle = [this] { pr->pr_notes_restyle(); };
    host.pr_game_preview = [this](const std::string& text, bool add) { pr->pr_game_preview(text, add); };
    host.pr_refresh_game = [this] { pr->pr_refresh_game(); };
    host.pr_install_mod = [this] { pr->pr_install_mod(); };
    host.pr_toggle_mod = [this] { pr->pr_toggle_mod(); };
    host.pr_uninstall_mod = [this] { pr->pr_uninstall_mod(); };
    host.pk_overlay = [this](const std::string& kind) { pk->pk_overlay(kind); };
    host.pk_overlay_restyle = [this] { pk->pk_overlay_restyle(); };
    // Copies the function itself and not a lambda that looks it up, so the constructor must have
    // put its default in place before the pages are built. A later change of the option would not
    // reach the page.
    host.pick_folder = options_.pick_folder;
    host.pick_color = [this](const QColor& initial, QWidget* parent, const QString& title) {
        return pick_color(initial, parent, title);
    };
    return host;
}

// The reset state comes from the same two members as in dashboard_host(), so both pages agree on
// whether a world change is under way.
pages::WorldsHost MainWindow::worlds_host() {
    pages::WorldsHost host;
    host.resetting = [this] { return resetting; };
    host.reset_status = [this] { return reset_status.get(); };
    host.can_next_world = [this](const Json& s) { return world_actions->can_next_world(s); };
    // Asked afresh at each call, so the page sees the server's current properties and not those at
    // start.
    host.props = [this] { return b.server().props(); };
    host.on_next_world = [this] { next_world(); };
    host.on_new_world = [this] { world_actions->on_new_world(); };
    host.open_backups = [this] { tools->open_backups(); };
    return host;
}

// Sets only `clear` here and lets `tools` fill in its own callbacks, which is why `tools` has to
// exist by then.
gameplay::GameplayActions MainWindow::gameplay_actions() {
    gameplay::GameplayActions a;
    a.clear = [this] { on_clear(); };
    tools->bind(a);
    return a;
}

// Puts the pages into the stack in their order in `pages` and gives them their headings and stage.
// Has to run on an empty stack, or the indexes would no longer match.
void MainWindow::finish_pages() {
    const shell::ModeInfo* info = shell::mode_info(mode);
    const QString title =
        info ? QString::fromUtf8(info->title.data(), qsizetype(info->title.size()))
             : QString::fromUtf8(theme::PRODUCT_NAME.data(), qsizetype(theme::PRODUCT_NAME.size()));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        widgets::Page* page = pages[i];
        stack->addWidget(page);
        // The library has no tab of its own, so `pages` can be longer than `tabs`; the test keeps
        // the index in range and leaves such a page without a kicker.
        if (i < tabs.size()) {
            // The mode's own page is named after the mode: "Chunk Replacement" once, not twice.
            const QString tab = QString::fromStdString(tabs[i]);
            page->set_kicker(tab.compare(title, Qt::CaseInsensitive) == 0 ? title
                                                                          : title + QStringLiteral("  \u00B7  ") + tab);
        }
        // The library is added to the stack like the rest but gets neither the mode's stage nor
        // the polish.
        if (page == library) continue;
        page->set_stage(mode, page == dashboard);
        polish_page(page);
    }
}

// Replaces null by an empty object, so `snap_` can be dereferenced everywhere without a test.
void MainWindow::keep_snapshot(std::shared_ptr<const Json> s) {
    set_snap(s ? std::move(s) : std::make_shared<const Json>(Json::object()));
}

// The one place that updates both holders together. Assigning `snap_` alone would leave readers of
// the box, such as the overlay server's request threads, with an older state.
void MainWindow::set_snap(std::shared_ptr<const Json> s) {
    snap_ = std::move(s);
    box_->set(snap_);
}

// Null when the root is of another type; callers have to test the result.
CrownRoot* MainWindow::crown_root() const { return dynamic_cast<CrownRoot*>(root_widget); }

// WindowServices -------------------------------------------------------------------------------

std::shared_ptr<const Json> MainWindow::config() const {
    std::shared_ptr<const Json> cfg = b.config();
    return cfg ? cfg : std::make_shared<const Json>(Json::object());
}

void MainWindow::info(const std::string& title, const std::string& text) {
    dialogs::info(this, QString::fromStdString(title), QString::fromStdString(text));
}

void MainWindow::error(const std::string& title, const std::string& text) {
    dialogs::error(this, QString::fromStdString(title), QString::fromStdString(text));
}

bool MainWindow::confirm(const std::string& title, const std::string& text, const std::string& ok) {
    return dialogs::confirm(this, QString::fromStdString(title), QString::fromStdString(text),
                            QString::fromStdString(ok));
}

bool MainWindow::confirm_warn(const std::string& title, const std::string& text, const std::string& ok) {
    return dialogs::confirm(this, QString::fromStdString(title), QString::fromStdString(text),
                            QString::fromStdString(ok), "Cancel", true, false);
}

// A clock passed in the options takes the place of the real one, so time can be steered from
// outside.
double MainWindow::now() const { return options_.clock ? options_.clock() : motion::now(); }

Backend::SimLive* MainWindow::sim() const { return b.sim(); }

std::filesystem::path MainWindow::gift_state_dir() const { return b.gift_state_dir(); }

std::filesystem::path MainWindow::catalog_dir() const { return b.catalog_dir(); }

std::optional<ControllerInfo> MainWindow::controller_info() const { return options_.controller_info(); }

// `take_job` may claim the job: when it returns true, `start` is not called and whoever took the
// job has to fulfil the promise. Otherwise the job starts at once on the back-end.
void MainWindow::dispatch_job(const std::string& name, std::function<void(Backend&)> start,
                              std::any promise) {
    if (options_.take_job && options_.take_job(name, promise)) return;
    start(b);
}

// The back-end's settings carry their own file path in the field "_path"; without it, or with a
// value that is no text, the result is empty.
QString MainWindow::settings_path() const {
    const std::shared_ptr<const Json> cfg = config();
    if (cfg->is_object() && cfg->contains("_path") && (*cfg)["_path"].is_string())
        return QString::fromStdString((*cfg)["_path"].get<std::string>());
    return {};
}

// Actions filled in by their own issues -----------------------------------------------------------

void MainWindow::open_account() { tools->open_account(); }
void MainWindow::open_setup() { tools->open_setup(); }
// Passes the mode switch itself along, so the action can work on the control that was clicked.
void MainWindow::_mode_clicked(int i) { mode_actions->_mode_clicked(i, mode_seg); }
void MainWindow::pk_unstuck(const std::string& source) { pk->pk_unstuck(source); }
void MainWindow::bd_toggle_pause(const std::string& source) { bd->bd_toggle_pause(source); }
void MainWindow::_start_overlay_web() { tools->_start_overlay_web(); }
bool MainWindow::on_connect(const std::string& user) { return conn_actions->on_connect(user); }
void MainWindow::on_disconnect() { conn_actions->on_disconnect(); }
void MainWindow::toggle_pause() { conn_actions->on_pause(); }
void MainWindow::start_server() { conn_actions->on_start_server(); }
void MainWindow::on_clear() { conn_actions->on_clear(); }
void MainWindow::next_world() { world_actions->on_next_world(); }

// Gives the world actions their way into the window. They receive the addresses of `resetting` and
// `reset_status`, the very members that the page hosts read, so a change made there shows on the
// pages without a further call.
actions::WorldHost MainWindow::world_host() {
    actions::WorldHost host;
    host.controller_ready = [this] { return options_.engine_ready(); };
    host.server_props = [this] { return b.server().props(); };
    host.server = [this]() -> ServerObject& { return b.server(); };
    host.disable_next = [this] {
        // The dashboard's type depends on the mode; for one that is no pages::Dashboard the cast
        // gives null and only the worlds page's button, if there is one, is disabled.
        if (auto* d = dynamic_cast<pages::Dashboard*>(dashboard); d && d->next_btn)
            d->next_btn->setEnabled(false);
        if (worlds && worlds->next_btn) worlds->next_btn->setEnabled(false);
    };
    host.resetting = &resetting;
    host.reset_status = &reset_status;
    return host;
}

// Called when the program is started a second time, so that the running window comes up instead.
void MainWindow::bring_forward() {
    gui_log().debug("Focus request from a second start");
    // show() alone leaves a minimized window minimized, so that state is lifted first. raise()
    // then only changes the stacking; the keyboard focus has to be asked for separately, and the
    // desktop may refuse it.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

}  // namespace ostrel::qtui
