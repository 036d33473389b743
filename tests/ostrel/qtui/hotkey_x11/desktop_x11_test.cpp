// The pause-menu detection over a real X server: the X11 desktop's reads, through Probe and
// MenuState, with a stand-in game window playing, pressing ESC (XTest), releasing the mouse, being
// minimised and covering the whole screen; and a display that goes away or stops answering.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ostrel/blocks/menuwatch.hpp"
#include "ostrel/platform/desktop.hpp"
#include "ostrel/util/async.hpp"
#include "temp_root.hpp"
#include "x_game.hpp"
#include "x_keyboard.hpp"

extern char** environ;

namespace ostrel::blocks {
namespace {

using testing::TempDir;
using testing::XGame;
using testing::XKeyboard;

std::shared_ptr<platform::Desktop> desktop_on(ManualClock& clock) {
    return platform::x11_desktop([&clock] { return clock.monotonic(); });
}

TEST(DesktopX11, PlayingEscAndTheFocusThroughProbeAndMenuState) {
    TempDir dir;
    XGame game(dir.path(), "java", "Minecraft 1.21.4");
    XGame editor(dir.path(), "gedit", "Notes");
    XGame impostor(dir.path(), "sleep", "Minecraft 1.21.4 (not the game)");
    XKeyboard keyboard;
    ASSERT_TRUE(game.ok() && editor.ok() && impostor.ok() && keyboard.ok());

    ManualClock clock;
    Probe probe(clock, desktop_on(clock));
    ASSERT_TRUE(probe.ok);
    MenuState menu(true);

    struct Step {
        const char* what;
        std::function<void()> act;
        double later;  // s, on top of the 50 ms between polls
        MenuReading reading;
        bool menu;
        const char* reason;
    };
    const Step steps[] = {
        {"playing", [&] { game.activate();
                 EXPECT_TRUE(game.capture()); }, 0, {true, true, true, false}, false, ""},
        {"ESC held", [&] { keyboard.key("Escape", true); }, 0, {true, true, true, true}, false, ""},
        {"ESC up, the mouse released",
         [&] { keyboard.key("Escape", false);
             game.release(); },
         0,
         {true, true, false, false},
         true,
         "ESC"},
        {"back in the game", [&] { EXPECT_TRUE(game.capture()); }, 0, {true, true, true, false}, false, ""},
        {"another window in front",
         [&] { game.release();
             editor.activate(); },
         0,
         {true, false, false, false},
         true,
         "Minecraft lost the focus"},
        {"in front and playing again",
         [&] { game.activate();
                 EXPECT_TRUE(game.capture()); },
         0,
         {true, true, true, false},
         false,
         ""},
        // Minimised: unmapped by the window manager, but still a game window that exists.
        {"minimised behind another window",
         [&] { game.release();
             game.iconify();
             editor.activate(); },
         0,
         {true, false, false, false},
         true,
         "Minecraft lost the focus"},
        {"still minimised past 4.5 s", [] {}, 4.5, {true, false, false, false}, true, "Minecraft lost the focus"},
        {"restored and played again",
         [&] { game.restore();
             game.activate();
             EXPECT_TRUE(game.capture()); },
         0,
         {true, true, true, false},
         false,
         ""},
        // Fullscreen: the held mouse's rectangle is the whole screen, which the reads tell from a free one.
        {"a game covering the whole screen, playing",
         [&] { game.cover_screen();
             EXPECT_TRUE(game.capture()); },
         0,
         {true, true, true, false},
         false,
         ""},
        {"full screen, ESC held", [&] { keyboard.key("Escape", true); }, 0, {true, true, true, true}, false, ""},
        {"full screen, ESC up, the mouse released",
         [&] { keyboard.key("Escape", false);
             game.release(); },
         0,
         {true, true, false, false},
         true,
         "ESC"},
        {"full screen, back in the game", [&] { EXPECT_TRUE(game.capture()); }, 0, {true, true, true, false}, false, ""},
        {"inventory: released without ESC", [&] { game.release(); }, 1.0, {true, true, false, false}, false, ""},
        {"a Minecraft title of another program in front",
         [&] { impostor.activate();
             EXPECT_TRUE(impostor.capture()); },
         0,
         {true, false, false, false},
         false,
         ""},
    };
    for (const Step& s : steps) {
        s.act();
        clock.advance(0.05 + s.later);
        const MenuReading r = probe.read();
        const bool open = menu.update(clock.monotonic(), r.exists, r.foreground, r.captured, r.esc);
        EXPECT_EQ(r, s.reading) << s.what;
        EXPECT_EQ(open, s.menu) << s.what;
        EXPECT_EQ(menu.reason, s.reason) << s.what;
    }
    impostor.release();
    EXPECT_EQ(probe.exe(game.window()), "java");
    EXPECT_EQ(probe.exe(impostor.window()), "sleep");
}

// An X server of the test's own, to lose mid-run: it writes its display number to a pipe when it
// is ready for clients.
class OwnServer {
public:
    explicit OwnServer(const std::string& display = "") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        std::vector<std::string> args = {"Xvfb"};
        if (!display.empty()) args.push_back(display);
        for (const char* a : {"-displayfd", "", "-screen", "0", "640x480x24", "-nolisten", "tcp"}) args.push_back(a);
        args[display.empty() ? 2 : 3] = std::to_string(fds[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char buf[32];
        std::string number;
        ssize_t n = 0;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
            number.append(buf, static_cast<std::size_t>(n));
            if (number.find('\n') != std::string::npos) break;
        }
        ::close(fds[0]);
        if (const auto nl = number.find('\n'); nl != std::string::npos) name_ = ":" + number.substr(0, nl);
    }
    ~OwnServer() { stop(); }
    const std::string& name() const { return name_; }
    void signal(int sig) { ::kill(pid_, sig); }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The threads and the open descriptors of this process.
std::size_t entries_of(const char* folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}
std::size_t thread_count() { return entries_of("/proc/self/task"); }
std::size_t descriptor_count() { return entries_of("/proc/self/fd"); }

// A server gone is tried again every 2 s; one that stopped answering only after a longer pause, with
// one connection attempt waiting for it at a time.
TEST(DesktopX11, ALostDisplayFailsItsPassesAndIsOpenedAgainAfterAPause) {
    struct Case {
        const char* what;
        double pause;  // s of the desktop's clock between connection attempts
        bool hung;     // a connection attempt waits for the server until it answers
        std::function<void(std::unique_ptr<OwnServer>&, const std::string&)> lose, restore;
    };
    const Case cases[] = {
        {"the server gone", 2.0, false, [](auto& server, auto&) { server.reset(); },
         [](auto& server, const std::string& name) {
             server = std::make_unique<OwnServer>(name);
             ASSERT_TRUE(testing::display_answers(name));
         }},
        {"the server not answering", 5.0, true, [](auto& server, auto&) { server->signal(SIGSTOP); },
         [](auto& server, const std::string& name) {
             server->signal(SIGCONT);
             ASSERT_TRUE(testing::display_answers(name));
         }},
    };
    for (const Case& c : cases) {
        auto server = std::make_unique<OwnServer>();
        ASSERT_FALSE(server->name().empty());
        const std::string name = server->name();
        testing::ScopedEnv display("DISPLAY", name);
        ManualClock clock;
        Probe probe(clock, desktop_on(clock));
        ASSERT_TRUE(probe.ok) << c.what;
        EXPECT_EQ(probe.read(), MenuReading{}) << c.what;
        const std::size_t threads = thread_count();

        c.lose(server, name);
        EXPECT_ANY_THROW(probe.read()) << c.what << ": that pass fails";
        clock.advance(c.pause - 0.5);
        EXPECT_ANY_THROW(probe.read()) << c.what << ": no new connection within the pause";
        if (c.hung) {
            EXPECT_LE(thread_count(), threads) << c.what << ": no connection attempt within the pause";
        }
        clock.advance(0.5);
        EXPECT_ANY_THROW(probe.read()) << c.what << ": a new connection fails too, without hanging";
        if (c.hung) {
            EXPECT_LE(thread_count(), threads + 1) << c.what << ": one connection attempt waits";
        }
        clock.advance(c.pause);
        EXPECT_ANY_THROW(probe.read()) << c.what << ": the next attempt fails as well";
        if (c.hung) {
            EXPECT_LE(thread_count(), threads + 1) << c.what << ": the waiting attempt is kept, no other";
        }
        c.restore(server, name);
        ASSERT_EQ(server->name(), name) << c.what;
        clock.advance(c.pause - 0.5);
        EXPECT_ANY_THROW(probe.read()) << c.what << ": no new connection within the pause";
        clock.advance(0.5);
        // A server that just came back may still be resetting from the test's own check connection
        // leaving; an attempt that meets the reset waits its pause like any other failed one.
        std::optional<MenuReading> reading;
        for (int attempt = 0; attempt < 30 && !reading; ++attempt) {
            try {
                reading = probe.read();
            } catch (const std::exception&) {
                clock.advance(c.pause);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        ASSERT_TRUE(reading.has_value()) << c.what << ": opened again";
        EXPECT_EQ(*reading, MenuReading{}) << c.what;
    }
}

// A display frozen for several seconds of real time, polled every 50 ms as the controller loop
// does: the reads hold the caller only a small share of that time, and no thread or descriptor is
// added per attempt.
TEST(DesktopX11, AFrozenDisplayHoldsTheCallerBrieflyAndGrowsNoThreads) {
    OwnServer server;
    ASSERT_FALSE(server.name().empty());
    testing::ScopedEnv display("DISPLAY", server.name());
    RealClock clock;
    Probe probe(clock, platform::x11_desktop());
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.read(), MenuReading{});
    const std::size_t threads = thread_count();
    const std::size_t descriptors = descriptor_count();

    using Steady = std::chrono::steady_clock;
    constexpr auto frozen = std::chrono::seconds(8);
    server.signal(SIGSTOP);
    const auto start = Steady::now();
    Steady::duration held{};
    std::size_t most_threads = threads, most_descriptors = descriptors;
    int passes = 0, failed = 0;
    while (Steady::now() - start < frozen) {
        const auto before = Steady::now();
        try {
            probe.read();
        } catch (const std::exception&) {
            ++failed;
        }
        held += Steady::now() - before;
        ++passes;
        most_threads = std::max(most_threads, thread_count());
        most_descriptors = std::max(most_descriptors, descriptor_count());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double wall = std::chrono::duration<double>(Steady::now() - start).count();
    server.signal(SIGCONT);
    const double blocked = std::chrono::duration<double>(held).count();
    const std::string measured = "held " + std::to_string(blocked) + " s of " + std::to_string(wall) +
                                 " s; threads " + std::to_string(threads) + " -> " + std::to_string(most_threads) +
                                 ", descriptors " + std::to_string(descriptors) + " -> " +
                                 std::to_string(most_descriptors) + "; " + std::to_string(failed) + " of " +
                                 std::to_string(passes) + " passes failed";
    RecordProperty("frozen_display", measured);
    EXPECT_EQ(failed, passes) << measured;
    // A failed pass may wait briefly for the server; the loop must not spend its time there. (The
    // bound leaves room for a loaded machine; a wait per attempt held about half of the time.)
    EXPECT_LT(blocked, 0.2 * wall) << measured;
    EXPECT_LE(most_threads, threads + 1) << measured << ": one connection attempt at a time";
    EXPECT_LE(most_descriptors, descriptors + 1) << measured;
}

TEST(DesktopX11, WithoutAReachableDisplayTheReadsDoNotExist) {
    const std::optional<std::string> cases[] = {std::nullopt, ":9876"};
    for (const auto& value : cases) {
        testing::ScopedEnv display("DISPLAY", value);
        EXPECT_FALSE(platform::x11_desktop()->available()) << value.value_or("unset");
    }
    EXPECT_TRUE(platform::x11_desktop()->available());
}

}  // namespace
}  // namespace ostrel::blocks
