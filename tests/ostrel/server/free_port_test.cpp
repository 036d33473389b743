// The test ports' reservation folder: one per user, so a folder left by another user's run (root's,
// made with its umask) takes nothing from this one.

#include "free_port.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

TEST(FreePort, ReservationsLiveInAFolderOfTheUsersOwn) {
    TempDir tmp;
    ScopedEnv tmp_env("TMPDIR", tmp.path().string());
    ScopedEnv folder_env(PORTS_ENV, std::nullopt);
    const fs::path own = tmp.path() / ("velmora-test-ports-" + std::to_string(::geteuid()));
    EXPECT_EQ(port_folder(), own);

    // Where a folder shared by every user was, one this user cannot write into: a plain file
    // refuses new files as another user's folder does.
    write_file(tmp.path() / "velmora-test-ports", "another user's");
    const int port = free_port();
    EXPECT_GE(port, 20000);
    EXPECT_LE(port, 32000);
    EXPECT_TRUE(fs::is_regular_file(own / std::to_string(port)));
    EXPECT_NE(free_port(), port);

    // The user's own name taken by something else: said by name, not "no free port".
    TempDir other;
    ScopedEnv other_env("TMPDIR", other.path().string());
    const fs::path taken = other.path() / own.filename();
    write_file(taken, "not a folder");
    std::string error;
    try {
        free_port();
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "the test port folder " + taken.string() + " is not a folder of this user");

    // The window tests' main names the folder for the test programs it starts in folders of their own.
    ScopedEnv named(PORTS_ENV, (tmp.path() / "named").string());
    EXPECT_EQ(port_folder(), tmp.path() / "named");
    const int in_named = free_port();
    EXPECT_TRUE(fs::is_regular_file(tmp.path() / "named" / std::to_string(in_named)));
}

}  // namespace
}  // namespace ostrel::testing
