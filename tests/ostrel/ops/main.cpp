// The ops tests make Backends, whose controller threads are detached and never joined: the program
// ends through the exit helper, as every entry of the program does.
#include <gtest/gtest.h>

#include "ostrel/util/process_exit.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ostrel::exit_process(RUN_ALL_TESTS());
}
