#pragma once

// The one way every entry ends the process (the window program, the console mode, test programs
// that made a controller bridge). Threads may still be blocked or busy when a run ends (the
// console's input reader, the controller thread, RCON workers, the worker pool, the watchdog), and
// static destructors would tear down what they still touch: so the log sinks and the C streams are
// flushed and the process ends without running destructors.

namespace ostrel {

[[noreturn]] void exit_process(int code);

}  // namespace ostrel
