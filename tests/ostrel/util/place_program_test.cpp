#include "place_program.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// This test program as built: a program of the build tree, as every placed one is.
fs::path built() { return fs::read_symlink("/proc/self/exe"); }

dev_t device_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_dev : dev_t{};
}

// A folder under `base`, removed again on destruction.
class FolderUnder {
public:
    explicit FolderUnder(const fs::path& base) {
        std::string tmpl = (base / "velmora-place-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~FolderUnder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    FolderUnder(const FolderUnder&) = delete;
    FolderUnder& operator=(const FolderUnder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// `program` started with `args`: its exit status, or -1.
int run(const fs::path& program, const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// Placed in the temp folder (a hard link where it shares the build tree's file system) and on
// another file system (a copy, as with a temp folder on a tmpfs of its own), a file already there
// or not: the program at its place is the built one, starts, and nothing else is left beside it.
TEST(PlaceProgram, PutsTheBuiltProgramInPlaceOnAnyFileSystem) {
    const fs::path program = built();
    const TempDir temp;
    const FolderUnder shm("/dev/shm");
    struct Case {
        std::string name;
        fs::path folder;
    };
    std::vector<Case> cases = {{"in the temp folder", temp.path()}};
    if (!shm.path().empty() && device_of(shm.path()) != device_of(program))
        cases.push_back({"on another file system", shm.path()});
    bool crossed = false;
    for (const auto& c : cases) {
        ASSERT_FALSE(c.folder.empty()) << c.name;
        crossed = crossed || device_of(c.folder) != device_of(program);
        for (const bool there_before : {false, true}) {
            const fs::path at = c.folder / "games" / "The Game";
            if (there_before) {
                fs::create_directories(at.parent_path());
                write_file(at, "an older file");
            }
            EXPECT_EQ(place_program(program, at), at) << c.name;
            EXPECT_FALSE(fs::is_symlink(at)) << c.name;
            EXPECT_EQ(fs::file_size(at), fs::file_size(program)) << c.name;
            EXPECT_EQ(read_file(at), read_file(program)) << c.name;
            EXPECT_EQ(fs::status(at).permissions(), fs::status(program).permissions()) << c.name;
            EXPECT_EQ(names_in(at.parent_path()), std::vector<std::string>{"The Game"}) << c.name;
            EXPECT_EQ(run(at, {"--gtest_list_tests", "--gtest_filter=PlaceProgram.*"}), 0) << c.name;
            fs::remove_all(c.folder / "games");
        }
    }
    if (!crossed) GTEST_SKIP() << "no folder on a file system other than the build tree's";
}

TEST(PlaceProgram, AProgramNotThereIsRefusedAndNothingIsLeft) {
    const TempDir dir;
    const fs::path at = dir.path() / "bin" / "prog";
    EXPECT_THROW(place_program(dir.path() / "nothing", at), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
    EXPECT_TRUE(names_in(at.parent_path()).empty());
}

}  // namespace
}  // namespace ostrel::testing
