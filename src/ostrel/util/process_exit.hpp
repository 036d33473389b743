#pragma once

// The one way every entry ends the process (the window program, the console mode, test programs
// that made a controller bridge). Threads may still be blocked or busy when a run ends (the
// console's input reader, the controller thread, RCON workers, the worker pool, the watchdog), and
// static destructors would tear down what they still touch: so the log sinks and the C streams are
// flushed and the process ends without running destructors.

#include <functional>

namespace ostrel {

[[noreturn]] void exit_process(int code);

// Runs `fn` when exit_process ends the process, the latest first: removing what a run made for
// itself alone (a private temporary folder). `fn` must not throw, block or need another thread.
void at_process_exit(std::function<void()> fn);

}  // namespace ostrel
