// The stream windows as the streaming software finds them: an X client of its own lists the
// virtual X server's top-level windows and picks them by their titles.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QWindow>
#include <cstdio>
#include <optional>
#include <string>

#include "../stream_fixture.hpp"
#include "ostrel/qtui/actions/blocks_actions.hpp"
#include "ostrel/qtui/actions/parkour_actions.hpp"
#include "ostrel/qtui/actions/playrooms_actions.hpp"
#include "ostrel/qtui/stream/stream_windows.hpp"

// Xlib last: its macros (Status, Bool, None) clash with Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ostrel::testing {
namespace {

// Opens the stream windows through the actions or open_stream_window and then looks for them over
// a separate X connection that knows nothing of the Qt objects. wait_for handles Qt events and
// repeats find_window until a viewable window has the title that title_of reads, and returns its
// place in root coordinates and its size as a Found. Just the direct children of the root window
// are searched, so a window manager that wraps windows in frames of its own would keep them from
// being found. The last test also checks how the windows relate to the main window: independent
// when it is minimised, gone when it is deleted.
struct Found {
    int x, y;
    unsigned width, height;
};

// Reads the UTF-8 _NET_WM_NAME first and falls back to the older WM_NAME; a window with neither
// gives an empty string.
std::string title_of(Display* d, Window w) {
    const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length is counted in 32-bit units, so 1024 allows 4096 bytes. Success is also returned
    // when the property does not exist, hence the check of data.
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        // For this 8-bit property n is the number of bytes, so the title is taken by length. The
        // buffer belongs to Xlib and has to go back through XFree.
        title.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

// The viewable top-level window titled `title`, as an outside X client sees it.
std::optional<Found> find_window(const std::string& title) {
    Display* d = XOpenDisplay(nullptr);
    // Without a server the result is the same as for a window not found, so wait_for goes on
    // trying until its time is up.
    if (!d) return std::nullopt;
    std::optional<Found> found;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &n)) {
        // XQueryTree lists children from the bottom of the stack to the top and the loop stops at
        // the first match, so of two windows with one title the lower is returned.
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes a;
            // A window that exists but is not mapped is passed over; this is what makes a result
            // mean that the window is showing.
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
            if (title_of(d, children[i]) != title) continue;
            int x = 0, y = 0;
            Window child = 0;
            // The window's own (0, 0) is translated to the root, which gives the origin of its
            // content on the screen.
            XTranslateCoordinates(d, children[i], root, 0, 0, &x, &y, &child);
            found = Found{x, y, unsigned(a.width), unsigned(a.height)};
        }
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return found;
}

// Waits (events handled) until the X server shows the window.
std::optional<Found> wait_for(const std::string& title) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Qt talks to the server over its own connection; the sync gets its pending requests out
        // before the other connection asks.
        QApplication::sync();
        if (auto f = find_window(title)) return f;
    }
    return std::nullopt;
}

class StreamDisplay : public StreamTest {};

TEST_F(StreamDisplay, TheCountdownWindowIsFoundByItsTitleAtItsPlace) {
    // Only the place is set, so the 260 by 301 expected below is the default look with its label.
    set_timer({{"geometry", {100, 200}}});
    auto factory = qtui::stream::stream_windows();
    qtui::shell::Overlays overlays;
    qtui::actions::BlocksActions bd(s, {overlays, *factory, owner});
    bd.bd_countdown();
    const auto f = wait_for("Velmora Countdown");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->width, 260u);
    EXPECT_EQ(f->height, 301u);
    EXPECT_EQ(f->x, 100);
    EXPECT_EQ(f->y, 200);
}

TEST_F(StreamDisplay, TheSaveMeWindowIsFoundByItsTitle) {
    set_cfg("parkour", "parkour", {{"overlay_background", "green"}});
    auto factory = qtui::stream::stream_windows();
    qtui::shell::Overlays overlays;
    qtui::actions::ParkourActions pk(s, {overlays, *factory, owner});
    pk.pk_overlay();
    const auto f = wait_for("Velmora SAVE ME");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->width, 380u);
    EXPECT_EQ(f->height, 560u);
}

TEST_F(StreamDisplay, TheBallNotificationsWindowIsFoundByItsTitle) {
    set_cfg("playrooms", "playrooms", Json::object());
    auto factory = qtui::stream::stream_windows();
    qtui::shell::Overlays overlays;
    qtui::actions::PlayroomsActions pr(s, {overlays, *factory, owner});
    pr.pr_notes_window();
    const auto f = wait_for("Velmora Ball Notifications");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->width, 600u);
    EXPECT_EQ(f->height, 900u);
}

// The window the streaming software captures must not follow the main window: no transient of it
// (window managers minimise a transient with its owner), and still shown once the main window is
// minimised.
TEST_F(StreamDisplay, StreamWindowsAreTheirOwnWindowsAndOutliveAMinimisedMainWindow) {
    struct Case {
        const char* kind;
        const char* mode;
        Json section;
        const char* title;
    };
    // One row per kind of stream window, with the mode and section it reads, so that a single loop
    // holds all three to the same rules.
    const Case cases[] = {
        {qtui::shell::COUNTDOWN, "blocks", {{"timer", Json::object()}}, "Velmora Countdown"},
        {qtui::shell::SAVEME, "parkour", Json::object(), "Velmora SAVE ME"},
        {qtui::shell::BALL_NOTES, "playrooms", Json::object(), "Velmora Ball Notifications"},
    };
    auto factory = qtui::stream::stream_windows();
    owner->setWindowTitle("Velmora main");
    owner->resize(400, 300);
    owner->show();
    ASSERT_TRUE(wait_for("Velmora main").has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        set_cfg(c.mode, c.mode, c.section);
        qtui::shell::Overlays overlays;
        qtui::shell::StreamWindow* win =
            qtui::shell::open_stream_window(overlays, *factory, c.kind, owner, s, Json::object());
        ASSERT_NE(win, nullptr);
        ASSERT_TRUE(wait_for(c.title).has_value());
        Display* d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        Window transient_for = 0;
        // Asked after wait_for, when the window is already mapped. The call returns zero when the
        // hint is not set.
        const bool has_owner = XGetTransientForHint(d, Window(win->winId()), &transient_for) != 0;
        XCloseDisplay(d);
        std::printf("%s: WM_TRANSIENT_FOR %s\n", c.title,
                    has_owner ? ("0x" + QString::number(qulonglong(transient_for), 16).toStdString()).c_str()
                              : "not set");
        EXPECT_FALSE(has_owner);
        // What makes it the owner's transient on every platform (an owned window on Windows).
        EXPECT_EQ(win->parentWidget(), nullptr);
        ASSERT_NE(win->windowHandle(), nullptr);
        std::printf("%s: transient parent %s\n", c.title, win->windowHandle()->transientParent() ? "set" : "none");
        EXPECT_EQ(win->windowHandle()->transientParent(), nullptr);

        owner->showMinimized();
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QApplication::sync();
        EXPECT_TRUE(owner->isMinimized());
        EXPECT_TRUE(win->isVisible());
        // Asks the X server again, since isVisible reports only Qt's own state.
        const bool viewable = wait_for(c.title).has_value();
        std::printf("%s after the main window's showMinimized(): %s\n", c.title,
                    viewable ? "viewable" : "not viewable");
        EXPECT_TRUE(viewable);
        // The main window is restored and this stream window deleted, so the next case starts with
        // neither a minimised owner nor an older stream window.
        owner->showNormal();
        delete win;
    }
    // The main window still takes its stream windows with it.
    set_cfg("blocks", "blocks", {{"timer", Json::object()}});
    qtui::shell::Overlays overlays;
    // A QPointer becomes null when its object is destroyed, so it can be read after the delete.
    // The window has no parent widget, so Qt's ownership of child widgets is not what removes it.
    QPointer<QWidget> win = qtui::shell::open_stream_window(overlays, *factory, qtui::shell::COUNTDOWN, owner, s,
                                                            Json::object());
    ASSERT_TRUE(win);
    delete owner;
    // owner is a fixture member, so it is cleared to leave no dangling pointer behind.
    owner = nullptr;
    EXPECT_TRUE(win.isNull());
}

}  // namespace
}  // namespace ostrel::testing
