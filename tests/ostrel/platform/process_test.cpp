// The process helper's run with captured output: what the child inherits and where it runs.

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "nice.hpp"
#include "ostrel/platform/process.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

TEST(RunCaptured, OnlyTheStandardDescriptorsReachTheChild) {
    // A descriptor this process holds without close-on-exec, as a library might leave one.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    TempDir dir;
    const auto r = platform::run_captured({"/bin/sh", "-c", "ls /proc/$$/fd; pwd; echo oops >&2; exit 3"}, 30.0,
                                          dir.path());
    ::close(leaked);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "0\n1\n2\n" + dir.path().string() + "\n");
    EXPECT_EQ(r.err, "oops\n");
    EXPECT_EQ(r.exit_code, 3);
}

TEST(RunCaptured, KeepsABoundedHeadOfEachStreamAndDrainsTheRest) {
    // A child that writes a megabyte to each stream and ends: it is not held up by full pipes.
    const auto ended = platform::run_captured(
        {"/bin/sh", "-c", "head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2; exit 4"}, 30.0);
    ASSERT_TRUE(ended.started);
    EXPECT_FALSE(ended.timed_out);
    EXPECT_EQ(ended.exit_code, 4);
    EXPECT_EQ(ended.out, std::string(platform::CAPTURE_LIMIT, '\0'));
    EXPECT_EQ(ended.err, std::string(platform::CAPTURE_LIMIT, '\0'));

    // A child that writes without end: the time-out ends it, and what is kept stays at the bound
    // (without one this run would hold hundreds of megabytes).
    const auto endless = platform::run_captured({"/bin/sh", "-c", "exec yes"}, 1.0);
    ASSERT_TRUE(endless.started);
    EXPECT_TRUE(endless.timed_out);
    EXPECT_EQ(endless.out.size(), platform::CAPTURE_LIMIT);
    EXPECT_EQ(endless.out.substr(0, 4), "y\ny\n");
}

TEST(RunCaptured, AFailedStartGivesTheSystemsError) {
    const auto r = platform::run_captured({"/nonexistent/java", "-version"}, 30.0);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.error_number, ENOENT);
    EXPECT_EQ(r.error, "No such file or directory");
}

TEST(RunCaptured, PidRunning) {
    EXPECT_FALSE(platform::pid_running(0));
    EXPECT_FALSE(platform::pid_running(-1));
    EXPECT_TRUE(platform::pid_running(::getpid()));
}

// The state letter of /proc/<pid>/stat.
char state_of(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    return stat[stat.rfind(')') + 2];
}

TEST(RunCaptured, PidRunningWhileAThreadOutlivesTheFirst) {
    int go[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first thread ends at once; the other waits for a byte, then ends the process.
        pthread_t t;
        ::pthread_create(
            &t, nullptr,
            [](void* fd) -> void* {
                char c;
                [[maybe_unused]] const auto n = ::read(*static_cast<int*>(fd), &c, 1);
                ::_exit(0);
            },
            &go[0]);
        // Ends this thread alone, without pthread_exit's unwinding through the test's frames.
        ::syscall(SYS_exit, 0);
    }
    ::close(go[0]);
    // Wait (bounded) until the first thread shows as a zombie.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (state_of(child) != 'Z' && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(state_of(child), 'Z');
    EXPECT_TRUE(platform::pid_running(child));  // its other thread still runs

    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(platform::pid_running(child));  // ended, not yet reaped
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(platform::pid_running(child));
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {


TEST(ServerProcess, DetachedWithItsInputAndALog) {
    for (bool low : {false, true}) {
        SCOPED_TRACE(low ? "low priority" : "normal priority");
        TempDir dir;
        platform::ServerProcess::Options o;
        o.cwd = dir.path();
        o.log_file = dir.path() / "out.log";
        o.low_priority = low;
        write_file(o.log_file, "before\n");
        auto p = platform::ServerProcess::start(
            {"/bin/sh", "-c", "read line; echo \"got $line in $(pwd)\"; echo err >&2"}, o);
        EXPECT_EQ(::getsid(p->pid()), p->pid());
        EXPECT_EQ(nice_of(p->pid()), nice_below_own(low ? 10 : 0));
        EXPECT_TRUE(p->poll());
        EXPECT_TRUE(p->write_input("hello\n"));
        for (int i = 0; i < 600 && p->poll(); ++i) ::usleep(10000);
        EXPECT_EQ(p->exit_code(), 0);
        EXPECT_EQ(read_file(o.log_file), "before\ngot hello in " + dir.path().string() + "\nerr\n");
        // Its input is a broken pipe now: a failed write, never a signal.
        EXPECT_FALSE(p->write_input("stop\n"));
    }
}

TEST(ServerProcess, AFailedStartThrowsTheExecsError) {
    TempDir dir;
    for (bool low : {false, true}) {
        platform::ServerProcess::Options o;
        o.cwd = dir.path();
        o.log_file = dir.path() / "out.log";
        o.low_priority = low;
        try {
            platform::ServerProcess::start({(dir.path() / "missing").string()}, o);
            ADD_FAILURE() << "started";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), ENOENT);
        }
    }
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// A detached program: where it runs, what it inherits, whether it leads a session, and the
// exec's error when it cannot run. Each child writes its report and ends at once.
TEST(StartDetached, SessionDescriptorsAndFolder) {
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    for (bool session : {true, false}) {
        SCOPED_TRACE(session ? "new session" : "process group only");
        TempDir dir;
        const std::string report = (dir.path() / "report.txt").string();
        const pid_t pid = platform::start_detached(
            {"/bin/sh", "-c",
             "exec > " + report + ".tmp; ls /proc/$$/fd; pwd; cut -d' ' -f6 /proc/$$/stat; mv " + report +
                 ".tmp " + report},
            dir.path(), session);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string text = read_file(report);
        EXPECT_EQ(text.substr(0, text.find(dir.path().string())), "0\n1\n2\n");
        EXPECT_NE(text.find(dir.path().string() + "\n"), std::string::npos);
        // The session id is the child's own pid only when it leads a new session.
        const std::string sid = text.substr(text.rfind('\n', text.size() - 2) + 1);
        EXPECT_EQ(std::stoi(sid) == pid, session) << text;
    }
    ::close(leaked);
    try {
        platform::start_detached({"/nonexistent/velmora", "--wait-pid", "1"}, {}, true);
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos);
    }
}

}  // namespace
}  // namespace ostrel::testing
