// The pause-menu detection: the decision over readings, the probe over a scripted desktop, and the
// controller's loop that publishes the result.

#include "ostrel/blocks/menuwatch.hpp"

#include <gtest/gtest.h>

#include "block_app_fixture.hpp"
#include "ostrel/platform/desktop.hpp"
#include "ostrel/util/async.hpp"
#include "temp_root.hpp"

namespace ostrel::blocks {
namespace {

using platform::FakeDesktop;
using platform::Rect;

// One poll: W (a game window exists), F (in front), C (mouse captured), E (ESC down).
struct Poll {
    // Seconds on the caller's clock; the rows depend only on differences between polls, such as
    // 0.6 against 0.65.
    double t;
    bool w, f, c, e;
};

// Replays each row's polls into its own MenuState and judges only the state after the last poll. A
// menu has to follow a poll in which the mouse was captured, and ESC or a lost focus decides the
// reason.
TEST(MenuStateTest, StateTable) {
    struct Case {
        const char* what;
        bool focus_loss;
        std::vector<Poll> polls;
        bool menu;
        const char* reason;
    };
    // An ESC press is remembered for 0.6 s, bound included: pressed at 0 and released at 0.6 gives
    // a menu, released at 0.65 gives none. ESC still down at the release counts however long ago
    // play was seen, as in the row that releases at 5. Losing the focus while the menu is already
    // open keeps the reason "ESC".
    const Case cases[] = {
        {"no window", true, {{0, true, true, true, false}, {0.1, false, false, false, false}}, false, ""},
        {"playing", true, {{0, true, true, true, false}}, false, ""},
        {"ESC then release at the bound",
         true,
         {{0, true, true, true, true}, {0.6, true, true, false, false}},
         true,
         "ESC"},
        {"ESC then release too late",
         true,
         {{0, true, true, true, true}, {0.65, true, true, false, false}},
         false,
         ""},
        {"ESC held at the release",
         true,
         {{0, true, true, true, false}, {5, true, true, false, true}},
         true,
         "ESC"},
        {"inventory without ESC",
         true,
         {{0, true, true, true, false}, {5, true, true, false, false}},
         false,
         ""},
        {"Alt+Tab with focus_loss",
         true,
         {{0, true, true, true, false}, {1, true, false, false, false}},
         true,
         "Minecraft lost the focus"},
        {"Alt+Tab without focus_loss",
         false,
         {{0, true, true, true, false}, {1, true, false, false, false}},
         false,
         ""},
        {"menu open before the game was played",
         true,
         {{0, true, true, false, true}, {0.1, true, true, false, false}},
         false,
         ""},
        {"menu, Alt+Tab away and back",
         true,
         {{0, true, true, true, true},
          {0.1, true, true, false, false},
          {1, true, false, false, false},
          {2, true, true, false, false}},
         true,
         "ESC"},
        {"menu, then back in the game",
         true,
         {{0, true, true, true, true}, {0.1, true, true, false, false}, {3, true, true, true, false}},
         false,
         ""},
        {"menu, then the game closed",
         true,
         {{0, true, true, true, true}, {0.1, true, true, false, false}, {3, false, false, false, false}},
         false,
         ""},
    };
    for (const auto& c : cases) {
        // A fresh state for each row, since update() builds on earlier polls and a leftover
        // capture or ESC would change the next row.
        MenuState m(c.focus_loss);
        bool last = false;
        // Results of earlier polls are overwritten, so a row says nothing about its intermediate
        // states.
        for (const auto& p : c.polls) last = m.update(p.t, p.w, p.f, p.c, p.e);
        EXPECT_EQ(last, c.menu) << c.what;
        EXPECT_EQ(m.menu, c.menu) << c.what;
        EXPECT_EQ(m.reason, c.reason) << c.what;
        // Playing and menu exclude each other; both may be false, as in the inventory row.
        EXPECT_FALSE(m.in_game && m.menu) << c.what;
    }
}

// One Java game window, in front and with the mouse clipped to it. Each test then changes the
// desktop it shares with the probe, so changes made after the probe is built are seen too.
class ProbeTest : public ::testing::Test {
public:
    ProbeTest() {
        // Upper case on purpose: exe() has to return "javaw.exe" for this path.
        desk->programs[100] = "C:\\Program Files\\Java\\bin\\JAVAW.EXE";
        desk->programs[1] = "C:\\Velmora\\velmora.exe";
        desk->windows[10] = {100, "Minecraft 1.21", true, Rect{100, 100, 900, 700}};
        desk->front = 10;
        desk->clip = Rect{100, 100, 900, 700};
    }
    // Initialised here because the constructor body already fills it; member initialisers run
    // before that body.
    std::shared_ptr<FakeDesktop> desk = std::make_shared<FakeDesktop>();
    ManualClock clock;
};

// Captured means that the clip rectangle lies within the window with 2 pixels of slack per side.
// Left edge 98 against 100 passes, 97 does not. A clip equal to the whole screen is refused even
// when the window has the same size, because it then shows no capture.
TEST_F(ProbeTest, Capture) {
    struct Case {
        const char* what;
        Rect win;
        Rect clip;
        bool captured;
    };
    const Case cases[] = {
        {"the window itself", {100, 100, 900, 700}, {100, 100, 900, 700}, true},
        {"2 pixels beyond on every side", {100, 100, 900, 700}, {98, 98, 902, 702}, true},
        {"3 pixels beyond on one side", {100, 100, 900, 700}, {97, 100, 900, 700}, false},
        {"the whole virtual screen", {100, 100, 900, 700}, {0, 0, 1920, 1080}, false},
        {"the whole screen, window covering it", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, false},
        {"zero width", {100, 100, 900, 700}, {300, 300, 300, 500}, false},
        {"a failed read (all zero)", {100, 100, 900, 700}, {}, false},
    };
    for (const auto& c : cases) {
        desk->windows[10].rect = c.win;
        desk->clip = c.clip;
        // A new probe per row, so no remembered sighting from the row before can supply the
        // answer.
        Probe p(clock, desk);
        const MenuReading r = p.read();
        // Holds in every row, which leaves the clip test as the only thing that can turn captured
        // false.
        EXPECT_TRUE(r.exists && r.foreground) << c.what;
        EXPECT_EQ(r.captured, c.captured) << c.what;
    }
}

// A window counts when both its title and its program name fit. The title test is case-sensitive,
// and the program must be exactly java or javaw, with or without .exe, under either kind of path
// separator.
TEST_F(ProbeTest, WhichWindowsCount) {
    Probe p(clock, desk);
    EXPECT_TRUE(p.ok);
    EXPECT_TRUE(p.is_mc(10));
    EXPECT_EQ(p.exe(10), "javaw.exe");
    desk->windows[11] = {1, "Minecraft 1.21", true, {}};  // the program's own process
    EXPECT_FALSE(p.is_mc(11));
    // Lower-case title with a valid program: refused by the title alone.
    desk->windows[12] = {101, "minecraft", true, {}};
    desk->programs[101] = "C:\\java\\javaw.exe";
    EXPECT_FALSE(p.is_mc(12));
    desk->windows[13] = {102, "Minecraft", true, {}};
    desk->programs[102] = "C:\\java\\java.exe";
    EXPECT_TRUE(p.is_mc(13));
    desk->windows[14] = {103, "Minecraft", true, {}};  // a process that cannot be opened
    EXPECT_FALSE(p.is_mc(14));
    desk->windows[15] = {104, "Minecraft 1.21", true, {}};
    desk->programs[104] = "/usr/lib/jvm/java-21/bin/java";
    EXPECT_TRUE(p.is_mc(15));
    desk->windows[16] = {105, "Minecraft 1.21", true, {}};
    // Begins with "java" but is another program, so a prefix comparison would wrongly accept it.
    desk->programs[105] = "/usr/lib/jvm/java-21/bin/javac";
    EXPECT_FALSE(p.is_mc(16));
    // Window id 0 stands for no window and must not match.
    EXPECT_FALSE(p.is_mc(0));
    desk->esc = true;
    EXPECT_TRUE(p.read().esc);
}

// With the game behind another window the probe has to list all windows, which it does only when
// more than 2 s have passed since the last listing. In between, the last sighting answers for up
// to 4.5 s.
TEST_F(ProbeTest, EnumerationAndMemory) {
    desk->windows[20] = {200, "Notepad", true, {}};
    desk->programs[200] = "C:\\notepad.exe";
    desk->front = 20;  // the game runs behind another window
    Probe p(clock, desk);
    EXPECT_TRUE(p.read().exists);  // first poll: more than 2 s since "never"
    EXPECT_EQ(desk->enumerations, 1);
    // Exactly 2.0 s is not yet more than 2 s, so this poll is answered from memory; the extra 0.05
    // s below makes the listing due and renews the sighting.
    clock.advance(2.0);
    EXPECT_TRUE(p.read().exists);
    EXPECT_EQ(desk->enumerations, 1) << "not more than once per 2 s";
    clock.advance(0.05);
    p.read();
    EXPECT_EQ(desk->enumerations, 2);

    // Closed: it counts up to 4.5 s after the last sighting.
    desk->windows.erase(10);
    clock.advance(4.5);
    EXPECT_TRUE(p.read().exists);
    // A listing was due and no longer found the game, yet exists stayed true: a failed search does
    // not erase the last sighting.
    EXPECT_EQ(desk->enumerations, 3);
    clock.advance(0.05);
    EXPECT_FALSE(p.read().exists);

    // The game in front: no enumeration.
    desk->windows[10] = {100, "Minecraft 1.21", true, Rect{100, 100, 900, 700}};
    desk->front = 10;
    const int before = desk->enumerations;
    // Long enough for a listing to be due, so the unchanged count shows that the front window
    // alone settled the poll.
    clock.advance(10);
    EXPECT_TRUE(p.read().foreground);
    EXPECT_EQ(desk->enumerations, before);
}

// Names are cached by process id, so a reused id keeps its old name until the cache is emptied.
TEST_F(ProbeTest, NameCache) {
    Probe p(clock, desk);
    EXPECT_EQ(p.exe(10), "javaw.exe");
    desk->programs[100] = "C:\\other.exe";  // the process id reused
    EXPECT_EQ(p.exe(10), "javaw.exe");
    for (std::uint32_t pid = 1000; pid < 1200; ++pid) {
        // The number serves as window id and process id alike, giving 200 new processes.
        desk->windows[pid] = {pid, "x", true, {}};
        p.exe(pid);
    }
    // 200 from the loop plus process 100. The next unknown process finds more than 200 entries,
    // clears them all and is stored alone, which leaves 1.
    EXPECT_EQ(p.cache_size(), 201u);
    desk->windows[5000] = {5000, "x", true, {}};
    p.exe(5000);
    EXPECT_EQ(p.cache_size(), 1u) << "emptied when it would pass 200 entries";
    EXPECT_EQ(p.exe(10), "other.exe");
}

// Built without a desktop argument, the probe picks the platform's own. Without a display it must
// report ok as false and return a default reading instead of failing.
TEST(ProbePlatformTest, WithoutADisplayNothingIsRead) {
    ostrel::testing::ScopedEnv display("DISPLAY", std::nullopt);
    ManualClock clock;
    Probe p(clock);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.read(), MenuReading{});
}

class MenuLoopTest : public testing::BlockAppTest {};

// Drives menu_pass() by hand, so each pass sees exactly the desktop set just before it.
TEST_F(MenuLoopTest, PublishesTheMenuStateAndLogsEachChange) {
    auto desk = std::make_shared<FakeDesktop>();
    desk->programs[100] = "C:\\java\\javaw.exe";
    desk->windows[10] = {100, "Minecraft 1.21", true, Rect{100, 100, 900, 700}};
    desk->front = 10;
    desk->clip = Rect{100, 100, 900, 700};
    blocks::BlockApp& b = make_block_app();
    b.set_desktop(desk);
    bool was = false;
    b.menu_pass(was);  // playing
    desk->esc = true;
    clock.advance(0.05);
    b.menu_pass(was);
    // ESC and the mouse are released together, 0.05 s after the pass that saw ESC down. That is
    // within the 0.6 s, so the reason is ESC.
    desk->esc = false;
    desk->clip = Rect{};
    clock.advance(0.05);
    b.menu_pass(was);
    EXPECT_TRUE(b.menu_open());
    EXPECT_EQ(b.summary()["menu_reason"], "ESC");
    // The size test comes first so that an empty list fails the check instead of being indexed.
    EXPECT_TRUE(b.pause_reasons().size() >= 1 && b.pause_reasons()[0] == "Minecraft menu open");
    clock.advance(0.05);
    b.menu_pass(was);  // still open: no second line

    // A read that throws skips the pass and keeps the state.
    desk->fail = true;
    b.menu_pass(was);
    EXPECT_TRUE(b.menu_open());
    desk->fail = false;

    // Switched off while open: false at the next pass, no line.
    section()["auto_pause_menu"] = false;
    b.apply_settings();
    b.menu_pass(was);
    EXPECT_FALSE(b.menu_open());
    section()["auto_pause_menu"] = true;
    b.apply_settings();
    // The mouse is captured again, so the pass after switching the setting back on finds the game
    // being played.
    desk->clip = Rect{100, 100, 900, 700};
    b.menu_pass(was);
    EXPECT_FALSE(b.menu_open());
    // Compares the complete INFO list: seven passes, among them one with a throwing read and one
    // with the setting off, may leave only these two lines.
    EXPECT_EQ(app_messages(log::Level::INFO),
              (std::vector<std::string>{"Block Destruction countdown paused: Minecraft menu open (ESC)",
                                        "Block Destruction countdown continues: back in the game"}));
}

// Here the app's own loop runs instead of hand-made passes. Its probe is not ok, and the published
// state has to stay at "no menu".
TEST_F(MenuLoopTest, WithoutADisplayItNeverReads) {
    ostrel::testing::ScopedEnv display("DISPLAY", std::nullopt);
    blocks::BlockApp& b = make_block_app();
    start_app();
    advance(1.0);
    EXPECT_FALSE(b.probe().ok);
    EXPECT_FALSE(b.menu_open());
    EXPECT_EQ(b.summary()["menu_open"], false);
}

}  // namespace
}  // namespace ostrel::blocks
