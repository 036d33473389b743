// The desktop reads of an X11 session, for the pause-menu detection, over XCB. Strictly read-only:
// window properties and geometry, the current cursor image (XFixes) and the keyboard state; no
// grab, no event selection, nothing sent to another client. A pass sends its requests together and
// waits once: the root's active window, the cursor image, the keyboard, the root's size and the
// reads of the window in front at the last pass (it rarely changes); only a window not read yet in
// this pass costs another round trip. Every wait is bounded: a server that does not answer in time
// counts as lost and is not tried again for a while, so a frozen display costs the caller (the
// controller loop) little. Compiled only when XCB and its XFixes binding are present.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "ostrel/platform/desktop.hpp"

namespace ostrel::platform {

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

constexpr std::uint32_t XK_ESCAPE = 0xff1b;

class X11Desktop final : public Desktop {
public:
    explicit X11Desktop(std::function<double()> now) : now_(now ? std::move(now) : steady_seconds) {}
    ~X11Desktop() override {
        drop();
        abandon_attempt();
    }

    bool available() const override {
        if (!tried_) {
            tried_ = true;
            opened_ = open(FIRST_CONNECT_WAIT_MS);
        }
        return opened_;
    }

    std::uint32_t own_pid() const override { return static_cast<std::uint32_t>(::getpid()); }

    WindowId foreground() const override {
        xcb_connection_t* c = connection();
        const auto active = xcb_get_property(c, 0, root_, net_active_, XCB_ATOM_WINDOW, 0, 1);
        const auto cursor = xcb_xfixes_get_cursor_image(c);
        const auto keys = xcb_query_keymap(c);
        const auto root = xcb_get_geometry(c, root_);
        const WindowId guess = front_;
        Sent sent{};
        if (guess != 0) sent = send_window(c, guess);
        xcb_flush(c);

        xcb_generic_error_t* error = nullptr;
        auto a = take<xcb_get_property_reply_t>(active.sequence, &error);
        auto cur = take<xcb_xfixes_get_cursor_image_reply_t>(cursor.sequence, &error);
        auto k = take<xcb_query_keymap_reply_t>(keys.sequence, &error);
        auto g = take<xcb_get_geometry_reply_t>(root.sequence, &error);
        win_ = guess != 0 ? collect_window(guess, sent) : WindowReads{};
        if (error != nullptr || !cur || !k || !g) {
            std::free(error);
            throw std::runtime_error("X desktop read failed");
        }
        pass_.hidden = true;
        const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(cur.get());
        const int count = xcb_xfixes_get_cursor_image_cursor_image_length(cur.get());
        for (int i = 0; i < count && pass_.hidden; ++i)
            if ((pixels[i] & 0xff000000u) != 0) pass_.hidden = false;
        pass_.x = cur->x;
        pass_.y = cur->y;
        pass_.esc = esc_ != 0 && (k->keys[esc_ / 8] & (1 << (esc_ % 8))) != 0;
        pass_.screen = Rect{0, 0, g->width, g->height};

        if (a && a->type == XCB_ATOM_WINDOW && a->format == 32 && xcb_get_property_value_length(a.get()) >= 4)
            front_ = *static_cast<const xcb_window_t*>(xcb_get_property_value(a.get()));
        else
            front_ = focus_top_level(c);  // no window manager names the active window
        has_pass_ = true;
        return front_;
    }

    std::uint32_t window_pid(WindowId w) const override { return window(w).pid; }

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

    std::string title(WindowId w) const override { return window(w).title; }

    std::vector<WindowId> top_windows() const override {
        xcb_connection_t* c = connection();
        const auto list =
            xcb_get_property(c, 0, root_, net_client_list_stacking_, XCB_ATOM_WINDOW, 0, 4096);
        const auto tree = xcb_query_tree(c, root_);
        xcb_flush(c);
        xcb_generic_error_t* error = nullptr;
        auto l = take<xcb_get_property_reply_t>(list.sequence, &error);
        auto t = take<xcb_query_tree_reply_t>(tree.sequence, &error);
        std::free(error);
        std::vector<WindowId> out;
        if (l && l->type == XCB_ATOM_WINDOW && l->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(l.get()));
            out.assign(ids, ids + xcb_get_property_value_length(l.get()) / 4);
        } else if (t) {
            const xcb_window_t* ids = xcb_query_tree_children(t.get());
            out.assign(ids, ids + xcb_query_tree_children_length(t.get()));
        } else {
            throw std::runtime_error("X desktop read failed");
        }
        return out;
    }

    // A window manager unmaps a minimised window and marks it IconicState.
    bool visible(WindowId w) const override {
        const WindowReads& r = window(w);
        return r.viewable || r.iconic;
    }

    // X has no clip rectangle to read: a game that captures the mouse hides the cursor and
    // confines the pointer to its window. So: the window in front's rectangle while the current
    // cursor image is fully transparent and the pointer lies inside that window, else all zero.
    Rect cursor_clip() const override {
        ensure_pass();
        if (!pass_.hidden || front_ == 0) return {};
        const Rect r = window(front_).rect;
        if (pass_.x < r.left || pass_.y < r.top || pass_.x >= r.right || pass_.y >= r.bottom) return {};
        return r;
    }

    Rect window_rect(WindowId w) const override { return window(w).rect; }

    // A free mouse reads as no clip at all, so a game covering the whole screen that holds the
    // mouse reads as held.
    bool whole_screen_clip_is_held() const override { return true; }

    Rect virtual_screen() const override {
        ensure_pass();
        return pass_.screen;
    }

    bool esc_down() const override {
        ensure_pass();
        return pass_.esc;
    }

private:
    static constexpr double RECONNECT_EVERY = 2.0;  // s of `now` after a refused or lost connection
    static constexpr double AFTER_HUNG = 5.0;       // s of `now` after a server that did not answer
    // A local server answers in well under a millisecond; one slower than this is taken as hung.
    static constexpr int REPLY_WAIT_MS = 250;
    static constexpr int FIRST_CONNECT_WAIT_MS = 1000;  // once, when the reads are first asked for
    static constexpr std::uint32_t ICONIC_STATE = 3;    // WM_STATE of a minimised window

    struct Pass {
        bool hidden = false;
        int x = 0, y = 0;
        bool esc = false;
        Rect screen;
    };
    // One window's reads, fetched together.
    struct WindowReads {
        WindowId w = 0;
        bool ok = false;  // false: the window is gone (or was never read)
        std::uint32_t pid = 0;
        std::string title;
        Rect rect;
        bool viewable = false;
        bool iconic = false;
    };
    struct Sent {
        xcb_get_property_cookie_t pid, net_name, name, wm_state;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_window_attributes_cookie_t attributes;
    };

    // One connection attempt, made on a thread of its own since xcb_connect waits for the server's
    // first answer without a limit.
    struct Attempt {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
        bool abandoned = false;  // its thread closes the connection if it comes
        xcb_connection_t* c = nullptr;
        int screen = 0;
    };
    enum class Outcome { connected, refused, waiting };

    // A new attempt is waited for at most `wait_ms`; one not done by then stays under way, and the
    // next call takes its outcome without waiting instead of starting another thread.
    Outcome connect(int wait_ms, xcb_connection_t*& c, int& screen) const {
        if (!attempt_) {
            auto attempt = std::make_shared<Attempt>();
            const char* name = std::getenv("DISPLAY");
            try {
                attempt_thread_ = std::thread([attempt, display = std::string(name != nullptr ? name : "")] {
                    int n = 0;
                    xcb_connection_t* made = xcb_connect(display.empty() ? nullptr : display.c_str(), &n);
                    std::lock_guard lock(attempt->mutex);
                    if (attempt->abandoned) {
                        xcb_disconnect(made);
                        return;
                    }
                    attempt->c = made;
                    attempt->screen = n;
                    attempt->done = true;
                    attempt->done_cv.notify_all();
                });
            } catch (const std::system_error&) {
                return Outcome::refused;
            }
            attempt_ = std::move(attempt);
        } else {
            wait_ms = 0;
        }
        {
            std::unique_lock lock(attempt_->mutex);
            if (!attempt_->done_cv.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return attempt_->done; }))
                return Outcome::waiting;
            c = attempt_->c;
            screen = attempt_->screen;
        }
        attempt_thread_.join();  // it has only to return
        attempt_.reset();
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
            return Outcome::refused;
        }
        return Outcome::connected;
    }

    void abandon_attempt() const {
        if (!attempt_) return;
        {
            std::lock_guard lock(attempt_->mutex);
            if (attempt_->done)
                xcb_disconnect(attempt_->c);
            else
                attempt_->abandoned = true;
        }
        attempt_thread_.detach();
        attempt_.reset();
    }

    // The next connection attempt no sooner than `seconds` of `now` from now.
    void retry_after(double seconds) const { next_try_ = now_() + seconds; }

    bool open(int wait_ms) const {
        int screen = 0;
        xcb_connection_t* c = nullptr;
        switch (connect(wait_ms, c, screen)) {
            case Outcome::waiting:
                retry_after(AFTER_HUNG);
                return false;
            case Outcome::refused:
                retry_after(RECONNECT_EVERY);
                return false;
            case Outcome::connected:
                break;
        }
        c_ = c;
        try {
            const xcb_setup_t* setup = xcb_get_setup(c);
            auto roots = xcb_setup_roots_iterator(setup);
            for (int i = 0; i < screen && roots.rem > 0; ++i) xcb_screen_next(&roots);
            if (roots.rem == 0) throw std::runtime_error("no X screen");
            root_ = roots.data->root;
            const auto version = xcb_xfixes_query_version(c, 5, 0);
            const char* names[] = {"_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING",
                                   "_NET_CLIENT_LIST_STACKING", "WM_STATE"};
            constexpr int ATOMS = 6;
            xcb_intern_atom_cookie_t atoms[ATOMS];
            for (int i = 0; i < ATOMS; ++i)
                atoms[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::string_view(names[i]).size()),
                                           names[i]);
            const std::uint8_t first = setup->min_keycode;
            const auto mapping = xcb_get_keyboard_mapping(c, first, static_cast<std::uint8_t>(setup->max_keycode - first + 1));
            xcb_flush(c);
            xcb_generic_error_t* error = nullptr;
            auto v = take<xcb_xfixes_query_version_reply_t>(version.sequence, &error);
            xcb_atom_t got[ATOMS] = {};
            for (int i = 0; i < ATOMS; ++i) {
                auto a = take<xcb_intern_atom_reply_t>(atoms[i].sequence, &error);
                if (a) got[i] = a->atom;
            }
            auto m = take<xcb_get_keyboard_mapping_reply_t>(mapping.sequence, &error);
            if (error != nullptr || !v || !m) {
                std::free(error);
                throw std::runtime_error("X setup failed");
            }
            net_active_ = got[0];
            net_wm_pid_ = got[1];
            net_wm_name_ = got[2];
            utf8_ = got[3];
            net_client_list_stacking_ = got[4];
            wm_state_ = got[5];
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(m.get());
            const int per = m->keysyms_per_keycode;
            const int total = xcb_get_keyboard_mapping_keysyms_length(m.get());
            esc_ = 0;
            for (int i = 0; per > 0 && i < total && esc_ == 0; ++i)
                if (syms[i] == XK_ESCAPE) esc_ = static_cast<std::uint8_t>(first + i / per);
        } catch (const std::exception&) {
            if (c_ != nullptr) {  // else lost() has dropped it and set the pause
                drop();
                retry_after(RECONNECT_EVERY);
            }
            return false;
        }
        front_ = 0;
        has_pass_ = false;
        return true;
    }

    void drop() const {
        if (c_ == nullptr) return;
        xcb_disconnect(c_);
        c_ = nullptr;
    }

    // The open connection; a lost one is opened again once its pause is over.
    xcb_connection_t* connection() const {
        if (c_ == nullptr && (now_() < next_try_ || !open(REPLY_WAIT_MS))) throw std::runtime_error("no X display");
        return c_;
    }

    // The reply to request `sequence` (none after an X error, which goes to `*error` unless one is
    // already there), waiting at most REPLY_WAIT_MS for it. A lost connection or a server that does
    // not answer drops the connection and throws.
    template <class T>
    Reply<T> take(unsigned sequence, xcb_generic_error_t** error) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(REPLY_WAIT_MS);
        for (;;) {
            void* reply = nullptr;
            xcb_generic_error_t* e = nullptr;
            const int done = xcb_poll_for_reply(c_, sequence, &reply, &e);
            if (xcb_connection_has_error(c_) != 0) {
                std::free(reply);
                std::free(e);
                lost(RECONNECT_EVERY);
            }
            if (done != 0) {
                if (e != nullptr) {
                    if (*error == nullptr)
                        *error = e;
                    else
                        std::free(e);
                }
                return Reply<T>(static_cast<T*>(reply), &std::free);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) lost(AFTER_HUNG);
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        }
    }

    // Drops the connection; the next attempt no sooner than `pause` from now.
    [[noreturn]] void lost(double pause) const {
        drop();
        retry_after(pause);
        throw std::runtime_error("the X display connection was lost");
    }

    Sent send_window(xcb_connection_t* c, WindowId w) const {
        const auto id = static_cast<xcb_window_t>(w);
        return Sent{xcb_get_property(c, 0, id, net_wm_pid_, XCB_ATOM_CARDINAL, 0, 1),
                    xcb_get_property(c, 0, id, net_wm_name_, utf8_, 0, 64),
                    xcb_get_property(c, 0, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                    xcb_get_property(c, 0, id, wm_state_, wm_state_, 0, 1),
                    xcb_get_geometry(c, id),
                    xcb_translate_coordinates(c, id, root_, 0, 0),
                    xcb_get_window_attributes(c, id)};
    }

    WindowReads collect_window(WindowId w, const Sent& s) const {
        xcb_generic_error_t* error = nullptr;
        auto pid = take<xcb_get_property_reply_t>(s.pid.sequence, &error);
        auto net_name = take<xcb_get_property_reply_t>(s.net_name.sequence, &error);
        auto name = take<xcb_get_property_reply_t>(s.name.sequence, &error);
        auto state = take<xcb_get_property_reply_t>(s.wm_state.sequence, &error);
        auto geometry = take<xcb_get_geometry_reply_t>(s.geometry.sequence, &error);
        auto origin = take<xcb_translate_coordinates_reply_t>(s.origin.sequence, &error);
        auto attributes = take<xcb_get_window_attributes_reply_t>(s.attributes.sequence, &error);
        WindowReads r;
        r.w = w;
        r.ok = error == nullptr && geometry && origin && attributes;
        std::free(error);
        if (!r.ok) return r;
        if (pid && pid->type == XCB_ATOM_CARDINAL && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4)
            r.pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
        if (net_name && net_name->type == utf8_ && net_name->format == 8)
            r.title = text(net_name.get(), false);
        else if (name && name->type != XCB_NONE && name->format == 8)
            r.title = text(name.get(), name->type == XCB_ATOM_STRING);
        r.rect = Rect{origin->dst_x, origin->dst_y, origin->dst_x + geometry->width, origin->dst_y + geometry->height};
        r.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        r.iconic = state && state->type == wm_state_ && state->format == 32 &&
                   xcb_get_property_value_length(state.get()) >= 4 &&
                   *static_cast<const std::uint32_t*>(xcb_get_property_value(state.get())) == ICONIC_STATE;
        return r;
    }

    static std::string text(xcb_get_property_reply_t* p, bool latin1) {
        const auto* data = static_cast<const unsigned char*>(xcb_get_property_value(p));
        const int n = xcb_get_property_value_length(p);
        std::string s;
        for (int i = 0; i < n; ++i) {
            const unsigned char ch = data[i];
            if (!latin1 || ch < 0x80) {
                s += static_cast<char>(ch);
            } else {
                s += static_cast<char>(0xc0 | (ch >> 6));
                s += static_cast<char>(0x80 | (ch & 0x3f));
            }
        }
        return s;
    }

    // The reads of window `w` in this pass: served from the pass when already fetched, else
    // fetched together in one round trip. A window that went away fails the read.
    const WindowReads& window(WindowId w) const {
        ensure_pass();
        if (win_.w != w || w == 0) {
            xcb_connection_t* c = connection();
            const Sent s = send_window(c, w);
            xcb_flush(c);
            win_ = collect_window(w, s);
        }
        if (!win_.ok) throw std::runtime_error("X window read failed");
        return win_;
    }

    void ensure_pass() const {
        if (!has_pass_) {
            foreground();
            has_pass_ = true;
        }
    }

    xcb_window_t focus_top_level(xcb_connection_t* c) const {
        xcb_generic_error_t* error = nullptr;
        const auto focus = xcb_get_input_focus(c);
        xcb_flush(c);
        auto f = take<xcb_get_input_focus_reply_t>(focus.sequence, &error);
        std::free(error);
        if (!f) throw std::runtime_error("X desktop read failed");
        xcb_window_t w = f->focus;
        for (int depth = 0; w != XCB_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT && w != root_ && depth < 16; ++depth) {
            const auto tree = xcb_query_tree(c, w);
            xcb_flush(c);
            auto t = take<xcb_query_tree_reply_t>(tree.sequence, &error);
            std::free(error);
            error = nullptr;
            if (!t) return 0;
            if (t->parent == root_) return w;
            w = t->parent;
        }
        return 0;
    }

    std::function<double()> now_;
    mutable bool tried_ = false;
    mutable bool opened_ = false;
    mutable xcb_connection_t* c_ = nullptr;
    mutable double next_try_ = -1e9;  // no connection attempt before this `now`
    mutable std::shared_ptr<Attempt> attempt_;  // the connection attempt under way
    mutable std::thread attempt_thread_;
    mutable xcb_window_t root_ = 0;
    mutable xcb_atom_t net_active_ = 0, net_wm_pid_ = 0, net_wm_name_ = 0, utf8_ = 0, net_client_list_stacking_ = 0,
                                wm_state_ = 0;
    mutable std::uint8_t esc_ = 0;
    mutable WindowId front_ = 0;  // the window in front at this pass (the guess of the next one)
    mutable bool has_pass_ = false;
    mutable Pass pass_;
    mutable WindowReads win_;  // the last window read in this pass
};

}  // namespace

std::shared_ptr<Desktop> x11_desktop(std::function<double()> now) {
    return std::make_shared<X11Desktop>(std::move(now));
}

}  // namespace ostrel::platform
