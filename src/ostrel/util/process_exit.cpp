#include "ostrel/util/process_exit.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "ostrel/util/leak_check.hpp"

#ifdef OSTREL_LEAK_CHECK
// LeakSanitizer's suppressions in every program of the sanitizer build: leaks inside system
// libraries we do not own. Qt's xcb platform plug-in talks to D-Bus, which keeps one buffer for the
// process's life; SDL keeps what its open audio device allocated; Qt's font fallback and Tk's fonts
// drop the patterns fontconfig made for them, and fontconfig keeps what it parsed of its configuration.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libSDL2-2.0.so\n"
           "leak:libfontconfig.so\n";
}

// Libraries loaded at run time stay for the process's life in this build: the leak check names a
// leak by the library that made it, and one already unloaded (Mesa unloads its software OpenGL
// driver with the probe's display) could neither be named nor passed over.
extern "C" int dlclose(void*) { return 0; }

// LeakSanitizer prints the list of the suppressions above that matched after every check, leak or
// none: that list would be part of every program's error output, which the streamer and the tests
// read. Leaks are reported in full as before.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace ostrel {

namespace {

struct ExitWork {
    std::mutex mutex;
    std::vector<std::function<void()>> fns;
};

ExitWork& exit_work() {
    static ExitWork* w = new ExitWork;  // never destroyed: read at the very end
    return *w;
}

}  // namespace

void at_process_exit(std::function<void()> fn) {
    auto& w = exit_work();
    std::lock_guard lock(w.mutex);
    w.fns.push_back(std::move(fn));
}

void exit_process(int code) {
    std::vector<std::function<void()>> fns;
    {
        auto& w = exit_work();
        std::lock_guard lock(w.mutex);
        fns.swap(w.fns);
    }
    for (auto it = fns.rbegin(); it != fns.rend(); ++it) {
        try {
            (*it)();
        } catch (...) {
            // Nothing may stop the process from ending.
        }
    }
    // Every log sink writes through a C stream and flushes each record, so flushing every C
    // stream leaves nothing behind.
    std::fflush(nullptr);
#ifdef OSTREL_LEAK_CHECK
    // _Exit skips LeakSanitizer's check at exit, so it runs here. Threads still running keep what
    // they use reachable: what is reported, nothing reaches. A leak fails the run as the check at
    // exit would (LeakSanitizer's exit code).
    if (__lsan_do_recoverable_leak_check() != 0 && code == 0) code = 23;
#endif
    std::_Exit(code);
}

}  // namespace ostrel
