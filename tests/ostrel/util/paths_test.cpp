/*
 * Checks where the program root and the per-user data folder are looked up, using a temporary
 * folder and replaced environment variables.
 */
#include "ostrel/util/paths.hpp"

#include "temp_root.hpp"

namespace ostrel {
namespace {

TEST(Paths, RootDefaultsToProgramFolderAndCanBeReplacedInTests) {
    EXPECT_TRUE(std::filesystem::is_directory(ROOT()));
    testing::TempDir dir;
    // Replaced only after the default was checked, since ROOT() answers with this folder from here
    // on.
    set_root_for_tests(dir.path());
    EXPECT_EQ(ROOT(), dir.path());
}

TEST(Paths, LocalAppDataFromTheEnvironmentAlwaysAbsolute) {
    testing::TempDir dir;
    const auto d = dir.path();
    const struct {
        std::optional<std::string> local, xdg, home;
        std::filesystem::path expected;
    } rows[] = {
        {(d / "L").string(), (d / "X").string(), d.string(), d / "L"},
        {"", (d / "X").string(), d.string(), d / "X"},
        {std::nullopt, "", d.string(), d / ".local" / "share"},
        {"rel", std::nullopt, d.string(), std::filesystem::current_path() / "rel"},
    };
    // The first non-empty variable wins, in column order; a relative one is resolved against the
    // current folder.
    for (const auto& row : rows) {
        testing::ScopedEnv local("LOCALAPPDATA", row.local);
        testing::ScopedEnv xdg("XDG_DATA_HOME", row.xdg);
        testing::ScopedEnv home("HOME", row.home);
        EXPECT_EQ(local_app_data(), row.expected);
    }
    // Looking the folder up must not create it.
    EXPECT_TRUE(std::filesystem::is_empty(d));
}

}  // namespace
}  // namespace ostrel
