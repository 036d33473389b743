#pragma once

// The main window, as a stand-in until the window shell is built: the title, the bridge, the
// latest-gift list and the log record queue, the 300 ms state poll, the close sequence and the
// watchdog. It shows the last snapshot as plain text.
//
//   auto* win = new MainWindow(backend);   // hidden; the start-up shows it
//   win->on_close(true);                   // the close sequence without a question

#include <QMainWindow>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "ostrel/bridge/latest_gifts.hpp"
#include "ostrel/bridge/log_queue.hpp"
#include "ostrel/util/future.hpp"
#include "ostrel/util/json.hpp"

class QPlainTextEdit;
class QLabel;
class QTimer;
class QCloseEvent;

namespace ostrel {
class Backend;
}

namespace ostrel::qtui {

class Watchdog;

// "Velmora", or "Velmora  [SIMULATION]" while simulating.
std::string main_window_title(bool simulate);

class MainWindow : public QMainWindow {
public:
    struct Options {
        bool watchdog = true;    // tests may leave it out
        bool poll_timer = true;  // tests call poll() themselves
    };
    explicit MainWindow(Backend& b, Options options);
    explicit MainWindow(Backend& b) : MainWindow(b, Options{}) {}
    ~MainWindow() override;

    Backend& b;
    LatestGifts latest;
    std::shared_ptr<QueueLogHandler> loghandler;

    bool closing() const { return closing_.load(); }
    // The last snapshot kept (never null after the first poll).
    const std::shared_ptr<const Json>& snap() const { return snap_; }

    // The state poll: keeps a finished request's result, starts the next one (at most one in
    // flight), drains the log record queue into the latest-gift list, resolves it.
    void poll();
    // The close sequence: the bridge's shut-down on the thread "closing" (30 s at most), then the
    // server object's wait when everything stops, the log handler removed, the application quit.
    void on_close(bool stop_server = true);
    // Brings the window up (the focus request of a second start).
    void bring_forward();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void show_snapshot();

    QPlainTextEdit* text_;
    QLabel* status_;
    QTimer* timer_ = nullptr;
    Watchdog* watchdog_ = nullptr;
    std::optional<Future<std::shared_ptr<const Json>>> pending_;
    std::shared_ptr<const Json> snap_;
    std::shared_ptr<const Json> shown_;
    std::atomic<bool> closing_{false};
};

}  // namespace ostrel::qtui
