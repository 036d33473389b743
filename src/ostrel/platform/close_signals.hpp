#pragma once

// SIGTERM and SIGINT as a window's close request (a session manager, a service stop, Ctrl+C in the
// terminal). The handler only writes a byte into a pipe; the window's event loop watches the pipe's
// read end and runs its close sequence on its own thread.
//
//   const int fd = platform::close_signal_fd();   // installs the handlers once; -1: no pipe
//   // fd readable: platform::drain_close_signals(); then the close sequence

namespace ostrel::platform {

// The read end of the close-request pipe, the handlers of both signals installed on the first call.
// -1 (and the signals left at their default) when no pipe could be made.
int close_signal_fd();
// Reads every waiting byte, so the descriptor is quiet until the next signal.
void drain_close_signals();

}  // namespace ostrel::platform
