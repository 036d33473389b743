// Installs the fault handler on crash.log in the working folder, then faults: "main" dereferences
// a null pointer on the main thread, "thread" in a thread it started (named "prober"). "folder"
// installs no crash.log: it reports into a file of its own made in the working folder at the fault.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "ostrel/util/fault.hpp"
#include "ostrel/util/log.hpp"

volatile int* volatile null_target = nullptr;

// Exported (the probe links with -rdynamic) so the record names it.
extern "C" [[gnu::noinline]] void probe_fault_here() { *null_target = 1; }

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "folder") == 0) {
        ostrel::fault::also_report_faults_in(".");
    } else {
        const int fd = ::open("crash.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        ostrel::fault::install_fault_handler(fd);
    }
    if (argc > 1 && std::strcmp(argv[1], "thread") == 0) {
        std::thread t([] {
            ostrel::log::set_thread_name("prober");
            ostrel::fault::enable_alt_signal_stack();
            probe_fault_here();
        });
        t.join();
    } else {
        probe_fault_here();
    }
    return 0;
}
