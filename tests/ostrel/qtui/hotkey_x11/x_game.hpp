#pragma once

// A stand-in for the game on the X server, on a connection of its own: a top-level window whose
// _NET_WM_PID names a child process running a copy of a small program under the name given (so
// /proc/<pid>/exe ends in that name). It captures the mouse the way a game does on X11 (a hidden
// cursor and a pointer grab confined to the window) and releases it. With no window manager on the
// test server, it also sets the root window's _NET_ACTIVE_WINDOW itself. Xlib stays in x_game.cpp.

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace ostrel::testing {

// Whether the X server `display` takes a connection, trying for up to 10 s (a server just started
// or resumed may refuse the first ones).
bool display_answers(const std::string& display);

class XGame {
public:
    // `dir`: a folder of the test's own, where the program's copy is made.
    XGame(const std::filesystem::path& dir, const std::string& program, const std::string& title);
    ~XGame();
    XGame(const XGame&) = delete;
    XGame& operator=(const XGame&) = delete;

    bool ok() const { return display_ != nullptr && window_ != 0 && child_ > 0; }
    unsigned long window() const { return window_; }
    pid_t pid() const { return child_; }

    // In front (the root's _NET_ACTIVE_WINDOW), or another window (0: none) in front.
    void activate();
    void activate(unsigned long other);
    // The cursor hidden and the pointer confined to the window, as while playing.
    bool capture();
    // The cursor shown and the pointer free, as on any of the game's screens.
    void release();
    // The window moved and sized to cover the whole screen, as a fullscreen game.
    void cover_screen();
    // Minimised and restored the way a window manager does it: the window unmapped with WM_STATE
    // IconicState, then mapped again with NormalState.
    void iconify();
    void restore();

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long blank_ = 0;
    pid_t child_ = -1;
};

}  // namespace ostrel::testing
