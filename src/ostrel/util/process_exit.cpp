#include "ostrel/util/process_exit.hpp"

#include <cstdio>
#include <cstdlib>

namespace ostrel {

void exit_process(int code) {
    // Every log sink writes through a C stream and flushes each record, so flushing every C
    // stream leaves nothing behind.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace ostrel
