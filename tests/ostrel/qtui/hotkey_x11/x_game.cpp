/*
 * Plays a game for other X clients with two linked halves: a child process running a copied
 * /bin/sleep, and a window whose _NET_WM_PID property carries that child's id. The constructor
 * starts the child first because the property needs its pid, then maps the window through
 * restore(). The later calls work on that window, the pointer or the root window over one
 * connection, and each ends with a sync or a wait for the server's event, so the new state is on
 * the server when the call returns. The destructor undoes what would outlast the connection.
 */
#include "x_game.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

#include "place_program.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// the test's environment.
extern char** environ;

namespace ostrel::testing {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

void set_wm_state(Display* d, Window w, long state) {
    const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits, so 32-bit
    // integers would be misread here. The second value is the icon window, None.
    const long value[2] = {state, None};
    XChangeProperty(d, w, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(value),
                    2);
}

}  // namespace

bool display_answers(const std::string& display) {
    // 1000 tries with 10 ms of sleep after each failure make about 10 s.
    for (int i = 0; i < 1000; ++i) {
        if (Display* d = XOpenDisplay(display.c_str())) {
            XCloseDisplay(d);
            return true;
        }
        ::usleep(10000);
    }
    return false;
}

XGame::XGame(const std::filesystem::path& dir, const std::string& program, const std::string& title)
    : display_(XOpenDisplay(nullptr)) {
    // A program of its own name (not a symbolic link, which /proc/<pid>/exe would resolve).
    const std::filesystem::path copy = dir / program;
    // A filesystem error while copying does not leave the constructor: child_ keeps its -1 and
    // ok() answers false.
    bool placed = true;
    try {
        place_program("/bin/sleep", copy);
    } catch (const std::filesystem::filesystem_error&) {
        placed = false;
    }
    if (placed) {
        // argv wants writable characters, hence local strings. The 600 s limit ends the child by
        // itself if the destructor never runs.
        std::string arg0 = program, arg1 = "600";
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        // After a failed spawn the pid is unspecified, so it is put back to -1 for ok() and the
        // destructor.
        if (posix_spawn(&child_, copy.c_str(), nullptr, nullptr, argv, environ) != 0) child_ = -1;
    }
    if (display_ == nullptr) return;
    Display* d = dpy(display_);
    const Window root = DefaultRootWindow(d);
    window_ = XCreateSimpleWindow(d, root, 100, 80, 800, 600, 0, 0, 0);
    const unsigned char* name = reinterpret_cast<const unsigned char*>(title.data());
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, name, static_cast<int>(title.size()));
    // Widened to long for the format 32 property, as in set_wm_state.
    const long pid = child_;
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    // Must come before restore(): the server reports MapNotify only to clients that selected it,
    // and restore() blocks until it arrives.
    XSelectInput(d, window_, StructureNotifyMask);
    restore();
    const char empty[1] = {0};
    // The zero bitmap serves as both shape and mask. A mask of 0 paints no pixel, which makes the
    // cursor invisible.
    const Pixmap pix = XCreateBitmapFromData(d, window_, empty, 1, 1);
    XColor black{};
    blank_ = XCreatePixmapCursor(d, pix, pix, &black, &black, 0, 0);
    XFreePixmap(d, pix);
    XSync(d, False);
}

XGame::~XGame() {
    if (display_ != nullptr) {
        // The property sits on the root window and would outlive this connection, still naming a
        // window that is gone.
        activate(0);
        XCloseDisplay(dpy(display_));
    }
    // The check matters: with -1, kill would signal every process the user may signal. waitpid
    // then reaps the child so that no zombie stays.
    if (child_ > 0) {
        kill(child_, SIGKILL);
        int status = 0;
        waitpid(child_, &status, 0);
    }
}

void XGame::activate() { activate(window_); }

void XGame::activate(unsigned long other) {
    Display* d = dpy(display_);
    const long id = static_cast<long>(other);
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(d, False);
}

bool XGame::capture() {
    Display* d = dpy(display_);
    XWarpPointer(d, None, window_, 0, 0, 0, 0, 400, 300);
    XDefineCursor(d, window_, blank_);
    // The server refuses the grab while the window is unmapped or another client holds the
    // pointer, and the result is then false.
    const int grabbed = XGrabPointer(d, window_, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                     GrabModeAsync, GrabModeAsync, window_, blank_, CurrentTime);
    XSync(d, False);
    return grabbed == GrabSuccess;
}

void XGame::release() {
    Display* d = dpy(display_);
    XUngrabPointer(d, CurrentTime);
    XUndefineCursor(d, window_);
    XSync(d, False);
}

void XGame::cover_screen() {
    Display* d = dpy(display_);
    XMoveResizeWindow(d, window_, 0, 0, static_cast<unsigned>(DisplayWidth(d, DefaultScreen(d))),
                      static_cast<unsigned>(DisplayHeight(d, DefaultScreen(d))));
    XSync(d, False);
}

void XGame::iconify() {
    Display* d = dpy(display_);
    // Requests are handled in order, so a client that reacts to the unmap already finds
    // IconicState.
    set_wm_state(d, window_, IconicState);
    XUnmapWindow(d, window_);
    XSync(d, False);
}

void XGame::restore() {
    Display* d = dpy(display_);
    set_wm_state(d, window_, NormalState);
    XMapWindow(d, window_);
    XEvent ev;
    // Drops older structure events, such as the UnmapNotify left by iconify(), until the map is
    // confirmed. The window must be unmapped on entry, because mapping a mapped one yields no
    // event to wait for.
    do XWindowEvent(d, window_, StructureNotifyMask, &ev);
    while (ev.type != MapNotify);
}

}  // namespace ostrel::testing
