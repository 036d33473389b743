#pragma once

// Native faults and other threads' stacks.
//
// The fault handler writes the kind of fault and the faulting thread's stack to one open file (the
// window's crash.log) before the process dies, then the other threads' names and, as far as they
// answer in time, their stacks. It writes with write() and backtrace_symbols_fd() only. Its
// alternate signal stack is per thread: every thread the program starts calls
// enable_alt_signal_stack() first, so a stack overflow still reaches the handler.
//
//   ostrel::fault::install_fault_handler(fd);              // once, at program start
//   ostrel::fault::enable_alt_signal_stack();              // at the start of each thread body
//   auto frames = ostrel::fault::capture_stack(tid, 1.0);  // another thread's stack (watchdog)

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel::fault {

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT writing to `fd` (kept open
// for good), and the capture signal's handler. Also loads the unwinder once (its first use may
// allocate, which a signal handler must not) and sets this thread's alternate stack.
void install_fault_handler(int fd);

// Also writes the report of a fault into a file of its own made in `folder` at the fault
// ("fault-<pid>.txt", led by the program's path and build id), installing the handler without a first file
// when none is installed yet. For runs where a crashed process's output may be lost (a child whose
// standard error is read by its parent, a test run's many processes).
void also_report_faults_in(const std::string& folder);
// also_report_faults_in($VELMORA_FAULT_DIR) when that is set; nothing otherwise.
void report_faults_where_asked();

// Installs only the capture signal's handler (and loads the unwinder), for capture_stack() in a
// process without the fault handler. Idempotent.
void install_stack_capture();

// Gives the calling thread an alternate signal stack once; later calls do nothing.
void enable_alt_signal_stack();

// The kernel's id of the calling thread.
pid_t current_tid();

// The stack of thread `tid` of this process, innermost frame first, one "function+offset" entry
// per frame (the module and address when no symbol is known). None when the thread does not
// answer within `wait_s` or does not exist. One capture at a time; any thread but `tid` itself.
std::optional<std::vector<std::string>> capture_stack(pid_t tid, double wait_s = 1.0);

// "module(symbol+0x1f) [0x...]" as backtrace_symbols gives it -> "demangled symbol+0x1f", or the
// text unchanged when it holds no symbol.
std::string readable_frame(const std::string& raw);

}  // namespace ostrel::fault
