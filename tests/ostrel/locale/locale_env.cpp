// Builds de_DE.UTF-8 into a private folder (LOCPATH) and makes it the process's locale before any
// test runs, so every test of this program sees a decimal comma in the C library.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_root.hpp"

namespace {

class DecimalCommaLocale : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<ostrel::testing::TempDir>();
        const std::string target = (dir_->path() / "de_DE.UTF-8").string();
        // localedef warns (and exits 1) on harmless things in some locale sources; the check that
        // matters is whether setlocale accepts the result.
        const std::string cmd = "localedef -c -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
        const int rc = std::system(cmd.c_str());
        (void)rc;
        ASSERT_TRUE(std::filesystem::exists(target)) << "localedef could not build de_DE.UTF-8";
        ::setenv("LOCPATH", dir_->path().c_str(), 1);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        dir_.reset();
    }

private:
    std::unique_ptr<ostrel::testing::TempDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new DecimalCommaLocale);

}  // namespace
