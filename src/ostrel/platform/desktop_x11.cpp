// The desktop reads of an X11 session, for the pause-menu detection. Strictly read-only: window
// properties, the current cursor image (XFixes), the keyboard state and window geometry; no grab,
// no event selection, nothing sent to another client. Compiled only when Xlib and XFixes are
// present.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "ostrel/platform/desktop.hpp"

namespace ostrel::platform {

namespace {

// Xlib reports protocol errors and lost connections through process-wide handlers (the global
// shortcuts' back-end and Qt have theirs): ours take those of our displays and pass every other
// one on. Xlib's default for a lost connection ends the program.
std::mutex g_mutex;
std::set<Display*>* g_displays = nullptr;
std::map<Display*, int>* g_errors = nullptr;
XErrorHandler g_previous = nullptr;
XIOErrorHandler g_previous_io = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(g_mutex);
        if (g_displays->count(display) != 0) {
            int& code = (*g_errors)[display];
            if (code == 0) code = event->error_code;
            return 0;
        }
    }
    return g_previous != nullptr ? g_previous(display, event) : 0;
}

// A lost connection of ours: Xlib then calls the display's exit handler, which marks it lost.
int on_io_error(Display* display) {
    {
        std::lock_guard lock(g_mutex);
        if (g_displays->count(display) != 0) return 0;
    }
    return g_previous_io != nullptr ? g_previous_io(display) : 0;
}

void watch(Display* display) {
    static std::once_flag once;
    std::call_once(once, [] {
        g_displays = new std::set<Display*>();
        g_errors = new std::map<Display*, int>();
        g_previous = XSetErrorHandler(on_x_error);
        g_previous_io = XSetIOErrorHandler(on_io_error);
    });
    std::lock_guard lock(g_mutex);
    g_displays->insert(display);
    (*g_errors)[display] = 0;
}

void unwatch(Display* display) {
    std::lock_guard lock(g_mutex);
    g_displays->erase(display);
    g_errors->erase(display);
}

int take_error(Display* display) {
    std::lock_guard lock(g_mutex);
    return std::exchange((*g_errors)[display], 0);
}

// A lost connection must not end the program (Xlib's default): the display is only marked lost.
void on_io_error_exit(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class X11Desktop final : public Desktop {
public:
    explicit X11Desktop(std::function<double()> now) : now_(now ? std::move(now) : steady_seconds) {}
    ~X11Desktop() override { close(); }

    bool available() const override {
        if (!tried_) {
            tried_ = true;
            opened_ = open();
        }
        return opened_;
    }

    std::uint32_t own_pid() const override { return static_cast<std::uint32_t>(::getpid()); }

    WindowId foreground() const override {
        Display* d = display();
        rect_of_ = 0;
        unsigned long active = 0;
        if (window_property(d, root_, net_active_, XA_WINDOW, active)) {
            front_ = active;
            return front_;
        }
        // No window manager names the active window: the focus window's top-level ancestor.
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        check(d);
        front_ = focus == PointerRoot ? 0 : top_level(d, focus);
        return front_;
    }

    std::uint32_t window_pid(WindowId w) const override {
        Display* d = display();
        unsigned long pid = 0;
        if (!window_property(d, w, net_wm_pid_, XA_CARDINAL, pid)) return 0;
        return static_cast<std::uint32_t>(pid);
    }

    std::optional<std::string> program_path(std::uint32_t pid) const override {
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
        if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return std::nullopt;
        std::string path(buf, static_cast<std::size_t>(n));
        // A program file replaced while it runs (a Java update) reads as "<path> (deleted)".
        constexpr std::string_view deleted = " (deleted)";
        if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
        return path;
    }

    std::string title(WindowId w) const override {
        Display* d = display();
        if (auto t = text_property(d, w, net_wm_name_, utf8_)) return *t;
        return text_property(d, w, XA_WM_NAME, AnyPropertyType).value_or(std::string());
    }

    std::vector<WindowId> top_windows() const override {
        Display* d = display();
        std::vector<WindowId> out;
        if (window_list(d, root_, net_client_list_stacking_, out)) return out;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        const Status ok = XQueryTree(d, root_, &root, &parent, &children, &count);
        check(d);
        if (ok != 0 && children != nullptr) {
            out.assign(children, children + count);
            XFree(children);
        }
        return out;
    }

    bool visible(WindowId w) const override {
        Display* d = display();
        XWindowAttributes a{};
        const Status ok = XGetWindowAttributes(d, w, &a);
        check(d);
        return ok != 0 && a.map_state == IsViewable;
    }

    // X has no clip rectangle to read: a game that captures the mouse hides the cursor and
    // confines the pointer to its window. So: the window in front's rectangle while the current
    // cursor image is fully transparent and the pointer lies inside that window, else all zero.
    Rect cursor_clip() const override {
        Display* d = display();
        XFixesCursorImage* image = XFixesGetCursorImage(d);
        check(d);
        if (image == nullptr) return {};
        bool hidden = true;
        const std::size_t pixels = static_cast<std::size_t>(image->width) * image->height;
        for (std::size_t i = 0; i < pixels && hidden; ++i)
            if ((image->pixels[i] & 0xff000000UL) != 0) hidden = false;
        const int x = image->x, y = image->y;
        XFree(image);
        if (!hidden || front_ == 0) return {};
        const Rect r = window_rect(front_);
        if (x < r.left || y < r.top || x >= r.right || y >= r.bottom) return {};
        return r;
    }

    Rect window_rect(WindowId w) const override {
        if (w == rect_of_ && w != 0) return rect_;
        Display* d = display();
        Window root = 0, child = 0;
        int x = 0, y = 0, rx = 0, ry = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        const Status geo = XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth);
        check(d);
        const Bool same = XTranslateCoordinates(d, w, root_, 0, 0, &rx, &ry, &child);
        check(d);
        if (geo == 0 || same == False) return {};
        rect_ = Rect{rx, ry, rx + static_cast<std::int32_t>(width), ry + static_cast<std::int32_t>(height)};
        rect_of_ = w;  // the window in front's rectangle serves the rest of this pass
        return rect_;
    }

    Rect virtual_screen() const override {
        Display* d = display();
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        const Status ok = XGetGeometry(d, root_, &root, &x, &y, &width, &height, &border, &depth);
        check(d);
        if (ok == 0) return {};
        return Rect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    }

    bool esc_down() const override {
        Display* d = display();
        char keys[32] = {};
        XQueryKeymap(d, keys);
        check(d);
        return esc_ != 0 && (keys[esc_ / 8] & (1 << (esc_ % 8))) != 0;
    }

private:
    static constexpr double RECONNECT_EVERY = 2.0;

    bool open() const {
        last_open_ = now_();
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) return false;
        lost_ = false;
        XSetIOErrorExitHandler(d, on_io_error_exit, &lost_);
        watch(d);
        int event_base = 0, error_base = 0, major = 5, minor = 0;
        if (!XFixesQueryExtension(d, &event_base, &error_base) || !XFixesQueryVersion(d, &major, &minor) ||
            lost_) {
            unwatch(d);
            XCloseDisplay(d);
            return false;
        }
        const char* names[] = {"_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING",
                               "_NET_CLIENT_LIST_STACKING"};
        Atom atoms[5] = {};
        XInternAtoms(d, const_cast<char**>(names), 5, False, atoms);
        net_active_ = atoms[0];
        net_wm_pid_ = atoms[1];
        net_wm_name_ = atoms[2];
        utf8_ = atoms[3];
        net_client_list_stacking_ = atoms[4];
        esc_ = XKeysymToKeycode(d, XK_Escape);
        root_ = DefaultRootWindow(d);
        if (lost_ || take_error(d) != 0) {
            unwatch(d);
            XCloseDisplay(d);
            return false;
        }
        display_ = d;
        return true;
    }

    void close() const {
        if (display_ == nullptr) return;
        unwatch(display_);
        XCloseDisplay(display_);
        display_ = nullptr;
    }

    // The open display; a lost one is opened again, at most once every 2 s.
    Display* display() const {
        if (display_ == nullptr) {
            if (now_() - last_open_ < RECONNECT_EVERY || !open())
                throw std::runtime_error("no X display");
        }
        return display_;
    }

    // After every request: a lost connection is closed (the next pass reconnects), a protocol
    // error (a window that went away meanwhile) fails the read.
    void check(Display* d) const {
        if (lost_) {
            close();
            last_open_ = now_();  // the next connection no sooner than 2 s from now
            throw std::runtime_error("the X display connection was lost");
        }
        if (const int code = take_error(d); code != 0)
            throw std::runtime_error("X request failed with error " + std::to_string(code));
    }

    // The first item of a 32-bit property of `type`; false when the window has none.
    bool window_property(Display* d, Window w, Atom name, Atom type, unsigned long& out) const {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(d, w, name, 0, 1, False, type, &actual, &format, &items, &after, &data);
        check(d);
        const bool found = status == Success && actual == type && format == 32 && items >= 1 && data != nullptr;
        if (found) out = reinterpret_cast<unsigned long*>(data)[0];
        if (data != nullptr) XFree(data);
        return found;
    }

    bool window_list(Display* d, Window w, Atom name, std::vector<WindowId>& out) const {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const int status =
            XGetWindowProperty(d, w, name, 0, 4096, False, XA_WINDOW, &actual, &format, &items, &after, &data);
        check(d);
        const bool found = status == Success && actual == XA_WINDOW && format == 32 && data != nullptr;
        if (found) {
            const auto* ids = reinterpret_cast<unsigned long*>(data);
            out.assign(ids, ids + items);
        }
        if (data != nullptr) XFree(data);
        return found;
    }

    // An 8-bit text property (at most 256 bytes: enough for a title's beginning).
    std::optional<std::string> text_property(Display* d, Window w, Atom name, Atom type) const {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(d, w, name, 0, 64, False, type, &actual, &format, &items, &after, &data);
        check(d);
        std::optional<std::string> out;
        if (status == Success && actual != None && format == 8 && data != nullptr) {
            if (actual == XA_STRING) {
                // Latin-1 to UTF-8.
                std::string s;
                for (unsigned long i = 0; i < items; ++i) {
                    const unsigned char c = data[i];
                    if (c < 0x80) {
                        s += static_cast<char>(c);
                    } else {
                        s += static_cast<char>(0xc0 | (c >> 6));
                        s += static_cast<char>(0x80 | (c & 0x3f));
                    }
                }
                out = std::move(s);
            } else {
                out = std::string(reinterpret_cast<const char*>(data), items);
            }
        }
        if (data != nullptr) XFree(data);
        return out;
    }

    Window top_level(Display* d, Window w) const {
        for (int depth = 0; w != 0 && w != root_ && depth < 16; ++depth) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            const Status ok = XQueryTree(d, w, &root, &parent, &children, &count);
            check(d);
            if (children != nullptr) XFree(children);
            if (ok == 0) return 0;
            if (parent == root_) return w;
            w = parent;
        }
        return 0;
    }

    std::function<double()> now_;
    mutable bool tried_ = false;
    mutable bool opened_ = false;
    mutable Display* display_ = nullptr;
    mutable bool lost_ = false;
    mutable double last_open_ = -1e9;
    mutable Window root_ = 0;
    mutable Atom net_active_ = 0, net_wm_pid_ = 0, net_wm_name_ = 0, utf8_ = 0, net_client_list_stacking_ = 0;
    mutable KeyCode esc_ = 0;
    mutable WindowId front_ = 0;    // the window in front at this pass
    mutable WindowId rect_of_ = 0;  // the window whose rectangle is in rect_ (this pass only)
    mutable Rect rect_;
};

}  // namespace

std::shared_ptr<Desktop> x11_desktop(std::function<double()> now) {
    return std::make_shared<X11Desktop>(std::move(now));
}

}  // namespace ostrel::platform
