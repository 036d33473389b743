#pragma once

// The window program's entry. It runs without a console, so every failure at start-up leaves a
// trace: crash.log is opened first (the native fault handler writes there), an error that
// escapes becomes a crash record, a CRITICAL log line and a message, exit code 1.
//
//   int main(int argc, char** argv) { ostrel::exit_process(ostrel::qtui::program_entry(argc, argv)); }

#include <sys/types.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::qtui {

// The program version ("1.3.15").
inline constexpr std::string_view VERSION = OSTREL_VERSION;

// The window program's command line (parser "velmora").
struct WindowArgs {
    std::string mode = "gui";
    bool simulate = false;
    bool no_server = false;
    std::optional<std::string> config;
    std::optional<std::string> game_mode;
    long long wait_pid = 0;
    bool debug = false;
    bool operator==(const WindowArgs&) const = default;
};

std::string window_usage_text();
std::string window_help_text();
// Parses the arguments after the program's name; throws cli::UsageError (the text after
// "velmora: error: ") or cli::HelpRequested.
WindowArgs parse_window_args(const std::vector<std::string>& argv);

// ROOT/logs, created with its parents.
std::filesystem::path logs_dir();

// Opens crash.log for appending (kept open for good) and installs the native fault handler on
// it. Never fails: without the file the run goes on without the handler.
void crash_log_native();

// "<Type>: <message>" of an escaped error: the program's own error classes by name, "Error" for
// any other exception.
std::string crash_report(const std::exception_ptr& e);

// Appends the crash record to crash.log, logs CRITICAL "Velmora could not start:\n%s" on "main"
// (only when the record was written), and shows the message, which points at crash.log only when
// the record is there: on the error output always, in a message box only when an application
// exists on a real display.
void report_crash(const std::exception_ptr& e);

// True while process `pid` exists and has not ended (a zombie has ended).
bool alive(pid_t pid);

// Waits until `pid` has ended or `timeout_s` has passed, testing every 0.3 s (the test comes
// first); logs INFO "The previous window has closed (%.0f s)" on "main". Returns the seconds.
double wait_for_exit(pid_t pid, double timeout_s = 120.0);

// The window program's start-up after the crash log: hands a command word over to the
// command-line entry, parses, sets up logging, waits for a previous window, takes the
// single-instance lock (before the remembered mode or a mode's configuration file is written),
// loads the configuration and runs the window. Ends by throwing cli::ExitRequest.
[[noreturn]] void window_main(const std::vector<std::string>& args);

// The process entry: process set-up, crash log, window_main; returns the exit code.
int program_entry(int argc, char** argv);

}  // namespace ostrel::qtui
