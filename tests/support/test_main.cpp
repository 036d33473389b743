// The main of every engine test program. Tests leave engine threads behind (a bridge's detached
// controller, worker pools, RCON workers, watchers), and returning from main would run the static
// destructors under them: the run ends through the exit helper, as every entry of the program does.
#include <gmock/gmock.h>

#include <unistd.h>

#include "ostrel/util/fault.hpp"
#include "ostrel/util/process_exit.hpp"
#include "temp_root.hpp"

int main(int argc, char** argv) {
    // A crash leaves every thread's stack in the test's output (and in the run's fault folder).
    ostrel::fault::install_fault_handler(STDERR_FILENO);
    ostrel::fault::report_faults_where_asked();
    ::testing::InitGoogleMock(&argc, argv);
    ostrel::testing::fresh_runtime_for_process();
    ostrel::testing::keep_shipped_files_in_view();
    ostrel::exit_process(ostrel::testing::shipped_files_unchanged(RUN_ALL_TESTS()));
}
