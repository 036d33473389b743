#pragma once

// Scheduling priority of processes a test starts. The program lowers a child's priority relative to
// its own, so what a test expects depends on the priority the test itself was started with (a
// suite run under `nice` is one).

#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace ostrel::testing {

// The nice value of a running process: field 19 of /proc/<pid>/stat.
inline int nice_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string stat = whole.str();
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 17; ++i) fields >> field;  // state is field 3
    return std::stoi(field);
}

// The nice value of a child started `step` below this process's priority (the kernel's limit is 19).
inline int nice_below_own(int step) { return std::min(::getpriority(PRIO_PROCESS, 0) + step, 19); }

}  // namespace ostrel::testing
