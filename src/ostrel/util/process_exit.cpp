#include "ostrel/util/process_exit.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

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
    std::_Exit(code);
}

}  // namespace ostrel
