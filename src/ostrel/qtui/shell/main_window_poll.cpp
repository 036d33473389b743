// The main window's state poll (every 300 ms: the server probe, the snapshot request, the log, the
// header, the page on show, the stream windows) and its close sequence.

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/server_view.hpp"
#include "ostrel/bridge/snapshot.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/qtui/actions/tools_actions.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/widgets/avatar.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/launcher/account_row.hpp"
#include "ostrel/qtui/launcher/home_page.hpp"
#include "ostrel/qtui/launcher/sidebar.hpp"
#include "ostrel/qtui/launcher/status_pill.hpp"
#include "ostrel/qtui/pages/activity_page.hpp"
#include "ostrel/qtui/pages/refreshable.hpp"
#include "ostrel/qtui/pages/worlds_page.hpp"
#include "ostrel/qtui/shell/main_window.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/server/server_proc.hpp"

namespace ostrel::qtui {

namespace {

constexpr double PROBE_EVERY_S = 5.0;

// The first non-empty of the snapshot's mode summaries, or an empty object.
Json mode_summary(const Json& snap) {
    for (const char* key : {"parkour", "horror", "blocks", "playrooms"}) {
        if (!snap.contains(key)) continue;
        const Json& v = snap[key];
        if (!v.is_null() && !(v.is_object() && v.empty()) && !(v.is_array() && v.empty())) return v;
    }
    return Json::object();
}

// One step of the poll in its own guard, so a failing page leaves the stream windows counting.
// A failure is logged when the step starts failing, not at every poll; once the step works again,
// its next failure is logged anew.
void poll_step(std::vector<std::string>& failing, const std::string& what, const std::function<void()>& fn) {
    const bool known = std::find(failing.begin(), failing.end(), what) != failing.end();
    try {
        fn();
        if (known) failing.erase(std::find(failing.begin(), failing.end(), what));
    } catch (...) {
        if (!known) {
            failing.push_back(what);
            gui_log().exception("%s failed", what);
        }
    }
}

}  // namespace

void MainWindow::poll() {
    if (closing()) return;
    try {
        // The server probe: at most once every 5 s, never on the GUI thread.
        if (CrownRoot* cr = crown_root(); cr && now() - busy_at_ > PROBE_EVERY_S) {
            busy_at_ = now();
            std::function<bool()> running = options_.server_running;
            probes_.post([cr, running] {
                bool up = false;
                try {
                    up = running();
                } catch (...) {
                    up = false;
                }
                cr->set_busy(up);
            });
        }
        if (pending_ && pending_->ready()) {
            try {
                set_snap(pending_->take());
                snap_error_.clear();
            } catch (...) {
                // Every tick asks again: the same reason is logged once, not three times a second.
                const std::string why = error_text(std::current_exception());
                if (why != snap_error_) gui_log().error("The window cannot show the app's state: %s", why);
                snap_error_ = why;
            }
            pending_.reset();
        }
        if (!pending_) {
            if (options_.engine_ready())
                pending_ = call(ops::engine::snapshot());
            else
                set_snap(std::make_shared<const Json>(options_.short_snapshot()));
        }
        _drain_log();
        if (!snap_error_.empty()) {
            // The pages would only show the last good state again: the status line says why none
            // is coming instead.
            if (dashboard && dashboard->sub())
                dashboard->sub()->setText("The window cannot show the app's state: " +
                                          QString::fromStdString(snap_error_));
            return;
        }
        if (!snap_ || snap_->empty()) return;
        latest.resolve(*snap_);
        _refresh_header();
        poll_step(failing_steps_, "page refresh", [this] { _refresh_page(stack->currentIndex()); });
        if (!overlays.empty()) {
            const Json summary = mode_summary(*snap_);
            for (auto& [name, win] : overlays)
                if (win && win->isVisible())
                    poll_step(failing_steps_, "stream window " + name + " refresh",
                              [&win = win, &summary] { win->update_state(summary); });
        }
    } catch (...) {
        gui_log().exception("window refresh failed");
    }
}

void MainWindow::_drain_log() {
    std::vector<LogRow> rows = loghandler->drain();
    if (rows.empty()) return;
    std::vector<pages::ActivityLine> lines;
    lines.reserve(rows.size());
    for (LogRow& row : rows) {
        lines.push_back({row.level, row.name, row.line});
        latest.feed(row.fmt, row.args, row.t);
    }
    if (activity) activity->add_lines(lines);
}

void MainWindow::_refresh_header() {
    const std::string state = SnapView(snap_).text("tiktok/state", "DISCONNECTED");
    struct Look {
        const char* pill;
        const char* side;
        const char* tone;
    };
    Look look{"\u25CF Offline", "Not LIVE", "muted"};
    if (state == "CONNECTED")
        look = {"\u25CF Live", "LIVE", "ok"};
    else if (state == "RECONNECTING")
        look = {"\u25CF Reconnecting", "Reconnecting", "warn"};
    else if (state == "CONNECTING")
        look = {"\u25CF Connecting", "Connecting", "warn"};
    if (live_pill) live_pill->set(look.pill, look.tone);
    if (sidebar && sidebar->status) sidebar->status->set(look.side, look.tone);
    const QString name = display_name();
    if (avatar) avatar->set_name(name);
    if (sidebar && sidebar->account) sidebar->account->set_name(name);
    if (home) home->set_name(name);
}

void MainWindow::_refresh_page(int i) {
    ++page_refreshes_;
    if (i < 0) return;
    if (i >= static_cast<int>(pages.size())) {
        if (home) {
            home->set_meta(_home_meta());
            home->set_badge(QString::fromStdString(mode), _home_badge());
        }
        return;
    }
    auto* page = dynamic_cast<pages::Refreshable*>(pages[i]);
    if (!page) return;
    page->refresh(*snap_);
    sync_feed(pages[i], std::vector<GiftEntry>(latest.items().begin(), latest.items().end()));
}

// The close --------------------------------------------------------------------------------------

void MainWindow::on_close() { close_sequence(std::nullopt); }

void MainWindow::on_close(bool stop_server) { close_sequence(stop_server); }

void MainWindow::on_close_request() {
    if (closing()) return;
    close_sequence(close_asks_server_stop(b, snap_));
}

void MainWindow::close_sequence(std::optional<bool> stop_server) {
    if (closing()) return;
    if (resetting) {
        info("Close", "A new world is being created. Please wait until it is finished.");
        return;
    }
    if (!stop_server && !close_asks_server_stop(b, snap_))
        stop_server = false;  // nothing of this program's own to stop: no question
    if (!stop_server) {
        const dialogs::Answer a = dialogs::ask(
            this, "Close",
            "Also stop the Minecraft server?\n\nStop everything: the world is saved and the server stops.\n"
            "Keep server running: only this window closes.",
            {{"Cancel", "cancel", false},
             {"Keep server running", "no", false},
             {"Stop everything", "yes", true}});
        if (a.key == "cancel" || a.key.isEmpty()) return;
        stop_server = a.key == "yes";
    }
    const bool stop = *stop_server;
    closing_.store(true);
    if (timer) timer->stop();
    if (auto* g = dynamic_cast<gifts::GiftsPage*>(gifts)) g->shutdown();
    setCursor(Qt::WaitCursor);
    if (dashboard && dashboard->sub())
        dashboard->sub()->setText(
            stop ? QStringLiteral("Closing\u2026 Stopping the server (saving the world)\u2026")
                 : QStringLiteral("Closing\u2026"));
    QApplication::processEvents();

    // The closing work on its own thread; the GUI thread keeps handling events at least every
    // 50 ms until the work says it is done.
    auto done = std::make_shared<std::atomic<bool>>(false);
    QEventLoop wait;
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, &wait, [&wait, done] {
        if (done->load()) wait.quit();
    });
    // The wake-up: queued to the GUI thread, it ends the wait as soon as the work is done; the
    // guarded pointer is only read there, where the wait lives.
    QPointer<QEventLoop> waiter(&wait);
    std::thread([this, stop, done, waiter] {
        struct SetDone {
            std::shared_ptr<std::atomic<bool>> done;
            QPointer<QEventLoop> waiter;
            // The wake-up is posted before `done` is set: once `done` reads true the GUI
            // thread may go on and the application may be gone, so nothing here may touch
            // qApp after that store.
            ~SetDone() {
                QMetaObject::invokeMethod(
                    qApp,
                    [waiter = waiter] {
                        if (waiter) waiter->quit();
                    },
                    Qt::QueuedConnection);
                done->store(true);
            }
        } set_done{done, waiter};
        // Inside set_done's life: a failure of the work is logged before `done` lets the program end.
        run_guarded_thread("closing", [this, stop] { closing_work(stop); });
    }).detach();
    tick.start();
    while (!done->load()) wait.exec();
    tick.stop();

    log::remove_sink(loghandler);
    for (auto& [name, win] : overlays)
        if (win) win->close();
    if (tools) guarded("overlay web server stop", [this] { tools->stop_overlay_web(); });
    if (unstuck_key) unstuck_key->clear();
    if (pause_key) pause_key->clear();
    close();
    QCoreApplication::quit();
}

void MainWindow::closing_work(bool stop_server) {
    // A start-up still running is told to end first (it then starts no server, guard or
    // controller step; a server start under way is waited for), so no server comes up after the
    // streamer chose to stop it.
    if (!b.ready()) {
        b.cancel_startup();
        b.wait_ready(options_.close_wait_s);
    }
    if (options_.engine_ready()) {
        try {
            wait_engine(call(ops::engine::shutdown(stop_server)), options_.close_wait_s);
        } catch (...) {
            gui_log().error("Error while closing: %s", error_text(std::current_exception()));
        }
    }
    // A start-up whose settle the close ended started nothing: what runs in the folder stays as it
    // was found (a server that ignored the settle's stop is not waited for twice).
    if (!stop_server || b.settle_stopped()) return;
    ServerObject& server = b.server();
    // The outside games (horror, Playrooms) are waited for, never asked to stop; every Minecraft
    // mode's server is stopped and, when it does not stop in time, ended.
    if (mode == "horror" || mode == "playrooms") {
        if (!server.wait_stopped(options_.outside_wait_s)) gui_log().error("Server did not stop in 90 s");
        return;
    }
    // Another program's server on the folder's ports is left at once (stop_and_wait): what is ended
    // here is the folder's own.
    if (server.stop_and_wait(options_.stop_wait_s)) return;
    auto* paper = dynamic_cast<server_proc::PaperServer*>(&server);
    const auto kill = paper ? server_proc::force_kill(*paper) : server_proc::KillResult{};
    if (kill.gone && !kill.ended)
        gui_log().warning(
            "The server did not stop in 150 s: nothing was ended (no process was surely this "
            "folder's server)");
    else
        gui_log().error("The server did not stop in 150 s: ending it (%s)",
                        kill.ended ? "ended" : "could not end it");
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closing()) {
        event->accept();
        return;
    }
    event->ignore();
    on_close();
}

}  // namespace ostrel::qtui
