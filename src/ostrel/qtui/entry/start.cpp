#include "ostrel/qtui/entry/start.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/platform/close_signals.hpp"
#include "ostrel/platform/focus.hpp"
#include "ostrel/platform/instance_lock.hpp"
#include "ostrel/qtui/entry/program.hpp"
#include "ostrel/qtui/entry/updater.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/base/velmora_application.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/launcher/home_page.hpp"
#include "ostrel/qtui/setup/setup_window.hpp"
#include "ostrel/qtui/shell/main_window.hpp"
#include "ostrel/qtui/splash/intro.hpp"
#include "ostrel/qtui/splash/splash.hpp"
#include "ostrel/server/setup_checks.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/leak_check.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"

namespace fs = std::filesystem;

namespace ostrel::qtui {

namespace {

std::vector<std::string> process_args;
// The application's argc and argv must outlive it.
int app_argc = 0;
std::vector<std::string> app_arg_text;
std::vector<char*> app_argv;

// The TikTok connection exists and is not DISCONNECTED, as the last snapshot shows it (the window
// reads engine state only through the snapshot; before the connection exists there is none).
bool tiktok_connected(const MainWindow& win) {
    const auto& snap = win.snap();
    if (!snap || !snap->is_object() || !snap->contains("tiktok")) return false;
    const Json& t = (*snap)["tiktok"];
    if (!t.is_object() || !t.contains("state") || !t["state"].is_string()) return false;
    return t["state"].get<std::string>() != "DISCONNECTED";
}

std::string text_at(const Json& cfg, const char* key) {
    if (cfg.is_object() && cfg.contains(key) && cfg[key].is_string()) return cfg[key].get<std::string>();
    return {};
}

// SIGTERM and SIGINT call `on_close` on the GUI thread while `context` lives. The handler and
// the pipe are installed once; each window of the start-up (the setup guide, then the main
// window) hooks its own close to them.
void watch_close_signals(QObject* context, std::function<void()> on_close) {
    const int fd = platform::close_signal_fd();
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     slot(context, "close request", [on_close = std::move(on_close)] {
                         platform::drain_close_signals();
                         on_close();
                     }));
}

// The setup guide with its two log lines; a close request ends it as its close button does.
bool run_setup_guide(const Json& cfg, bool starts_server) {
    SetupOptions options;
    options.starts_server = starts_server;
    SetupWindow guide(cfg, std::move(options));
    watch_close_signals(&guide, [&guide] { guide.close(); });
    gui_log().info("Setup guide opened: Velmora is not ready to run the game server yet");
    const bool done = guide.run();
    if (done)
        gui_log().info("Setup guide completed");
    else
        gui_log().info("Setup guide closed before it was completed; Velmora ends (exit code 4)");
    return done;
}

// The focus request's listener: a second start of the same configuration connects, sends the
// request; the running window comes forward (once it exists) and answers. Its descriptors are
// watched by socket notifiers of the application.
void listen_for_focus(const fs::path& cfg_path, std::function<void()> bring_forward) {
    auto notifiers = std::make_shared<std::map<int, QSocketNotifier*>>();
    platform::FocusServer::Watcher watcher;
    watcher.watch = [notifiers](int fd, std::function<void()> on_readable) {
        auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, qApp);
        QObject::connect(n, &QSocketNotifier::activated, n, slot(n, "focus request", std::move(on_readable)));
        (*notifiers)[fd] = n;
    };
    watcher.unwatch = [notifiers](int fd) {
        auto it = notifiers->find(fd);
        if (it == notifiers->end()) return;
        // May run inside the notifier's own signal.
        it->second->setEnabled(false);
        it->second->deleteLater();
        notifiers->erase(it);
    };
    // Lives with the process, as the window does.
    auto* server = new platform::FocusServer(std::move(watcher), std::move(bring_forward));
    if (server->listen(cfg_path))
        kept_for_life(server);
    else
        delete server;
}

}  // namespace

void set_process_args(int argc, char** argv) { process_args.assign(argv, argv + argc); }

namespace {

QtMessageHandler previous_qt_handler = nullptr;

// Qt's note that XDG_RUNTIME_DIR is not set (every start outside a login session) tells the
// streamer nothing they can act on; it goes to the log at DEBUG, every other message on as before.
void quiet_qt_notes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg && text.startsWith(QLatin1String("QStandardPaths: ")) &&
        text.contains(QLatin1String("XDG_RUNTIME_DIR"))) {
        log::Logger("gui").debug("Qt: %s", text.toStdString());  // no static: Qt may call this at exit
        return;
    }
    if (previous_qt_handler) previous_qt_handler(type, context, text);
}

}  // namespace

QApplication& make_app(const std::vector<std::string>& argv) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        if (!previous_qt_handler) previous_qt_handler = qInstallMessageHandler(quiet_qt_notes);
        app_arg_text = argv.empty() ? process_args : argv;
        if (app_arg_text.empty()) app_arg_text.push_back("OSTREL");
        app_argv.clear();
        for (auto& a : app_arg_text) app_argv.push_back(a.data());
        app_argv.push_back(nullptr);
        app_argc = static_cast<int>(app_arg_text.size());
        app = new VelmoraApplication(app_argc, app_argv.data());
    }
    const QString name =
        QString::fromUtf8(theme::PRODUCT_NAME.data(), static_cast<qsizetype>(theme::PRODUCT_NAME.size()));
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setOrganizationName(name);
    // The taskbar identity ("Velmora.App") is a Windows call; nothing stands for it here.
    if (!theme::manager()) theme::install(*app);
    const fs::path icon = theme::here() / "velmora.ico";
    std::error_code ec;
    if (fs::is_regular_file(icon, ec))
        QApplication::setWindowIcon(QIcon(QString::fromStdString(icon.string())));
    return *app;
}

bool display_available() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return QCoreApplication::instance() != nullptr;
}

QApplication& make_window_app() {
    if (!display_available())
        throw std::runtime_error("no display to show the window on (DISPLAY is not set)");
    return make_app();
}

bool real_display() {
    if (!QGuiApplication::instance()) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

int hold_instance_lock(const fs::path& lock_path) {
    return platform::hold_instance_lock(lock_path, [](const std::string& text, bool) {
        // The box needs the application; without a display the error output carries it alone.
        if (display_available()) make_app();
        dialogs::info(nullptr,
                      QString::fromUtf8(theme::PRODUCT_NAME.data(), qsizetype(theme::PRODUCT_NAME.size())),
                      QString::fromStdString(text));
    });
}

int run_qt(const Json& cfg, bool simulate, bool start_server, const RunQtOptions& options) {
    QApplication& app = make_window_app();
    const std::string mode = cfg.is_object() && cfg.contains("mode") && cfg["mode"].is_string()
                                 ? cfg["mode"].get<std::string>()
                                 : std::string("survival");

    const std::string survival_path = text_at(cfg, "_survival_path");
    const fs::path lock_path =
        !survival_path.empty() ? fs::path(survival_path) : fs::path(text_at(cfg, "_path"));
    if (const int refused = hold_instance_lock(lock_path)) return refused;
    // A state folder that cannot be written refuses the start (as the console and the Tk window
    // do), before the first save of the gift queue, at the latest the closing one, would fail.
    try {
        modes::require_writable(modes::state_dir(mode).value_or(ROOT() / "state"), {"pending_jobs.json"},
                                "the gift queue");
    } catch (const UserError& e) {
        log::Logger("main").error("%s", std::string(e.what()));
        dialogs::error(nullptr,
                       QString::fromUtf8(theme::PRODUCT_NAME.data(), qsizetype(theme::PRODUCT_NAME.size())),
                       QString::fromUtf8(e.what()));
        return 2;
    }
    MainWindow* win = nullptr;
    listen_for_focus(lock_path, [&win] {
        if (win) win->bring_forward();
    });

    auto needed = options.needed ? options.needed : [](const Json& c) { return setup::needed(c); };
    bool ran_setup = false;
    if (mode == "parkour" || mode == "horror" || mode == "dropper" || mode == "playrooms") {
        ran_setup = false;
    } else if (mode == "blocks" || mode == "replace") {
        const Json surv = load_config(fs::path(survival_path));
        if (needed(surv)) {
            if (!run_setup_guide(surv, start_server)) return 4;
            ran_setup = true;
        }
    } else if (needed(cfg)) {
        if (!run_setup_guide(cfg, start_server)) return 4;
        ran_setup = true;
    }
    // The guide wrote what it asked for (the TikTok name among it) into the files: the window
    // starts from them, not from the settings read before the guide.
    Json run_cfg;
    if (ran_setup) {
        try {
            if (!survival_path.empty())
                run_cfg = modes::load(mode, fs::path(survival_path));
            else if (const std::string path = text_at(cfg, "_path"); !path.empty())
                run_cfg = load_config(fs::path(path));
        } catch (const ConfigError& e) {
            log::Logger("main").error("Config problem: %s", std::string(e.what()));
            dialogs::error(
                nullptr, QString::fromUtf8(theme::PRODUCT_NAME.data(), qsizetype(theme::PRODUCT_NAME.size())),
                "Config problem: " + QString::fromUtf8(e.what()));
            return 2;
        }
    }
    const Json& start_cfg = run_cfg.is_null() ? cfg : run_cfg;

    splash::Splash* intro = nullptr;
    if (splash::intro_wanted(splash::skip_intro(), std::getenv("VELMORA_NO_INTRO"), ran_setup)) {
        intro = new splash::Splash("v" +
                                   QString::fromUtf8(VERSION.data(), static_cast<qsizetype>(VERSION.size())));
        intro->setAttribute(Qt::WA_DeleteOnClose);
        intro->show();
        QCoreApplication::processEvents();
    }

    BackendOptions bo;
    bo.simulate = simulate;
    bo.start_server = start_server;
    bo.mode = mode;
    if (auto dir = modes::state_dir(mode)) bo.state_dir = *dir;
    // The bridge and the window live until the process ends (the controller thread is detached).
    auto* backend = kept_for_life(new Backend(start_cfg, bo));
    MainWindow::Options wo;
    wo.relaunch_keep = options.relaunch_keep;
    win = kept_for_life(new MainWindow(*backend, std::move(wo)));
    {
        // Which game and page the run opened on (a relaunch opens on the game's first tab).
        std::string tabs;
        for (const std::string& t : win->tabs) tabs += (tabs.empty() ? "" : ", ") + t;
        const int at =
            win->stack->currentWidget() == static_cast<QWidget*>(win->home) ? -1 : win->stack->currentIndex();
        const std::string page =
            at >= 0 && at < static_cast<int>(win->tabs.size()) ? win->tabs[std::size_t(at)] : "Home";
        gui_log().info("Window of %s opened on %s (tabs: %s)", win->game_title().toStdString(), page, tabs);
    }
    backend->start();
    watch_close_signals(win, [win] { win->on_close_request(); });
    if (intro) {
        // Behind the intro the main window shows only when the streamer steps in (or the intro is
        // closed some other way).
        splash::hand_over(*intro, [win] {
            win->show_as_left();
            win->raise();
            win->activateWindow();
        });
        intro->start();
    } else {
        win->show_as_left();
    }

    const std::shared_ptr<AppUpdater> own_updater = options.updater ? nullptr : app_updater();
    Updater& updater = options.updater ? *options.updater : *own_updater;
    const double now_s =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const UpdateNotice notice = plan_update_notice(updater, now_s);
    if (notice.kind == UpdateNotice::REPORT) {
        QTimer::singleShot(notice.delay_ms, win, slot(win, "update report", [win, result = notice.result] {
                               const auto [ok, text] = update_report_text(*result);
                               (ok ? dialogs::info : dialogs::error)(win, "Update",
                                                                     QString::fromStdString(text));
                           }));
    } else if (notice.kind == UpdateNotice::OFFER_REPAIR) {
        QTimer::singleShot(
            notice.delay_ms, win, slot(win, "repair offer", [win, &updater, stuck = notice.stuck] {
                RepairSteps steps;
                steps.confirm = [win](const std::string& text) {
                    return dialogs::confirm(win, "Update", QString::fromStdString(text), "Finish update");
                };
                steps.error = [win](const std::string& text) {
                    dialogs::error(win, "Update", QString::fromStdString(text));
                };
                steps.tiktok_connected = [win] { return tiktok_connected(*win); };
                steps.close_for_update = [win] { win->on_close(true); };
                offer_repair(updater, *stuck, steps);
            }));
    }

    app.exec();
    return win->closing() ? 0 : 1;
}

}  // namespace ostrel::qtui
