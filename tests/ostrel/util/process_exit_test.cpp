#include "ostrel/util/process_exit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "temp_root.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// What a run made for itself alone goes when it ends through exit_process (which runs no
// destructor), the latest registration first, and one that throws stops none of the others.
TEST(ProcessExit, RunsWhatWasLeftToItBeforeTheProcessEnds) {
    testing::TempDir dir;
    const fs::path mine = dir.path() / "mine";
    const fs::path order = dir.path() / "order";
    // A forked child: it shares the parent's folder names, and only the file system crosses back.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            fs::create_directories(mine);
            testing::write_file(mine / "picture.svg", "<svg/>");
            at_process_exit([&] { testing::write_file(order, testing::file_contents(order) + "first "); });
            at_process_exit([] { throw std::runtime_error("a failing clean-up"); });
            at_process_exit([&] {
                fs::remove_all(mine);
                testing::write_file(order, "last ");
            });
            exit_process(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_EQ(testing::file_contents(order), "last first ");
}

}  // namespace
}  // namespace ostrel
