/*
 * Shows the backend's newest state snapshot as plain text, feeds log records into the latest-gift
 * list and runs the shutdown. A timer normally drives poll(), which collects a finished snapshot
 * request, starts the next, drains the log queue and redraws. Closing takes another path:
 * closeEvent refuses the first request, on_close does the waiting on a thread of its own, and the
 * quit queued at its end hands control back to the GUI thread.
 */
#include "ostrel/qtui/main/main_window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/snapshot.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/qtui/entry/watchdog.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui {

namespace {

const log::Logger& gui_log() {
    static const log::Logger log("gui");
    return log;
}

constexpr int POLL_MS = 300;
constexpr double CLOSE_WAIT_S = 30.0;

}  // namespace

std::string main_window_title(bool simulate) {
    return std::string(theme::PRODUCT_NAME) + (simulate ? "  [SIMULATION]" : "");
}

MainWindow::MainWindow(Backend& backend, Options options)
    : b(backend), latest(), loghandler(std::make_shared<QueueLogHandler>()) {
    setWindowTitle(QString::fromStdString(main_window_title(b.simulate())));
    log::add_sink(loghandler);

    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    status_ = new QLabel(page);
    status_->setTextFormat(Qt::PlainText);
    text_ = new QPlainTextEdit(page);
    text_->setReadOnly(true);
    QFont mono("DejaVu Sans Mono");
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    text_->setFont(mono);
    layout->addWidget(status_);
    layout->addWidget(text_, 1);
    setCentralWidget(page);
    resize(900, 640);

    if (options.poll_timer) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, slot(this, "state poll", [this] { poll(); }));
        timer_->start(POLL_MS);
    }
    if (options.watchdog) watchdog_ = new Watchdog(this, &b);
}

MainWindow::~MainWindow() { log::remove_sink(loghandler); }

void MainWindow::poll() {
    // Only a finished request is taken, so the GUI thread does not wait here. A failed one is
    // logged and snap_ keeps its former value. Clearing pending_ lets the same poll start the next
    // request: one started at 0 ms that needs 700 ms is passed over at 300 and 600 and taken at
    // 900.
    if (pending_ && pending_->ready()) {
        try {
            snap_ = pending_->take();
        } catch (...) {
            gui_log().debug("snapshot failed: %s", error_text(std::current_exception()));
        }
        pending_.reset();
    }
    if (!pending_) {
        if (b.has_controller())
            pending_ = b.call(ops::engine::snapshot());
        else
            snap_ = std::make_shared<const Json>(snapshot_short(b));
    }
    const std::vector<LogRow> rows = loghandler->drain();
    for (const LogRow& row : rows) latest.feed(row.fmt, row.args, row.t);
    if (snap_ && !snap_->empty()) latest.resolve(*snap_);
    show_snapshot();
}

void MainWindow::show_snapshot() {
    // Compares pointers, not contents: while a request is still running, snap_ is the object
    // already shown, and setting the text again would throw away the reader's scroll position.
    if (!snap_ || snap_ == shown_) return;
    shown_ = snap_;
    const Json& s = *snap_;
    std::string state = "Starting";
    // contains() has to come first, since [] on a const object is undefined for a missing key.
    if (s.contains("error") && s["error"].is_string())
        state = "Start-up failed: " + s["error"].get<std::string>();
    else if (s.contains("ready") && s["ready"].is_boolean() && s["ready"].get<bool>())
        state = "Ready";
    status_->setText(QString::fromStdString(state));
    text_->setPlainText(QString::fromStdString(s.dump(2)));
}

void MainWindow::on_close(bool stop_server) {
    // exchange() lets just the first call through, whether it came from closeEvent or a direct
    // caller. The thread is detached and keeps using this and b, so both must outlive it.
    if (closing_.exchange(true)) return;
    std::thread([this, stop_server] {
        run_guarded_thread("closing", [this, stop_server] {
            if (b.ready() && !b.error()) {
                try {
                    b.call(ops::engine::shutdown(stop_server)).wait_for(CLOSE_WAIT_S);
                } catch (...) {
                    gui_log().error("Error while closing: %s", error_text(std::current_exception()));
                }
            }
            if (stop_server) b.server().wait_stopped();
            log::remove_sink(loghandler);
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        });
    }).detach();
}

void MainWindow::bring_forward() {
    gui_log().debug("Focus request from a second start");
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Qt 6's quit() asks the windows to close first, so the event must be accepted once the
    // sequence has begun.
    if (closing()) {
        event->accept();
        return;
    }
    event->ignore();
    on_close(true);
}

}  // namespace ostrel::qtui
