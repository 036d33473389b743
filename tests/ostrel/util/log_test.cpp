/*
 * Checks the log from a Logger call down to the bytes in files, on the console and on stderr. A
 * Logger filters by level and passes a record with its unformatted text and arguments to the
 * sinks, which format it; some tests skip the Logger and give finished records to dispatch or to a
 * sink, so that the time is known. Sinks and levels are shared by the whole process, so the tests
 * set them up through setup_logging, add_sink or a Capture. Rotation is tested by file sizes, then
 * by contents, and last with several threads writing at once.
 */
#include "ostrel/util/log.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ostrel/util/paths.hpp"
#include "temp_root.hpp"

namespace ostrel::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::read_file;
using testing::write_file;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// A newline at the end does not add an empty last line, so the size of the result is the number of
// lines written.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Records at a fixed time; local time is UTC+2 so the test also shows that lines use local time.
class LogTest : public testing::RootTest {
protected:
    // The base class goes first, as it prepares the root() the tests use. In a POSIX TZ value the
    // sign is reversed: UTC-2 means two hours ahead of UTC. tzset makes the C library take up the
    // new value.
    void SetUp() override {
        RootTest::SetUp();
        setenv("TZ", "UTC-2", 1);
        tzset();
    }

    static Record record(std::string name, Level level, std::string fmt, std::vector<py::Value> args = {},
                         int ms = 45) {
        Record r;
        r.name = std::move(name);
        r.level = level;
        r.fmt = std::move(fmt);
        r.args = std::move(args);
        // 10:04:07 in UTC, which the expected lines show as 12:04:07. With the default ms they end
        // in .045.
        r.time = sys_days{year{2024} / March / 5} + 10h + 4min + 7s + milliseconds(ms);
        r.thread = "MainThread";
        return r;
    }

    // Gives the path and creates nothing. The default is the file setup_logging writes to when it
    // is given no name.
    fs::path log_path(const std::string& name = "app.log") const { return root() / "logs" / name; }
};

TEST_F(LogTest, FileAndConsoleLinesHaveTheExactFormats) {
    struct Case {
        Record rec;
        std::string file_line;  // the console line is the same without date and milliseconds
    };
    Record with_exception = record("app", Level::ERROR, "Controller failed to start");
    // The exception text follows the message on a line of its own, without a date or level.
    with_exception.exc_text = "no RCON password";
    const std::vector<Case> cases = {
        {record("gifts", Level::INFO, "GIFT %s x%d from %s", {"Rose", 3, "anna"}),
         "2024-03-05 12:04:07.045 INFO    gifts     GIFT Rose x3 from anna"},
        {record("gui", Level::ERROR, "Gift %r (id %s) x%d from %s is not mapped", {"Rose", 5655, 2, "bob"},
                7),
         "2024-03-05 12:04:07.007 ERROR   gui       Gift 'Rose' (id 5655) x2 from bob is not mapped"},
        {record("main", Level::CRITICAL, "stop", {}, 999), "2024-03-05 12:04:07.999 CRITICAL main      stop"},
        {record("minecraft_server", Level::WARNING, "slow"),
         "2024-03-05 12:04:07.045 WARNING minecraft_server slow"},
        {record("app", Level::DEBUG, "first\nsecond", {}, 0),
         "2024-03-05 12:04:07.000 DEBUG   app       first\nsecond"},
        {with_exception,
         "2024-03-05 12:04:07.045 ERROR   app       Controller failed to start\nno RCON password"},
    };

    setup_logging(/*debug=*/true, /*console=*/true);
    CaptureStdout();
    // dispatch takes the finished record, so the fixed time and thread name are kept.
    for (const auto& c : cases) dispatch(c.rec);
    const std::string console = GetCapturedStdout();

    std::string file_expected, console_expected;
    for (const auto& c : cases) {
        file_expected += c.file_line + "\n";
        // Cuts the date and the milliseconds out of the file line. "2024-03-05 12:04:07.045 INFO"
        // has the time in the 8 characters from 11 and the blank before the level at 23, which
        // leaves "12:04:07 INFO".
        console_expected += c.file_line.substr(11, 8) + c.file_line.substr(23) + "\n";
    }
    EXPECT_EQ(read_file(log_path()), file_expected);
    EXPECT_EQ(console, console_expected);
}

TEST_F(LogTest, RecordWithoutArgumentsKeepsPercentSignsRaw) {
    setup_logging(false, false);
    const Logger log("app");
    // With no arguments the text is not formatted at all; otherwise the %s would lack its value
    // and the record would be dropped. In the next call there are arguments, so %% becomes a
    // single percent sign.
    log.info("100% done, %s left");
    log.info("%d%% of %s", 50, "it");
    auto lines = lines_of(read_file(log_path()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" app       100% done, %s left")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" app       50% of it")) << lines[1];
}

TEST_F(LogTest, RecordThatCannotBeFormattedIsDroppedAndLoggingGoesOn) {
    setup_logging(false, false);
    Capture cap;
    const Logger log("gifts");
    CaptureStderr();
    // A text for %d, and below one value for two places: both fail while the sink formats them.
    // The caller must not notice, since a bad log line should not stop the work it reports on.
    EXPECT_NO_THROW(log.info("count %d", "many"));
    EXPECT_NO_THROW(log.info("too few %s %s", "one"));
    log.info("after %s", "that");
    const std::string err = GetCapturedStderr();

    auto lines = lines_of(read_file(log_path()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("after that"));
    EXPECT_NE(err.find("--- Logging error ---"), std::string::npos) << err;
    EXPECT_NE(err.find("Message: 'count %d'\nArguments: ('many',)"), std::string::npos) << err;
    // The records still reach other sinks with their format and arguments.
    EXPECT_EQ(cap.records().size(), 3u);
    // messages() leaves out the two records that cannot be formatted, while records() counts all
    // three.
    EXPECT_EQ(cap.messages(), std::vector<std::string>{"after that"});
}

TEST_F(LogTest, LevelsOfConsoleFileAndLibraryLoggers) {
    struct Case {
        std::string logger;
        Level level;
        bool in_file;
        bool on_console;  // console at INFO (no debug)
    };
    const std::vector<Case> cases = {
        {"gui", Level::DEBUG, true, false},
        {"gui", Level::INFO, true, true},
        {"websocket", Level::DEBUG, false, false},
        {"websocket", Level::INFO, false, false},
        {"websocket", Level::WARNING, true, true},
        {"http.connection", Level::INFO, false, false},
        {"asio.strand", Level::INFO, false, false},  // a child takes its parent's level
        {"tiktoklive", Level::ERROR, true, true},
        {"tiktok", Level::DEBUG, true, false},  // the connection's own logger is not held back
    };
    setup_logging(/*debug=*/false, /*console=*/true);
    // Comes after setup_logging and must hold for both the file and the console.
    set_level("sounds", Level::ERROR);
    CaptureStdout();
    int n = 0;
    // Every case logs its own number, so the output can be matched to the table afterwards.
    for (const auto& c : cases) Logger(c.logger).log(c.level, "case %d", {n++});
    Logger("sounds").warning("held");
    Logger("sounds").error("shown");
    const std::string console = GetCapturedStdout();
    const std::string file = read_file(log_path());

    n = 0;
    for (const auto& c : cases) {
        // The newline closes the number, so that case 1 would not be found inside case 10 if the
        // table grew.
        const std::string text = " case " + std::to_string(n++) + "\n";
        EXPECT_EQ(file.find(text) != std::string::npos, c.in_file) << c.logger << text;
        EXPECT_EQ(console.find(text) != std::string::npos, c.on_console) << c.logger << text;
    }
    EXPECT_EQ(file.find("held"), std::string::npos);
    EXPECT_NE(file.find("shown"), std::string::npos);
    EXPECT_EQ(effective_level("http.client.pool"), Level::WARNING);
    // The logger itself lets DEBUG through even with debug off; it is the console that holds such
    // records back, which is why the gui DEBUG case reaches the file.
    EXPECT_EQ(effective_level("gifts"), Level::DEBUG);
}

TEST_F(LogTest, SetupContinuesTheFileAndASecondSetupReplacesTheFirst) {
    write_file(log_path(), "earlier run\n");
    Capture cap;
    setup_logging(false, false);
    // If the second call added its sinks to the first ones, "once" would be in the file twice and
    // the count below would be 3.
    setup_logging(false, false);
    Logger("app").info("once");
    auto lines = lines_of(read_file(log_path()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_TRUE(lines[1].ends_with("once"));
    EXPECT_TRUE(cap.contains(Level::INFO, "once"));  // sinks added by others stay

    setup_logging(false, false, "restore-world.log");
    Logger("app").info("elsewhere");
    // Still two lines: naming another file moves the output there and leaves nothing writing to
    // app.log.
    EXPECT_EQ(lines_of(read_file(log_path())).size(), 2u);
    EXPECT_TRUE(read_file(log_path("restore-world.log")).ends_with("elsewhere\n"));
}

TEST_F(LogTest, SetupFailsWhenTheLogsFolderCannotBeMade) {
    // Both the root and its parent are absent. Setup may create the logs folder but not the
    // folders above it, so a wrong root shows as an error instead of a new tree.
    set_root_for_tests(root() / "missing" / "deeper");
    EXPECT_THROW(setup_logging(false, false), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(root() / "missing"));
}

TEST_F(LogTest, RotatesBeforeTheLineThatWouldReachTheLimit) {
    const Record r = record("app", Level::INFO, "tick");
    // The formatted line has no newline, so 1 is added for the one the sink writes.
    const std::size_t line = Formatter(FILE_FORMAT, FILE_DATE_FORMAT).format(r).size() + 1;
    struct Case {
        std::string file;
        std::uintmax_t earlier;
        bool rotates;
    };
    const std::vector<Case> cases = {
        {"under.log", MAX_LOG_BYTES - line - 1, false},  // reaches 4,999,999
        {"at.log", MAX_LOG_BYTES - line, true},          // would reach 5,000,000
    };
    for (const auto& c : cases) {
        // The filler is one long run without a newline, as rotation counts bytes and not lines.
        // The two cases differ by a single byte.
        write_file(log_path(c.file), std::string(c.earlier, 'x'));
        setup_logging(false, false, c.file);
        dispatch(r);
        EXPECT_EQ(fs::exists(log_path(c.file + ".1")), c.rotates) << c.file;
        if (c.rotates) {
            // The old content moves to the backup unchanged, and the new file starts with the line
            // that caused the rotation.
            EXPECT_EQ(fs::file_size(log_path(c.file + ".1")), c.earlier);
            EXPECT_EQ(fs::file_size(log_path(c.file)), line);
        } else {
            EXPECT_EQ(fs::file_size(log_path(c.file)), c.earlier + line);
        }
    }
}

TEST_F(LogTest, RotationKeepsFiveBackupsInOrderAndNeverSplitsALine) {
    // The sink is built here without setup_logging, so the test makes the folder itself.
    fs::create_directories(root() / "logs");
    const fs::path path = log_path("small.log");
    // Lines of 15 bytes, limit 50: three lines per file, as a fourth would reach the limit.
    RotatingFileSink sink(path, 50, 5, Level::DEBUG, Formatter("%(name)s %(message)s", ""));
    for (int i = 0; i < 20; ++i) sink.emit(record("app", Level::INFO, "line %05d", {i}));

    std::string all;
    // The highest number is the oldest backup, so counting down and adding the current file last
    // gives the lines in the order they were written.
    for (int i = 5; i >= 1; --i) {
        const fs::path backup = path.string() + "." + std::to_string(i);
        ASSERT_TRUE(fs::exists(backup)) << backup;
        EXPECT_EQ(fs::file_size(backup), 45u);
        all += read_file(backup);
    }
    EXPECT_FALSE(fs::exists(path.string() + ".6"));
    all += read_file(path);
    std::string expected;
    for (int i = 3; i < 20; ++i)
        expected += (i < 10 ? "app line 0000" : "app line 000") + std::to_string(i) + "\n";
    EXPECT_EQ(all, expected);  // the oldest lines dropped, the rest in order
}

TEST_F(LogTest, AnEmptyFileIsNeverRotated) {
    fs::create_directories(root() / "logs");
    const fs::path path = log_path("small.log");
    RotatingFileSink sink(path, 10, 5, Level::DEBUG, Formatter("%(message)s", ""));
    // 22 bytes with the newline against a limit of 10. Rotating an empty file would gain nothing
    // and leave an empty backup, so the line is written although it is over the limit.
    sink.emit(record("app", Level::INFO, "longer than the limit"));
    EXPECT_FALSE(fs::exists(path.string() + ".1"));
    EXPECT_EQ(read_file(path), "longer than the limit\n");
    // Now the file has content, so the next line rotates first.
    sink.emit(record("app", Level::INFO, "next"));
    EXPECT_EQ(read_file(path.string() + ".1"), "longer than the limit\n");
    EXPECT_EQ(read_file(path), "next\n");
}

TEST_F(LogTest, ExceptionRecordCarriesTheExceptionText) {
    setup_logging(false, false);
    Capture cap;
    const Logger log("gui");
    try {
        throw std::runtime_error("RCON password rejected by server");
    } catch (...) {
        // Called inside the catch block because the text is taken from the exception being
        // handled, which is not passed as an argument.
        log.exception("Controller failed to start (%s)", "survival");
    }
    try {
        // An int has no what(), so a fixed text stands in for it.
        throw 42;
    } catch (...) {
        log.exception("odd");
    }
    auto recs = cap.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].level, Level::ERROR);
    EXPECT_EQ(recs[0].exc_text, "RCON password rejected by server");
    EXPECT_EQ(recs[1].exc_text, "unknown exception");
    auto lines = lines_of(read_file(log_path()));
    // Two records of two lines each, the message and then the exception text.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].ends_with(" ERROR   gui       Controller failed to start (survival)")) << lines[0];
    EXPECT_EQ(lines[1], "RCON password rejected by server");
    EXPECT_EQ(lines[3], "unknown exception");
}

TEST_F(LogTest, WithoutSinksWarningsGoToStderr) {
    CaptureStderr();
    Logger("main").info("quiet");
    Logger("main").warning("loud %s", "enough");
    // The bare message, with no time, level or name. INFO is below what this fallback prints, so
    // "quiet" is missing. The test relies on no sink being left over when it starts.
    EXPECT_EQ(GetCapturedStderr(), "loud enough\n");
}

TEST_F(LogTest, ThreadsLogWholeLinesThroughRotation) {
    constexpr int kThreads = 6;
    constexpr int kRecords = 400;
    fs::create_directories(root() / "logs");
    const fs::path path = log_path("threads.log");
    // About 200 KB in all against 50 KB files and 5 backups: rotates, keeps every line.
    auto sink = std::make_shared<RotatingFileSink>(path, 50'000, 5);
    add_sink(sink);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, as the loop changes it while the threads are running.
        threads.emplace_back([t] {
            // Set from inside the thread, as the name belongs to the calling thread. It is longer
            // than the system's limit, so the lines also show that the log uses the full name.
            set_thread_name("worker-thread-number-" + std::to_string(t));
            const Logger log("w" + std::to_string(t));
            for (int i = 0; i < kRecords; ++i) log.info("thread %d record %d %s", t, i, thread_name());
        });
    }
    // All threads must be done before the sink is removed and the files are read, or lines could
    // be missing.
    for (auto& th : threads) th.join();
    remove_sink(sink);

    std::string all;
    for (int i = 5; i >= 1; --i) {
        const fs::path backup = path.string() + "." + std::to_string(i);
        // How many backups arise depends on the length of the lines, so the higher numbers may be
        // absent.
        if (fs::exists(backup)) {
            EXPECT_LT(fs::file_size(backup), 50'000u);
            all += read_file(backup);
        }
    }
    ASSERT_TRUE(fs::exists(path.string() + ".1"));
    all += read_file(path);

    const std::regex line_re(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO    w(\d)        thread (\d) record (\d+) worker-thread-number-(\d))");
    std::vector<int> next(kThreads, 0);
    int count = 0;
    for (const auto& line : lines_of(all)) {
        std::smatch m;
        // The whole line has to match, so two records mixed into one line or a line cut by a
        // rotation would fail.
        ASSERT_TRUE(std::regex_match(line, m, line_re)) << line;
        const int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), t);
        EXPECT_EQ(std::stoi(m[4]), t);
        // next holds the record number expected from each thread. Threads may interleave freely,
        // but within one thread a lost, doubled or swapped record breaks the sequence.
        EXPECT_EQ(std::stoi(m[3]), next[t]++) << line;  // each thread's records whole and in order
        ++count;
    }
    // 6 times 400, so 2400 lines; this also notices records missing at the end of a thread, which
    // the sequence check cannot.
    EXPECT_EQ(count, kThreads * kRecords);
}

TEST(LogThreadName, KeepsTheFullNameAndGivesTheSystemFifteenBytes) {
    EXPECT_EQ(thread_name(), "MainThread");
    // Runs in a thread of its own so that the test's own thread keeps the name MainThread.
    std::thread([] {
        set_thread_name("controller-watchdog");
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        // Linux allows 16 bytes with the closing zero, so the system gets the first 15 characters,
        // while thread_name() still returns all of them.
        EXPECT_STREQ(buf, "controller-watc");
        EXPECT_EQ(thread_name(), "controller-watchdog");
    }).join();
}

}  // namespace
}  // namespace ostrel::log
