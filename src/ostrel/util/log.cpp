/*
 * Turns a logging call into a Record and hands it, on the calling thread, to the sinks of a
 * process-wide registry. Logger drops records below the effective level of its name; dispatch()
 * then takes a snapshot of the sink list and calls the sinks one by one, each under its own lock.
 * The message text is put together only inside a sink, so a bad format or a failed write shows up
 * there and is reported on stderr instead of reaching the caller. setup_logging() installs the
 * file and console sinks; while no sink exists, warnings and worse go to stderr.
 */
#include "ostrel/util/log.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <system_error>

#include "ostrel/util/paths.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::log {
namespace {

// Entries are shared between successive versions of the list, so a thread still dispatching on an
// old version and one on the new version take the same mutex for the same sink.
struct SinkEntry {
    explicit SinkEntry(std::shared_ptr<Sink> s) : sink(std::move(s)) {}
    std::shared_ptr<Sink> sink;
    std::mutex mu;  // one record at a time per sink
};
using SinkList = std::vector<std::shared_ptr<SinkEntry>>;

struct Registry {
    // The list is replaced, never changed in place: a logging thread keeps its own reference for
    // the whole dispatch while sinks are added or removed elsewhere.
    std::mutex sinks_mu;
    std::shared_ptr<const SinkList> sinks = std::make_shared<const SinkList>();
    std::vector<std::shared_ptr<Sink>> setup_sinks;  // made by the last setup_logging

    // Every enabled check reads the levels and only set_level() writes them; with a shared mutex,
    // logging threads do not hold each other up.
    std::shared_mutex levels_mu;
    std::map<std::string, Level, std::less<>> levels;

    std::mutex stderr_mu;
};

// Never destroyed: threads and static destructors may still log while the process ends.
Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

thread_local std::string t_thread_name;
// True while dispatch() runs on this thread. Being per thread, it drops what a sink logs during
// its own work without losing the records of other threads.
thread_local bool t_dispatching = false;

std::shared_ptr<const SinkList> current_sinks() {
    auto& reg = registry();
    std::lock_guard lk(reg.sinks_mu);
    return reg.sinks;
}

// The whole text goes out under one lock, so that reports of several lines from different threads
// do not mix. A failed write is ignored, as there is no further place to report it.
void write_stderr(const std::string& text) {
    auto& reg = registry();
    std::lock_guard lk(reg.stderr_mu);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    std::clearerr(stderr);
}

// The values printed in an error report may be the very ones that made the record fail, so an
// exception from repr must not escape from here.
std::string safe_repr(const py::Value& v) {
    try {
        return py::repr(v);
    } catch (...) {
        return "<unprintable>";
    }
}

// A record that a sink could not take is lost; say so on stderr the way Python's logging does.
void report_error(const Record& record, std::string_view what) {
    std::string text = "--- Logging error ---\n";
    text += what;
    text += "\nMessage: " + safe_repr(py::Value(record.fmt)) + "\nArguments: (";
    for (std::size_t i = 0; i < record.args.size(); ++i) {
        if (i) text += ", ";
        text += safe_repr(record.args[i]);
    }
    // Python's way of writing a tuple: no arguments give "()", the single argument 5 gives "(5,)",
    // and 5 and 6 give "(5, 6)".
    text += record.args.size() == 1 ? ",)\n" : ")\n";
    write_stderr(text);
}

// Used only while no sink exists, so that warnings before the set-up are not lost.
void last_resort(const Record& record) {
    try {
        std::string text = record.message();
        if (!record.exc_text.empty()) text += "\n" + record.exc_text;
        write_stderr(text + "\n");
    } catch (const std::exception& e) {
        report_error(record, e.what());
    }
}

// Counts characters by leaving out UTF-8 continuation bytes (10xxxxxx). "é" is the bytes C3 A9,
// and only C3 counts, so it fills one column; padding by bytes would make the column one blank too
// short.
std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

bool known_field(std::string_view f) {
    return f == "name" || f == "levelname" || f == "levelno" || f == "message" || f == "asctime" ||
           f == "msecs" || f == "threadName";
}

// %s and %d with flags "-" and "0", a width and (for %s) a precision, as the % operator does;
// everything else goes to py::format.
std::string render(std::string_view spec, const py::Value& value) {
    char conv = spec.back();
    bool left = false, zero = false, other_flag = false;
    std::size_t i = 0;
    for (; i + 1 < spec.size() && std::strchr("-0+ #", spec[i]); ++i) {
        left |= spec[i] == '-';
        zero |= spec[i] == '0';
        other_flag |= spec[i] != '-' && spec[i] != '0';
    }
    std::size_t width = 0;
    for (; i + 1 < spec.size() && spec[i] >= '0' && spec[i] <= '9'; ++i) width = width * 10 + (spec[i] - '0');
    bool has_precision = i + 1 < spec.size() && spec[i] == '.';
    std::size_t precision = 0;
    if (has_precision) {
        for (++i; i + 1 < spec.size() && spec[i] >= '0' && spec[i] <= '9'; ++i)
            precision = precision * 10 + (spec[i] - '0');
    }
    // `i + 1 == spec.size()` means that the parse stopped exactly at the conversion letter, with
    // nothing unread before it.
    bool simple = !other_flag && i + 1 == spec.size() &&
                  ((conv == 's' && value.is_str()) || (conv == 'd' && value.is_int() && !has_precision));
    if (!simple) return py::format("%" + std::string(spec), {value});

    std::string text;
    std::string sign;
    if (conv == 's') {
        text = has_precision ? std::string(utf8_prefix(value.as_str(), precision)) : value.as_str();
        // Zero padding applies to numbers only, so "05s" pads a text with blanks.
        zero = false;
    } else {
        auto n = value.as_int();
        text = std::to_string(n);
        // The sign is split off so that zeros can go between it and the digits. For -42 with "05d"
        // the text is "42" and the sign "-", the length is 3, the fill is "00" and the result
        // "-0042". With "-5d" the fill is two blanks at the end.
        if (n < 0) {
            sign = "-";
            text.erase(0, 1);
        }
    }
    std::size_t len = utf8_length(text) + sign.size();
    if (len >= width) return sign + text;
    std::string fill(width - len, left || !zero ? ' ' : '0');
    if (left) return sign + text + fill;
    if (zero) return sign + fill + text;
    return fill + sign + text;
}

// Rethrowing is the way to get at the type of the exception being handled. Called outside a
// handler there is none, and the result is empty.
std::string exception_text() {
    auto e = std::current_exception();
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::DEBUG:
            return "DEBUG";
        case Level::INFO:
            return "INFO";
        case Level::WARNING:
            return "WARNING";
        case Level::ERROR:
            return "ERROR";
        case Level::CRITICAL:
            return "CRITICAL";
    }
    return "UNKNOWN";
}

// Without arguments the text is not treated as a format, so "100% done" comes out unchanged. With
// arguments a literal percent sign must be doubled.
std::string Record::message() const { return args.empty() ? fmt : py::format(fmt, args); }

// ---------------------------------------------------------------------------------------------
// Formatter

Formatter::Formatter(std::string_view line_format, std::string_view date_format) : date_format_(date_format) {
    // Splits the line format once into items of literal text, field and conversion, so that
    // format() need not parse it for each record. "[%(levelname)-8s] x" becomes the item "[",
    // "levelname", "-8s" and a last item that has only the literal "] x". A faulty format throws
    // here, before any record is logged with it.
    std::string literal;
    std::size_t i = 0;
    const std::size_t n = line_format.size();
    while (i < n) {
        char c = line_format[i];
        if (c != '%') {
            literal += c;
            ++i;
            continue;
        }
        if (i + 1 < n && line_format[i + 1] == '%') {
            literal += '%';
            i += 2;
            continue;
        }
        if (i + 1 >= n || line_format[i + 1] != '(')
            throw std::invalid_argument("log format: expected %(field) at " + std::to_string(i));
        std::size_t close = line_format.find(')', i + 2);
        if (close == std::string_view::npos) throw std::invalid_argument("log format: unclosed %(");
        std::string field(line_format.substr(i + 2, close - i - 2));
        if (!known_field(field)) throw std::invalid_argument("log format: unknown field " + field);
        std::size_t j = close + 1;
        while (j < n && std::strchr("-0+ #", line_format[j]) && line_format[j] != '\0') ++j;
        while (j < n && line_format[j] >= '0' && line_format[j] <= '9') ++j;
        if (j < n && line_format[j] == '.') {
            ++j;
            while (j < n && line_format[j] >= '0' && line_format[j] <= '9') ++j;
        }
        if (j >= n || !std::strchr("diouxXeEfFgGrsa", line_format[j]) || line_format[j] == '\0')
            throw std::invalid_argument("log format: bad conversion for field " + field);
        items_.push_back(
            {std::move(literal), std::move(field), std::string(line_format.substr(close + 1, j - close))});
        // A moved-from string has unspecified content, so it is emptied before the next literal is
        // gathered.
        literal.clear();
        i = j + 1;
    }
    if (!literal.empty()) items_.push_back({std::move(literal), {}, {}});
}

std::string Formatter::format_time(std::chrono::system_clock::time_point time) const {
    using namespace std::chrono;
    std::time_t t = system_clock::to_time_t(floor<seconds>(time));
    // strftime() calls tzset(), which with TZ unset looks at /etc/localtime on every call;
    // localtime_r() does not. The two standard formats are written without strftime(), and the
    // time zone is looked at again at most once a minute (an administrator may change it).
    static std::atomic<std::time_t> zone_checked{0};
    // The start value 0 makes the first call read the zone. `t < last` covers a clock that was set
    // back; without it the next check would wait until the time had caught up. Relaxed order is
    // enough, since two threads that pass the test together merely call tzset() twice.
    if (const std::time_t last = zone_checked.load(std::memory_order_relaxed); t < last || t - last >= 60) {
        zone_checked.store(t, std::memory_order_relaxed);
        tzset();
    }
    std::tm local{};
    localtime_r(&t, &local);
    const std::string& fmt = date_format_.empty() ? std::string("%Y-%m-%d %H:%M:%S") : date_format_;
    char buf[96];  // room for any int fields, so no truncation is possible
    if (fmt == FILE_DATE_FORMAT) {
        std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        return buf;
    }
    if (fmt == CONSOLE_DATE_FORMAT) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
        return buf;
    }
    std::string out(64 + fmt.size() * 4, '\0');
    std::size_t len = std::strftime(out.data(), out.size(), fmt.c_str(), &local);
    out.resize(len);
    return out;
}

std::string Formatter::format(const Record& record) const {
    using namespace std::chrono;
    // Built before the loop, even when the layout has no message field, so a message that cannot
    // be formatted throws before any of the line is made.
    const std::string message = record.message();
    std::string out;
    for (const auto& item : items_) {
        out += item.literal;
        if (item.field.empty()) continue;
        py::Value value;
        if (item.field == "message") {
            value = message;
        } else if (item.field == "name") {
            value = record.name;
        } else if (item.field == "levelname") {
            value = level_name(record.level);
        } else if (item.field == "levelno") {
            value = static_cast<int>(record.level);
        } else if (item.field == "asctime") {
            value = format_time(record.time);
        } else if (item.field == "msecs") {
            // Both sides round down, so the difference stays within 0 to 999 even for times before
            // 1970: -0.3 s gives -300 ms minus -1000 ms, which is 700.
            auto ms = floor<milliseconds>(record.time) - floor<seconds>(record.time);
            value = static_cast<long long>(ms.count());
        } else if (item.field == "threadName") {
            value = record.thread;
        }
        out += render(item.spec, value);
    }
    if (!record.exc_text.empty()) {
        // The exception text starts on its own line, and a message that already ends in a line
        // break does not get a blank line after it.
        if (out.empty() || out.back() != '\n') out += '\n';
        out += record.exc_text;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Sinks

RotatingFileSink::RotatingFileSink(std::filesystem::path path, std::uintmax_t max_bytes, int backups,
                                   Level level, Formatter formatter)
    : path_(std::move(path)),
      max_bytes_(max_bytes),
      backups_(backups),
      level_(level),
      formatter_(std::move(formatter)) {
    open();
}

RotatingFileSink::~RotatingFileSink() {
    if (file_) std::fclose(file_);
}

void RotatingFileSink::open() {
    // "e": the descriptor is not inherited by child processes (the game server, Java).
    file_ = std::fopen(path_.c_str(), "abe");
    if (!file_)
        throw std::system_error(errno, std::generic_category(), "cannot open the log file " + path_.string());
    // open() also runs in the constructor, and the destructor does not run for an object whose
    // constructor throws, so the file has to be closed here. The null pointer tells a later emit()
    // to open it again.
    try {
        measure();
    } catch (...) {
        std::fclose(file_);
        file_ = nullptr;
        throw;
    }
}

// Seeks first because a file opened for appending need not be positioned at its end before the
// first write.
void RotatingFileSink::measure() {
    const off_t size = fseeko(file_, 0, SEEK_END) == 0 ? ftello(file_) : -1;
    if (size < 0) throw std::system_error(errno, std::generic_category(), "cannot seek in the log file");
    size_ = static_cast<std::uintmax_t>(size);
    size_unknown_ = false;
}

// With three backups, ".2" becomes ".3", ".1" becomes ".2" and the live file becomes ".1"; the old
// ".3" is lost. The loop counts down so that each name is free before it is reused. Failed
// removals are ignored, but a failed rename throws and leaves file_ null, which emit() handles at
// the next record.
void RotatingFileSink::rotate() {
    namespace fs = std::filesystem;
    std::fclose(file_);
    file_ = nullptr;
    if (backups_ > 0) {
        auto backup = [&](int i) { return fs::path(path_.string() + "." + std::to_string(i)); };
        std::error_code ignored;
        for (int i = backups_ - 1; i >= 1; --i) {
            if (fs::exists(backup(i))) {
                fs::remove(backup(i + 1), ignored);
                fs::rename(backup(i), backup(i + 1));
            }
        }
        fs::remove(backup(1), ignored);
        fs::rename(path_, backup(1));
    }
    open();
}

// Takes no lock of its own: file_ and size_ are guarded by the entry mutex that dispatch() holds
// during the call. The line is formatted before the file is touched, so a record that cannot be
// formatted writes nothing.
void RotatingFileSink::emit(const Record& record) {
    if (record.level < level_) return;
    std::string line = formatter_.format(record);
    line += '\n';
    // A failed rotation left the file closed; begin again with this record.
    if (!file_) open();
    if (size_unknown_) measure();
    // The size is counted rather than asked of the system per line, and measured again before a
    // rotation. Another process appending to the same file makes the count low, so the file can
    // pass the limit by what that process wrote.
    if (max_bytes_ > 0 && size_ + line.size() >= max_bytes_) {
        measure();
        // With a limit of 1000 and 950 bytes in the file, a line of 50 rotates and one of 49 does
        // not. An empty file is never rotated, so a line longer than the limit is still written
        // whole.
        if (size_ > 0 && size_ + line.size() >= max_bytes_) rotate();
    }
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
        // Saved at once, because the calls that follow may change errno before the exception is
        // built.
        int err = errno;
        std::clearerr(file_);
        size_unknown_ = true;  // part of the line may have reached the file
        throw std::system_error(err, std::generic_category(), "cannot write the log file " + path_.string());
    }
    size_ += line.size();
}

StreamSink::StreamSink(std::FILE* stream, Level level, Formatter formatter)
    : stream_(stream), level_(level), formatter_(std::move(formatter)) {}

// Unlike the file sink, this one passes over a failed write in silence and clears the error flag,
// so that later lines are tried again. The stream belongs to the caller and is not closed here.
void StreamSink::emit(const Record& record) {
    if (record.level < level_) return;
    std::string line = formatter_.format(record);
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), stream_) != line.size() || std::fflush(stream_) != 0)
        std::clearerr(stream_);
}

// ---------------------------------------------------------------------------------------------
// Dispatch, levels, set-up

void add_sink(std::shared_ptr<Sink> sink) {
    if (!sink) return;
    auto& reg = registry();
    std::lock_guard lk(reg.sinks_mu);
    // Copies the entry pointers, not the entries. A dispatch under way keeps reading the old list
    // and does not see the new sink until the next record.
    auto list = std::make_shared<SinkList>(*reg.sinks);
    list->push_back(std::make_shared<SinkEntry>(std::move(sink)));
    reg.sinks = std::move(list);
}

// A dispatch that took its snapshot earlier may still call the sink after this returns; the
// snapshot's reference keeps the sink alive until then. Removing a sink that is not in the list
// changes nothing.
void remove_sink(const std::shared_ptr<Sink>& sink) {
    auto& reg = registry();
    std::lock_guard lk(reg.sinks_mu);
    auto list = std::make_shared<SinkList>();
    for (const auto& e : *reg.sinks)
        if (e->sink != sink) list->push_back(e);
    reg.sinks = std::move(list);
}

void dispatch(const Record& record) {
    // A record logged by a sink while it writes would wait on that sink's own lock.
    if (t_dispatching) return;
    t_dispatching = true;
    struct Reset {
        ~Reset() { t_dispatching = false; }
    } reset;

    // sinks_mu is held only while the pointer is copied, so a sink that is slow to write does not
    // block add_sink() or remove_sink().
    auto sinks = current_sinks();
    if (sinks->empty()) {
        if (record.level >= Level::WARNING) last_resort(record);
        return;
    }
    for (const auto& entry : *sinks) {
        // Each sink has its own try block, so one that fails does not keep the record from the
        // next. The lock is inside the block and therefore released before report_error() runs.
        try {
            std::lock_guard lk(entry->mu);
            entry->sink->emit(record);
        } catch (const std::exception& e) {
            report_error(record, e.what());
        } catch (...) {
            report_error(record, "unknown error");
        }
    }
}

void set_level(const std::string& logger, Level level) {
    auto& reg = registry();
    std::unique_lock lk(reg.levels_mu);
    reg.levels[logger] = level;
}

Level effective_level(std::string_view logger) {
    auto& reg = registry();
    std::shared_lock lk(reg.levels_mu);
    if (reg.levels.empty()) return Level::DEBUG;
    std::string_view name = logger;
    // Looks for the nearest ancestor with a level: "a.b.c" tries "a.b.c", "a.b" and "a", and the
    // first one set wins. With none set the answer is DEBUG. The map's transparent comparison
    // allows these lookups without making a string each time.
    for (;;) {
        if (auto it = reg.levels.find(name); it != reg.levels.end()) return it->second;
        auto dot = name.rfind('.');
        if (dot == std::string_view::npos) return Level::DEBUG;
        name = name.substr(0, dot);
    }
}

void setup_logging(bool debug, bool console, const std::string& logfile) {
    const auto dir = ROOT() / "logs";
    std::filesystem::create_directory(dir);  // its parent must exist: ROOT is never created here

    // The sinks are made before the registry is touched, so if the log file cannot be opened the
    // exception leaves the earlier set-up working.
    std::vector<std::shared_ptr<Sink>> made;
    made.push_back(std::make_shared<RotatingFileSink>(dir / logfile));
    if (console) made.push_back(std::make_shared<StreamSink>(stdout, debug ? Level::DEBUG : Level::INFO));

    {
        // The new set-up's sinks come first; an earlier set-up's are dropped, others' stay.
        auto& reg = registry();
        std::lock_guard lk(reg.sinks_mu);
        auto list = std::make_shared<SinkList>();
        for (const auto& s : made) list->push_back(std::make_shared<SinkEntry>(s));
        for (const auto& e : *reg.sinks) {
            bool old_setup = false;
            for (const auto& s : reg.setup_sinks) old_setup |= e->sink == s;
            // The entry itself is carried over, mutex included, not wrapped anew; a thread still
            // on the old list then cannot write to this sink at the same time as one on the new
            // list.
            if (!old_setup) list->push_back(e);
        }
        reg.setup_sinks = std::move(made);
        reg.sinks = std::move(list);
    }
    for (auto name : LIBRARY_LOGGERS) set_level(std::string(name), Level::WARNING);
    // Text is kept as UTF-8 throughout, so standard output needs no re-encoding.
}

// ---------------------------------------------------------------------------------------------
// Threads

void set_thread_name(const std::string& name) {
    // Records carry the full name; only the system's copy is cut. If a 16-byte name ends in a
    // two-byte character, byte 15 is a continuation byte, so the cut moves from 15 to 14 and the
    // character is left out whole.
    t_thread_name = name;
    // The system keeps 15 bytes; cut on a character boundary.
    std::size_t cut = std::min<std::size_t>(name.size(), 15);
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    pthread_setname_np(pthread_self(), name.substr(0, cut).c_str());
}

std::string thread_name() {
    if (!t_thread_name.empty()) return t_thread_name;
    // An unnamed thread's name is looked up once; set_thread_name() overrides it.
    thread_local const std::string system_name = [] {
        // On Linux the main thread's id equals the process id. Other threads report the name the
        // system holds, at most 15 bytes and the closing zero. The result is kept per thread, so a
        // later change of the system's name alone is not noticed.
        if (gettid() == getpid()) return std::string("MainThread");
        char buf[16] = {};
        if (pthread_getname_np(pthread_self(), buf, sizeof buf) == 0) return std::string(buf);
        return std::string("Thread");
    }();
    return system_name;
}

// ---------------------------------------------------------------------------------------------
// Logger

Logger::Logger(std::string name) : name_(std::move(name)) {}

bool Logger::enabled_for(Level level) const { return level >= effective_level(name_); }

// The level is checked first, so a suppressed call builds no record. The arguments are stored
// unformatted, and a mismatch with `fmt` comes to light in the sinks, not here.
void Logger::log(Level level, std::string_view fmt, std::vector<py::Value> args) const {
    if (!enabled_for(level)) return;
    Record r;
    r.name = name_;
    r.level = level;
    r.fmt = std::string(fmt);
    r.args = std::move(args);
    r.time = std::chrono::system_clock::now();
    r.thread = thread_name();
    dispatch(r);
}

// To be called from inside a catch block: the text is taken from the exception being handled, and
// outside a handler the record simply carries none.
void Logger::log_exception(std::string_view fmt, std::vector<py::Value> args) const {
    if (!enabled_for(Level::ERROR)) return;
    Record r;
    r.name = name_;
    r.level = Level::ERROR;
    r.fmt = std::string(fmt);
    r.args = std::move(args);
    r.time = std::chrono::system_clock::now();
    r.thread = thread_name();
    r.exc_text = exception_text();
    dispatch(r);
}

// ---------------------------------------------------------------------------------------------
// Capture

struct Capture::Impl {
    // Has no threshold of its own: it keeps every record that passed the logger's level, from all
    // threads. It owns the Impl jointly with the Capture, so a late emit() still finds its memory.
    struct CaptureSink : Sink {
        explicit CaptureSink(std::shared_ptr<Impl> i) : impl(std::move(i)) {}
        void emit(const Record& record) override {
            std::lock_guard lk(impl->mu);
            impl->records.push_back(record);
        }
        std::shared_ptr<Impl> impl;
    };
    mutable std::mutex mu;
    std::vector<Record> records;
    std::shared_ptr<Sink> sink;
};

Capture::Capture() : impl_(std::make_shared<Impl>()) {
    impl_->sink = std::make_shared<Impl::CaptureSink>(impl_);
    add_sink(impl_->sink);
}

// Another thread may still be dispatching on an older list. Its entry holds the sink and the sink
// holds the Impl, so both outlive this object until that dispatch ends.
Capture::~Capture() {
    remove_sink(impl_->sink);
    impl_->sink.reset();  // the sink holds the Impl; break the cycle
}

// Returns a copy, so callers can format and compare without holding the lock that logging threads
// need.
std::vector<Record> Capture::records() const {
    std::lock_guard lk(impl_->mu);
    return impl_->records;
}

// Records whose text cannot be formatted are left out, so the result can be shorter than records()
// and its positions need not match.
std::vector<std::string> Capture::messages() const {
    std::vector<std::string> out;
    for (const auto& r : records()) {
        try {
            out.push_back(r.message());
        } catch (const std::exception&) {
        }
    }
    return out;
}

std::vector<std::string> Capture::messages(Level level) const {
    std::vector<std::string> out;
    for (const auto& r : records()) {
        if (r.level != level) continue;
        try {
            out.push_back(r.message());
        } catch (const std::exception&) {
        }
    }
    return out;
}

// Compares the whole formatted message, not a part of it.
bool Capture::contains(std::string_view message) const {
    for (const auto& m : messages())
        if (m == message) return true;
    return false;
}

bool Capture::contains(Level level, std::string_view message) const {
    for (const auto& m : messages(level))
        if (m == message) return true;
    return false;
}

// The sink stays registered, so capturing goes on with the next record.
void Capture::clear() {
    std::lock_guard lk(impl_->mu);
    impl_->records.clear();
}

}  // namespace ostrel::log
