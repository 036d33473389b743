#pragma once

// Child processes. One rule holds for every program this program starts: it runs directly from
// an argument vector (never through a shell), in a process group of its own, and only the
// descriptors 0, 1 and 2 reach it; nothing else this process has open (lock files, logs,
// sockets, whatever a library opened) survives into the child. A start that fails reports the
// exec's own error number and the system's text for it, never a made-up exit status.
//
//   auto r = ostrel::platform::run_captured({"/usr/bin/java", "-version"}, 30.0);
//   if (!r.started) ... r.error is "No such file or directory"
//   else if (r.timed_out) ... the child's whole group was killed and reaped
//   else ... r.out, r.err, r.exit_code

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::platform {

// The Windows flag that starts a console program without a console window. Linux opens no
// windows for child processes, so it changes nothing here; it stays for the callers that name it.
inline constexpr unsigned CREATE_NO_WINDOW = 0x08000000;

struct RunResult {
    bool started = false;   // false: the program could not be run at all
    int error_number = 0;   // the exec's error number when not started
    std::string error;      // the system's text for error_number
    bool timed_out = false; // the time-out ended it (exit_code is then meaningless)
    int exit_code = -1;     // the exit status, or 128 + the signal that ended it
    std::string out;        // standard output, raw bytes
    std::string err;        // standard error, raw bytes
};

// Runs argv[0] (a path; no PATH search) with the given arguments, standard input from
// /dev/null, standard output and standard error captured apart, in `cwd` when not empty. Waits at
// most `timeout_s` seconds; then the child's process group is killed and the child reaped. When
// the child ends, what it left running in its group is killed too, so no run leaves a process
// behind. Blocks the calling thread.
RunResult run_captured(const std::vector<std::string>& argv, double timeout_s,
                       const std::filesystem::path& cwd = {});

// True while `pid` names a process that has not ended (a zombie counts as ended). Reads /proc.
bool pid_running(pid_t pid);

}  // namespace ostrel::platform
