// The stream windows as the streaming software finds them: an X client of its own lists the
// virtual X server's top-level windows and picks them by their titles.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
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

struct Found {
    int x, y;
    unsigned width, height;
};

std::string title_of(Display* d, Window w) {
    const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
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
    if (!d) return std::nullopt;
    std::optional<Found> found;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
            if (title_of(d, children[i]) != title) continue;
            int x = 0, y = 0;
            Window child = 0;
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
        QApplication::sync();
        if (auto f = find_window(title)) return f;
    }
    return std::nullopt;
}

class StreamDisplay : public StreamTest {};

TEST_F(StreamDisplay, TheCountdownWindowIsFoundByItsTitleAtItsPlace) {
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

}  // namespace
}  // namespace ostrel::testing
