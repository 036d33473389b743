#pragma once

// The engine's log records on their way to the window: a log sink that copies the records of the
// program's own loggers (LOG_NAMES) from INFO up, and the problems of PROBLEM_NAMES, into a queue, which the window drains every
// 300 ms for its activity page and its latest-gift list. No Asio, no Qt.
//
//   auto handler = std::make_shared<QueueLogHandler>();
//   log::add_sink(handler);                       // the window's construction
//   for (LogRow& row : handler->drain()) ...      // GUI thread, every poll
//   log::remove_sink(handler);                    // the window's close
//
// emit() runs on whichever thread logged; drain() on the GUI thread.

#include <array>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/util/log.hpp"

namespace ostrel {

// The loggers whose records reach the window (a record belongs when its name up to the first "."
// is one of them).
inline constexpr std::array<std::string_view, 8> LOG_NAMES = {"app",       "gifts",  "mobs", "tiktok",
                                                              "minecraft", "server", "gui",  "main"};

// The program's loggers outside LOG_NAMES whose problems the streamer must still see: a record of
// theirs from WARNING up reaches the window (the sound output that failed, the overlay pages that
// could not start); their INFO lines stay in the log files.
inline constexpr std::array<std::string_view, 2> PROBLEM_NAMES = {"sounds", "overlay"};

bool window_logger(std::string_view name);
// Whether a record of `level` on logger `name` reaches the window.
bool window_record(std::string_view name, log::Level level);

// One queued record.
struct LogRow {
    log::Level level = log::Level::INFO;
    std::string name;             // the logger's whole name
    std::string line;             // "%H:%M:%S  <message>", an exception's text on the next lines
    std::string fmt;              // the unformatted message
    std::vector<py::Value> args;  // its arguments, as typed
    double t = 0.0;               // steady clock seconds when queued (the snapshot's "t" clock)
};

class QueueLogHandler : public log::Sink {
public:
    static constexpr std::size_t DRAIN_LIMIT = 400;

    QueueLogHandler();
    // A record that cannot be formatted is left out without a word: the window shows what it can,
    // and an exception here would reach the error output as a logging error.
    void emit(const log::Record& record) override;
    // At most `limit` rows, oldest first; never waits.
    std::vector<LogRow> drain(std::size_t limit = DRAIN_LIMIT);

private:
    log::Formatter formatter_;
    std::mutex mu_;
    std::deque<LogRow> q_;  // unbounded: the window drains it every 300 ms
};

}  // namespace ostrel
