// The process helper's run with captured output: what the child inherits and where it runs.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ostrel::testing
