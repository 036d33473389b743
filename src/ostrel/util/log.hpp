#pragma once

// Logging. A call keeps its logger name, level, format and typed arguments as one Record; sinks
// format it. Some readers (the window's gift feed) read records by their unformatted format and
// arguments, so records are never pre-formatted. A record without arguments is not %-formatted:
// its message is the format as it stands.
//
//   static const ostrel::log::Logger log("gifts");
//   log.info("GIFT %s x%d from %s", name, count, user);

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/util/pyvalue.hpp"

namespace ostrel::log {

enum class Level : int { DEBUG = 10, INFO = 20, WARNING = 30, ERROR = 40, CRITICAL = 50 };

// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"
std::string_view level_name(Level level);

struct Record {
    std::string name;  // logger name
    Level level = Level::INFO;
    std::string fmt;
    std::vector<py::Value> args;
    std::chrono::system_clock::time_point time;
    std::string thread;    // the thread's name
    std::string exc_text;  // an exception's text appended by Logger::exception, else empty

    // fmt % args, or fmt unchanged when there are no arguments. Throws py::FormatError.
    std::string message() const;
};

// A record's destination. emit() is called for one record at a time under the sink's own lock
// (one lock per added sink), on whichever thread logged. An exception out of emit() loses the
// record for this sink only: it is reported on stderr ("--- Logging error ---") and never reaches
// the code that logged. A record logged from inside emit() on the same thread is dropped.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void emit(const Record& record) = 0;
};

// Line formats of the file and the console, in the logging notation the sinks understand.
inline constexpr std::string_view FILE_FORMAT =
    "%(asctime)s.%(msecs)03d %(levelname)-7s %(name)-9s %(message)s";
inline constexpr std::string_view FILE_DATE_FORMAT = "%Y-%m-%d %H:%M:%S";
inline constexpr std::string_view CONSOLE_FORMAT = "%(asctime)s %(levelname)-7s %(name)-9s %(message)s";
inline constexpr std::string_view CONSOLE_DATE_FORMAT = "%H:%M:%S";
inline constexpr std::uintmax_t MAX_LOG_BYTES = 5'000'000;
inline constexpr int LOG_BACKUPS = 5;

// The loggers of the outside-library roles, held at WARNING by setup_logging: the TikTok LIVE
// client, the WebSocket layer, the HTTP client's client and connection layers, the event loop.
// Code in those roles logs under these names (or "<name>.<part>", which inherits the level).
inline constexpr std::array<std::string_view, 5> LIBRARY_LOGGERS = {"tiktoklive", "websocket", "http.client",
                                                                    "http.connection", "asio"};

// Turns a record into text with a line format of %(field)<spec> items (fields: name, levelname,
// levelno, message, asctime, msecs, threadName; "%%" is a percent sign) and a strftime date
// format for asctime, in local time. An exception text follows the line on a new line.
//   Formatter(FILE_FORMAT, FILE_DATE_FORMAT).format(r)
//     -> "2024-03-05 12:04:07.045 INFO    gifts     GIFT Rose x3 from anna"
class Formatter {
public:
    // Throws std::invalid_argument for an unknown field or a malformed item.
    Formatter(std::string_view line_format, std::string_view date_format);
    // Throws py::FormatError when the record's message cannot be formatted. No final line break.
    std::string format(const Record& record) const;
    // The record time in the date format (local time).
    std::string format_time(std::chrono::system_clock::time_point time) const;

private:
    struct Item {
        std::string literal;  // text before the field
        std::string field;    // empty for a trailing literal
        std::string spec;     // flags, width, precision and conversion, e.g. "-7s"
    };
    std::vector<Item> items_;
    std::string date_format_;
};

// The rotating log file: appends (an existing file is continued), flushes every record, and
// before a record whose line would bring the file to max_bytes or more (the file not being
// empty) renames <file>.(n-1) -> <file>.n .. <file> -> <file>.1 and begins a new file.
// The constructor opens the file and throws std::system_error when it cannot.
class RotatingFileSink : public Sink {
public:
    RotatingFileSink(std::filesystem::path path, std::uintmax_t max_bytes = MAX_LOG_BYTES,
                     int backups = LOG_BACKUPS, Level level = Level::DEBUG,
                     Formatter formatter = Formatter(FILE_FORMAT, FILE_DATE_FORMAT));
    ~RotatingFileSink() override;
    void emit(const Record& record) override;
    const std::filesystem::path& path() const { return path_; }

private:
    void open();
    void measure();
    void rotate();
    std::filesystem::path path_;
    std::uintmax_t max_bytes_;
    int backups_;
    Level level_;
    Formatter formatter_;
    std::FILE* file_ = nullptr;
    std::uintmax_t size_ = 0;  // bytes in the file: read when it is opened, then counted
    bool size_unknown_ = false;
};

// Lines on a stdio stream (standard output for the console), flushed per record. Write errors
// (no standard output, a closed pipe) are ignored.
class StreamSink : public Sink {
public:
    StreamSink(std::FILE* stream, Level level,
               Formatter formatter = Formatter(CONSOLE_FORMAT, CONSOLE_DATE_FORMAT));
    void emit(const Record& record) override;

private:
    std::FILE* stream_;
    Level level_;
    Formatter formatter_;
};

class Logger {
public:
    explicit Logger(std::string name);
    const std::string& name() const { return name_; }
    bool enabled_for(Level level) const;

    void log(Level level, std::string_view fmt, std::vector<py::Value> args = {}) const;
    template <class... A>
    void debug(std::string_view fmt, const A&... a) const {
        log(Level::DEBUG, fmt, {py::Value(a)...});
    }
    template <class... A>
    void info(std::string_view fmt, const A&... a) const {
        log(Level::INFO, fmt, {py::Value(a)...});
    }
    template <class... A>
    void warning(std::string_view fmt, const A&... a) const {
        log(Level::WARNING, fmt, {py::Value(a)...});
    }
    template <class... A>
    void error(std::string_view fmt, const A&... a) const {
        log(Level::ERROR, fmt, {py::Value(a)...});
    }
    template <class... A>
    void critical(std::string_view fmt, const A&... a) const {
        log(Level::CRITICAL, fmt, {py::Value(a)...});
    }
    // An ERROR record with the exception being handled (call inside catch): its what() text, or
    // "unknown exception", becomes exc_text and follows the message on the next line. (No
    // traceback: C++ exceptions carry none, and type names are not portable.)
    template <class... A>
    void exception(std::string_view fmt, const A&... a) const {
        log_exception(fmt, {py::Value(a)...});
    }

private:
    void log_exception(std::string_view fmt, std::vector<py::Value> args) const;
    std::string name_;
};

// Sets up the process's logging: the rotating file logs/<logfile> under ROOT (5,000,000 bytes,
// 5 backups <file>.1 .. <file>.5, every level from DEBUG, every record flushed) and, when
// `console`, the console sink on standard output from INFO (DEBUG when `debug`). Holds
// LIBRARY_LOGGERS at WARNING. Calling it again replaces the sinks of the earlier set-up (sinks
// added by others stay). Creates the logs folder (not its parents); a failure to create it or to
// open the file throws (std::filesystem::filesystem_error / std::system_error).
void setup_logging(bool debug, bool console = true, const std::string& logfile = "app.log");

// Sinks receive every record that passes the logger's level, in the order they were added; each
// sink filters by its own level. While no sink is added, WARNING and above go to stderr as bare
// messages, so early failures are not lost.
void add_sink(std::shared_ptr<Sink> sink);
void remove_sink(const std::shared_ptr<Sink>& sink);
// Hands a finished record to every sink, as a Logger does after its level check (tests use it to
// log with a fixed time).
void dispatch(const Record& record);
// Per-logger threshold (e.g. an outside library held at WARNING). A logger without its own level
// takes the level of its nearest dotted parent ("http" for "http.client"); default DEBUG.
void set_level(const std::string& logger, Level level);
Level effective_level(std::string_view logger);

// Names the calling thread: pthread_setname_np (cut to 15 bytes) and the full name records carry.
void set_thread_name(const std::string& name);
// The name set_thread_name gave, else "MainThread" on the main thread, else the system's name.
std::string thread_name();

// Test helper: collects every record while it lives.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Record> records() const;
    // The formatted messages, "LEVEL name: message" is not added: only message(). Records whose
    // message cannot be formatted are left out.
    std::vector<std::string> messages() const;
    std::vector<std::string> messages(Level level) const;
    bool contains(std::string_view message) const;  // an exact formatted message
    bool contains(Level level, std::string_view message) const;
    void clear();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace ostrel::log
