// X11 back-end of the global shortcuts: a passive key grab on the root window, on a display
// connection of the registering thread's own. Compiled only when Xlib is present.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <map>

#include "ostrel/platform/hotkey.hpp"

namespace ostrel::platform {

namespace {

// Windows virtual-key code to X keysym; 0 when the key has no counterpart.
KeySym keysym_for(unsigned vk) {
    // The ranges work by offset because both code sets keep these runs contiguous: vk 120 gives
    // XK_F1 + 8, which is F9.
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= 112 && vk <= 135) return XK_F1 + (vk - 112);
    if (vk >= 96 && vk <= 105) return XK_KP_0 + (vk - 96);
    switch (vk) {
        case 8:
            return XK_BackSpace;
        case 9:
            return XK_Tab;
        case 13:
            return XK_Return;
        case 19:
            return XK_Pause;
        case 27:
            return XK_Escape;
        case 32:
            return XK_space;
        case 33:
            return XK_Prior;
        case 34:
            return XK_Next;
        case 35:
            return XK_End;
        case 36:
            return XK_Home;
        case 37:
            return XK_Left;
        case 38:
            return XK_Up;
        case 39:
            return XK_Right;
        case 40:
            return XK_Down;
        case 45:
            return XK_Insert;
        case 46:
            return XK_Delete;
        case 145:
            return XK_Scroll_Lock;
        default:
            return 0;
    }
}

// Xlib reports protocol errors through one process-wide handler. Qt's own Xlib connection has
// its handler too, so ours records errors of our displays and passes every other one on.
std::mutex g_errors_mutex;
// Allocated once in watch_errors and not freed, so the installed handler can still use it while
// the process shuts down. Guarded by g_errors_mutex.
std::map<Display*, int>* g_errors = nullptr;  // display -> first error code since reset
XErrorHandler g_previous = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(g_errors_mutex);
        if (auto it = g_errors->find(display); it != g_errors->end()) {
            // The first error is kept because one batch of requests can fail several times, and
            // the first code is the one register_key reports.
            if (it->second == 0) it->second = event->error_code;
            return 0;
        }
    }
    // The lock is already released here, so the earlier handler runs without holding our mutex.
    return g_previous != nullptr ? g_previous(display, event) : 0;
}

void watch_errors(Display* display) {
    static std::once_flag once;
    std::call_once(once, [] {
        // The map must exist before the handler is installed, since on_x_error follows the pointer
        // without a null check.
        g_errors = new std::map<Display*, int>();
        g_previous = XSetErrorHandler(on_x_error);
    });
    std::lock_guard lock(g_errors_mutex);
    (*g_errors)[display] = 0;
}

// Reads and resets in one step under the lock. Errors arrive asynchronously, so a caller must
// XSync first for the answer to cover the requests it has just sent.
int take_error(Display* display) {
    std::lock_guard lock(g_errors_mutex);
    int& code = (*g_errors)[display];
    int result = code;
    code = 0;
    return result;
}

void forget_errors(Display* display) {
    std::lock_guard lock(g_errors_mutex);
    if (g_errors != nullptr) g_errors->erase(display);
}

// Holds one grab on one display connection, opened in register_key and closed by unregister, by a
// failed registration or by the destructor. The X state is touched by the registering thread and
// has no lock; quit() keeps to the atomic flag and the write end of the pipe, which is what lets
// another thread call it.
class X11Registration : public HotkeyRegistration {
public:
    X11Registration() {
        // Non-blocking, so quit() cannot stall on a full pipe; close-on-exec, so started programs
        // do not inherit the ends. A failure is remembered as -1 and reported by register_key.
        if (::pipe2(wake_.data(), O_CLOEXEC | O_NONBLOCK) != 0) wake_ = {-1, -1};
    }
    ~X11Registration() override {
        close_display();
        for (int fd : wake_) {
            if (fd >= 0) ::close(fd);
        }
    }

    int register_key(unsigned flags, unsigned vk) override {
        if (wake_[0] < 0) return errno != 0 ? errno : BadAlloc;
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return BadImplementation;
        watch_errors(display_);
        const KeySym sym = keysym_for(vk);
        // Grabs work on keycodes, which depend on the keyboard mapping; 0 means that the key is
        // unknown or that this keyboard lacks it.
        keycode_ = sym != 0 ? XKeysymToKeycode(display_, sym) : 0;
        if (keycode_ == 0) {
            close_display();
            return BadValue;
        }
        norepeat_ = (flags & HOTKEY_MOD_NOREPEAT) != 0;
        if (norepeat_) {
            Bool supported = False;
            // Ordinary auto-repeat sends release and press pairs, and the releases would reset
            // down_ in wait(). Detectable auto-repeat leaves those releases out until the key
            // really goes up.
            XkbSetDetectableAutoRepeat(display_, True, &supported);
        }
        mods_ = 0;
        if (flags & HOTKEY_MOD_CONTROL) mods_ |= ControlMask;
        if (flags & HOTKEY_MOD_SHIFT) mods_ |= ShiftMask;
        if (flags & HOTKEY_MOD_ALT) mods_ |= Mod1Mask;
        if (flags & HOTKEY_MOD_WIN) mods_ |= Mod4Mask;
        const unsigned num = num_lock_mask();
        // A grab matches the exact modifier state, so Caps Lock or Num Lock would hide the
        // combination. It is grabbed once per lock state: Ctrl+Shift is 5, and with Num Lock on
        // Mod2 the four masks are 5, 7, 21 and 23.
        const std::array<unsigned, 4> extra = {0u, LockMask, num, LockMask | num};
        root_ = DefaultRootWindow(display_);
        // Drops errors recorded earlier, so that the check after XSync speaks for the grabs alone.
        take_error(display_);
        for (unsigned e : extra) {
            XGrabKey(display_, keycode_, mods_ | e, root_, False, GrabModeAsync, GrabModeAsync);
        }
        // XGrabKey returns no result; the round trip makes the server process the requests and
        // deliver their errors before take_error looks.
        XSync(display_, False);
        if (int code = take_error(display_); code != 0) {
            // Some of the four grabs may have succeeded, so they are released together; errors
            // from these releases are discarded, while code keeps the original reason.
            for (unsigned e : extra) XUngrabKey(display_, keycode_, mods_ | e, root_);
            XSync(display_, False);
            take_error(display_);
            close_display();
            // BadAccess is the X answer when another client has already grabbed the same key and
            // modifiers.
            return code == BadAccess ? HOTKEY_TAKEN : code;
        }
        grabbed_ = true;
        XSelectInput(display_, root_, KeyPressMask | KeyReleaseMask);
        XFlush(display_);
        return HOTKEY_OK;
    }

    Wake wait() override {
        if (display_ == nullptr) return Wake::Failed;
        for (;;) {
            if (quit_.load()) return Wake::Quit;
            // The queue is drained before poll, because Xlib may already have read events from the
            // socket into memory; poll would then sleep although a press is waiting.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == KeyPress && event.xkey.keycode == keycode_) {
                    // With no-repeat set, a second press without a release between is a repeat and
                    // is skipped. Without the flag, repeats are returned as presses.
                    if (down_ && norepeat_) continue;  // auto-repeat while held
                    down_ = true;
                    return Wake::Pressed;
                }
                if (event.type == KeyRelease && event.xkey.keycode == keycode_) down_ = false;
            }
            std::array<pollfd, 2> fds{{{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}}};
            // A signal may interrupt poll; the loop then starts again, with the quit flag checked
            // first.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return Wake::Failed;
            // The byte is not read, so the pipe stays readable and a quit sent just before poll
            // still ends it.
            if (fds[1].revents != 0) return Wake::Quit;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return Wake::Failed;
        }
    }

    void unregister() override {
        // Nothing is held after a failed registration or an earlier unregister, so a repeated call
        // does nothing.
        if (display_ == nullptr || !grabbed_) return;
        const unsigned num = num_lock_mask();
        for (unsigned e : {0u, unsigned(LockMask), num, LockMask | num}) {
            XUngrabKey(display_, keycode_, mods_ | e, root_);
        }
        XSync(display_, False);
        grabbed_ = false;
        close_display();
    }

    void quit() override {
        // The flag is set before the byte is written, so a wait that has not reached poll yet can
        // see it. A failed write on a full pipe does no harm, as the pipe is readable already.
        quit_.store(true);
        if (wake_[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
        }
    }

private:
    unsigned num_lock_mask() const {
        unsigned mask = 0;
        XModifierKeymap* map = XGetModifierMapping(display_);
        if (map == nullptr) return Mod2Mask;
        const KeyCode num = XKeysymToKeycode(display_, XK_Num_Lock);
        // The map has eight rows of max_keypermod keycodes, and row m stands for modifier bit 1 <<
        // m: Num Lock found in row 4 gives 16, which is Mod2Mask. A keycode of 0 skips the search,
        // because unused slots are 0 too and would match.
        for (int m = 0; m < 8 && num != 0; ++m) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                if (map->modifiermap[m * map->max_keypermod + k] == num) mask |= 1u << m;
            }
        }
        XFreeModifiermap(map);
        // Mod2 is the customary place for Num Lock and serves when the map does not name one.
        return mask != 0 ? mask : Mod2Mask;
    }

    void close_display() {
        if (display_ == nullptr) return;
        // The entry goes while the pointer is still ours: once closed, the same address may be
        // given to another thread's new display, whose entry a late erase would remove.
        forget_errors(display_);
        XCloseDisplay(display_);
        display_ = nullptr;
    }

    std::array<int, 2> wake_{-1, -1};
    std::atomic<bool> quit_{false};
    Display* display_ = nullptr;
    Window root_ = 0;
    KeyCode keycode_ = 0;
    unsigned mods_ = 0;
    bool norepeat_ = false;
    bool grabbed_ = false;
    bool down_ = false;
};

class X11Hotkeys : public HotkeyBackend {
public:
    std::string_view name() const override { return "x11"; }
    // No connection is made here; the X server is first contacted in register_key, on the thread
    // that calls it.
    std::shared_ptr<HotkeyRegistration> open() override { return std::make_shared<X11Registration>(); }
};

}  // namespace

std::shared_ptr<HotkeyBackend> make_x11_hotkeys() { return std::make_shared<X11Hotkeys>(); }

}  // namespace ostrel::platform
