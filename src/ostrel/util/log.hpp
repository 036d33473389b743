#pragma once

// Logging. A call keeps its logger name, level, format and typed arguments as one Record; sinks
// format it. Some readers (the window's gift feed) read records by their unformatted format and
// arguments, so records are never pre-formatted. A record without arguments is not %-formatted:
// its message is the format as it stands.
//
//   static const ostrel::log::Logger log("gifts");
//   log.info("GIFT %s x%d from %s", name, count, user);

#include <chrono>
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

class Sink {
public:
    virtual ~Sink() = default;
    virtual void emit(const Record& record) = 0;
};

class Logger {
public:
    explicit Logger(std::string name);
    const std::string& name() const { return name_; }
    bool enabled_for(Level level) const;

    void log(Level level, std::string_view fmt, std::vector<py::Value> args = {}) const;
    template <class... A>
    void debug(std::string_view fmt, const A&... a) const { log(Level::DEBUG, fmt, {py::Value(a)...}); }
    template <class... A>
    void info(std::string_view fmt, const A&... a) const { log(Level::INFO, fmt, {py::Value(a)...}); }
    template <class... A>
    void warning(std::string_view fmt, const A&... a) const { log(Level::WARNING, fmt, {py::Value(a)...}); }
    template <class... A>
    void error(std::string_view fmt, const A&... a) const { log(Level::ERROR, fmt, {py::Value(a)...}); }
    template <class... A>
    void critical(std::string_view fmt, const A&... a) const { log(Level::CRITICAL, fmt, {py::Value(a)...}); }
    // An ERROR record with the text of the exception being handled appended (call inside catch).
    template <class... A>
    void exception(std::string_view fmt, const A&... a) const { log_exception(fmt, {py::Value(a)...}); }

private:
    void log_exception(std::string_view fmt, std::vector<py::Value> args) const;
    std::string name_;
};

// Sets up the process's logging: the rotating file logs/<logfile> under ROOT (5,000,000 bytes,
// 5 backups <file>.1 .. <file>.5, every level from DEBUG, every record flushed) and, when
// `console`, the console sink from INFO (DEBUG when `debug`). Holds outside libraries' loggers at
// WARNING. Calling it again replaces the earlier set-up.
void setup_logging(bool debug, bool console, const std::string& logfile = "app.log");

// Sinks receive every record that passes the logger's level; each sink filters by its own level.
void add_sink(std::shared_ptr<Sink> sink);
void remove_sink(const std::shared_ptr<Sink>& sink);
// Per-logger threshold (e.g. an outside library held at WARNING). Default: DEBUG.
void set_level(const std::string& logger, Level level);

// Names the calling thread (pthread_setname_np and the name records carry).
void set_thread_name(const std::string& name);
std::string thread_name();

// Test helper: collects every record while it lives.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Record> records() const;
    // The formatted messages, "LEVEL name: message" is not added: only message().
    std::vector<std::string> messages() const;
    std::vector<std::string> messages(Level level) const;
    bool contains(std::string_view message) const;           // an exact formatted message
    bool contains(Level level, std::string_view message) const;
    void clear();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace ostrel::log
