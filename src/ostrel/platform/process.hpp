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

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::platform {

// The Windows flag that starts a console program without a console window. Linux opens no
// windows for child processes, so it changes nothing here; it stays for the callers that name it.
inline constexpr unsigned CREATE_NO_WINDOW = 0x08000000;

// The most of each of a captured child's streams that is kept; the rest is read and dropped, so
// a child that writes without end costs no memory until its time-out ends it.
inline constexpr std::size_t CAPTURE_LIMIT = 64 * 1024;

struct RunResult {
    bool started = false;   // false: the program could not be run at all
    int error_number = 0;   // the exec's error number when not started
    std::string error;      // the system's text for error_number
    bool timed_out = false; // the time-out ended it (exit_code is then meaningless)
    int exit_code = -1;     // the exit status, or 128 + the signal that ended it
    std::string out;        // standard output, raw bytes (its first CAPTURE_LIMIT bytes)
    std::string err;        // standard error, raw bytes (its first CAPTURE_LIMIT bytes)
};

// Runs argv[0] (a path; no PATH search) with the given arguments, standard input from
// /dev/null, standard output and standard error captured apart (a bounded head of each, the rest
// drained), in `cwd` when not empty. Waits at most `timeout_s` seconds; then the child's process
// group is killed and the child reaped. When the child ends, what it left running in its group is
// killed too, so no run leaves a process behind. Blocks the calling thread.
RunResult run_captured(const std::vector<std::string>& argv, double timeout_s,
                       const std::filesystem::path& cwd = {});

// A server process started detached from this program: a session of its own (it outlives the
// program and a closed terminal, as a server on Windows does), standard input a pipe this handle
// keeps, standard output and standard error appended to a log file. Only this handle reaps it.
// Thread-safe: the snapshot, the start guard and the closing thread may ask it at once.
class ServerProcess {
public:
    struct Options {
        std::filesystem::path cwd;       // the working folder
        std::filesystem::path log_file;  // opened for appending (created when missing)
        bool low_priority = false;       // nice 10
    };

    // Starts argv[0] (a path). Throws std::system_error with the exec's own error number when
    // the program cannot be run, or when the log file cannot be opened.
    static std::shared_ptr<ServerProcess> start(const std::vector<std::string>& argv, const Options& options);

    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return pid_; }
    // True while it runs; reaps it once it has ended. Never blocks.
    bool poll();
    // The exit status once ended (128 + signal when a signal ended it), else none.
    std::optional<int> exit_code();
    // SIGKILL to its process group (it leads one); nothing once it has been reaped.
    void kill();
    // Writes to its standard input; false when the pipe is closed or broken (never a signal).
    bool write_input(std::string_view text);
    void close_input();
    bool input_open() const;

private:
    ServerProcess(pid_t pid, int input_fd) : pid_(pid), input_fd_(input_fd) {}
    mutable std::mutex mu_;
    pid_t pid_;
    int input_fd_;
    bool reaped_ = false;
    int status_ = 0;
};

// Starts argv[0] (a path) and leaves it running on its own: standard input, output and error on
// /dev/null, working folder `cwd` (when not empty), every signal at its default action. With
// `new_session` it leads a session of its own (it outlives this program and its terminal);
// otherwise only a process group of its own. This program never waits for it. Returns its id;
// throws std::system_error with the exec's own error number when it cannot be run.
pid_t start_detached(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                     bool new_session);

// True while `pid` names a process that has not ended (a zombie counts as ended once all its
// threads have). Reads /proc.
bool pid_running(pid_t pid);
// True once `pid` has begun to end: its first thread is past its exit, so its program and working
// folder can no longer be read, though its last threads may still run and hold its files.
bool pid_ending(pid_t pid);
// The program file of a process (/proc/<pid>/exe), none when it cannot be read.
std::optional<std::filesystem::path> pid_program(pid_t pid);
// When a process started, in clock ticks after the boot (/proc/<pid>/stat, readable for every
// process, an ending one too): with the boot, what tells it from a later process given its number.
// None when there is no such process.
std::optional<unsigned long long> pid_start_time(pid_t pid);
// The working folder of a process (/proc/<pid>/cwd), none when it cannot be read.
std::optional<std::filesystem::path> pid_cwd(pid_t pid);

}  // namespace ostrel::platform
