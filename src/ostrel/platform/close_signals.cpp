/*
 * Keeps the pipe between the signal handler and the event loop, created once and before either
 * handler is installed, so the handler finds a valid write end.
 */
#include "ostrel/platform/close_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace ostrel::platform {

namespace {

int signal_pipe[2] = {-1, -1};

void on_close_signal(int) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    (void)!::write(signal_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

int close_signal_fd() {
    static std::once_flag once;
    std::call_once(once, [] {
        // O_NONBLOCK keeps a full pipe from blocking the handler and lets the drain loop end once
        // the pipe is empty.
        if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction sa {};
        sa.sa_handler = on_close_signal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
    });
    return signal_pipe[0];
}

void drain_close_signals() {
    if (signal_pipe[0] < 0) return;
    char buf[16];
    while (::read(signal_pipe[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace ostrel::platform
