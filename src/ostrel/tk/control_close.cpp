// The activity log and the close sequence of the Tk control window.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/log_queue.hpp"
#include "ostrel/bridge/server_view.hpp"
#include "ostrel/bridge/snapshot.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/tk/control_window.hpp"
#include "ostrel/tk/gui_log.hpp"

namespace ostrel::tk {

namespace {

constexpr std::size_t DRAIN_PER_TICK = 300;
constexpr long MAX_LINES = 2000;

const char* tag_of(const LogRow& row) {
    if (row.level >= log::Level::ERROR) return "err";
    if (row.level >= log::Level::WARNING) return "warn";
    for (const char* word : {"WINNER", "DELIVERED", "GIFT ", "CONNECTED"})
        if (row.line.find(word) != std::string::npos) return "good";
    return "";
}

}  // namespace

void MainWindow::_drain_log() {
    std::vector<LogRow> rows = logq->drain(DRAIN_PER_TICK);
    if (rows.empty()) return;
    // One batch: editable once, every line in one insert, cut once, scrolled once.
    configure(log, "-state", "normal");
    Args insert{log, "insert", "end"};
    insert.reserve(3 + rows.size() * 2);
    for (const LogRow& row : rows) {
        insert.emplace_back(row.line + "\n");
        insert.emplace_back(tag_of(row));
    }
    tk.call(insert);
    const std::string end = tk.call({log, "index", "end-1c"});
    const long n = std::stol(end.substr(0, end.find('.')));
    if (n > MAX_LINES) tk.call({log, "delete", "1.0", std::to_string(n - MAX_LINES) + ".0"});
    tk.call({log, "see", "end"});
    configure(log, "-state", "disabled");
}

void MainWindow::on_close_request() {
    if (closing) return;
    on_close(close_asks_server_stop(b, snap_));
}

void MainWindow::on_close(std::optional<bool> stop_server) {
    if (resetting) {
        message_box(&tk, Box{root, "Close", "A new world is being created. Please wait until it is finished.",
                             "info"});
        return;
    }
    if (!stop_server && !close_asks_server_stop(b, snap_))
        stop_server = false;  // nothing of this program's own to stop: no question
    if (!stop_server) {
        const std::string answer = message_box(
            &tk, Box{root, "Close",
                     "Also stop the Minecraft server?\n\nYes = stop everything (the world is saved)\n"
                     "No = close this window, keep the server running\nCancel = keep everything open",
                     "question", "yesnocancel"});
        if (answer == "yes")
            stop_server = true;
        else if (answer == "no")
            stop_server = false;
        else
            return;
    }
    closing = true;
    try {
        tk.after_cancel(_poll_id);
    } catch (...) {
    }
    configure(root, "-cursor", "watch");
    configure(tt_label, "-text", "Closing...");
    tk.update();

    // A start-up still running is told to end first, so it starts no server after the streamer
    // chose to close; its end is waited for within the shut-down's own bound.
    double left = options_.shutdown_wait_s;
    if (!b.ready()) {
        const auto started = std::chrono::steady_clock::now();
        b.cancel_startup();
        b.wait_ready(left);
        left = std::max(
            0.0, left - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    if (b.has_controller()) {
        try {
            b.call(ops::engine::shutdown(*stop_server)).wait_for(left);
            // The close's own last word in the log: TikTok's line comes only where it was connected.
            gui_log().info("The app has shut down");
        } catch (...) {
            gui_log().error("Error while closing: %s", error_text(std::current_exception()));
        }
    }
    // A start-up whose settle the close ended started nothing: what runs in the folder stays as it
    // was found (a server that ignored the settle's stop is not waited for twice).
    if (*stop_server && !b.settle_stopped()) {
        configure(mc_label, "-text", "Minecraft: stopping server (saving world)...");
        tk.update();
        // Without a controller this is the only stop (the console's "stop", then RCON). Only the
        // folder's own server is waited for: one that merely answers on its ports is left running.
        if (!b.server().stop_and_wait(options_.server_wait_s)) gui_log().error("Server did not stop in 90 s");
    }
    log::remove_sink(logq);
    tk.call({"destroy", root});
}

}  // namespace ostrel::tk
