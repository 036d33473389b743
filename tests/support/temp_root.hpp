#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace ostrel::testing {

// A fresh folder under the system temp folder, removed again on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (or with nullopt removes) an environment variable for its life, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Test fixture: each test gets its own temporary ROOT, and its own runtime folder
// (XDG_RUNTIME_DIR) for the instance locks and focus files of what it runs, in process or as a
// child: nothing lands in the user's real one.
class RootTest : public ::testing::Test {
protected:
    void SetUp() override;
    const std::filesystem::path& root() const { return dir_.path(); }

private:
    TempDir dir_;
    TempDir runtime_;
    std::optional<ScopedEnv> runtime_env_;
};

// A runtime folder (XDG_RUNTIME_DIR) for the whole test process, made at the first call and
// removed when the process ends (also through exit_process), set whatever the process inherited:
// every test main calls it before the first test, so no lock or focus file of a test (in process
// or in a program it starts) lands in the user's own runtime folder or in the temp folder's
// per-user one.
std::filesystem::path fresh_runtime_for_process();
// The runtime folder (XDG_RUNTIME_DIR) a test's runs meet in: the one set now (the main's, or a
// test's own), else the process's fresh one.
std::filesystem::path use_own_runtime();

// The shipped configuration (assets/config.json), which tests only ever copy: the test mains read
// it before the first test and hand their result through shipped_files_unchanged at the end, which
// prints the fault and makes the run fail when a test of the process wrote into the source tree.
void keep_shipped_files_in_view();
int shipped_files_unchanged(int rc);

std::string read_file(const std::filesystem::path& p);
// What a file holds, or "(no file)" when there is no regular file: a check goes on to the next row.
std::string file_contents(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

// What a folder holds, to compare before and after: every entry by its path below `dir`, a regular
// file as its bytes; links are not followed. `files` keeps the regular files only; `all` adds
// folders as "dir" and links as "-> target". A missing folder holds nothing.
enum class TreeEntries { files, all };
std::map<std::string, std::string> files_under(const std::filesystem::path& dir,
                                               TreeEntries entries = TreeEntries::files);

}  // namespace ostrel::testing
