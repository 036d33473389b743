#pragma once

#include <gtest/gtest.h>

#include <filesystem>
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

// The runtime folder (XDG_RUNTIME_DIR) of this test process: the one it was given, else one made
// now for the whole process and removed when it ends (also through exit_process). The programs a
// test starts and the instance locks it takes meet there, never in the user's real one.
std::filesystem::path use_own_runtime();

std::string read_file(const std::filesystem::path& p);
// What a file holds, or "(no file)" when there is no regular file: a check goes on to the next row.
std::string file_contents(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

}  // namespace ostrel::testing
