// The Tk tests make Backends, whose controller threads are detached and never joined: the program
// ends through the exit helper. One ROOT for the whole run (one CTest entry runs one suite), set
// before any test; each test keeps its own files in a folder of its own under it.
#include <gtest/gtest.h>

#include <filesystem>

#include "ostrel/util/paths.hpp"
#include "ostrel/util/process_exit.hpp"
#include "temp_root.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ostrel::testing::fresh_runtime_for_process();
    int code = 0;
    {
        ostrel::testing::TempDir root;
        ostrel::set_root_for_tests(root.path());
        code = RUN_ALL_TESTS();
    }
    ostrel::exit_process(code);
}
