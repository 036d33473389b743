/*
 * Runs the probe program as a child process in a fresh temporary folder and judges it from
 * outside, by its exit status, the log it left there and what it wrote to standard error.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

TEST(ExitHelper, AProgramWithABridgeEndsCleanly) {
    TempDir dir;
    std::filesystem::copy_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json",
                               dir.path() / "config.json");
    const std::string probe = (std::filesystem::path(OSTREL_BINARY_DIR) / "tests" / "bridge_probe").string();
    const std::string folder = dir.path().string();
    const std::string err = (dir.path() / "stderr.txt").string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only the child's stderr is redirected; the new program inherits it through execl, so its
        // complaints land in the file read below.
        std::freopen(err.c_str(), "w", stderr);
        ::execl(probe.c_str(), probe.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WEXITSTATUS means something only after a normal exit, so a death by signal ends the test
    // here.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = read_file(dir.path() / "logs" / "app.log");
    EXPECT_NE(log.find("Ready. TikTok is NOT connected"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "logs" / "crash.log"));
    EXPECT_EQ(read_file(err), "");
}

}  // namespace
}  // namespace ostrel::testing
