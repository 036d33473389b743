#include "ostrel/util/paths.hpp"

#include "temp_root.hpp"

namespace ostrel {
namespace {

TEST(Paths, RootDefaultsToProgramFolderAndCanBeReplacedInTests) {
    EXPECT_TRUE(std::filesystem::is_directory(ROOT()));
    testing::TempDir dir;
    set_root_for_tests(dir.path());
    EXPECT_EQ(ROOT(), dir.path());
}

}  // namespace
}  // namespace ostrel
