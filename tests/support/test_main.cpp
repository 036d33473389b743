// The main of every engine test program. Tests leave engine threads behind (a bridge's detached
// controller, worker pools, RCON workers, watchers), and returning from main would run the static
// destructors under them: the run ends through the exit helper, as every entry of the program does.
#include <gmock/gmock.h>

#include "ostrel/util/process_exit.hpp"
#include "temp_root.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    ostrel::testing::fresh_runtime_for_process();
    ostrel::exit_process(RUN_ALL_TESTS());
}
