// The pause-menu detection over a real X server: the X11 desktop's reads, through Probe and
// MenuState, with a stand-in game window playing, pressing ESC (XTest) and releasing the mouse.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

TEST(DesktopX11, ALostDisplayFailsItsPassesAndIsOpenedAgainAfterTwoSeconds) {
    struct Case {
        const char* what;
        std::function<void(std::unique_ptr<OwnServer>&, const std::string&)> lose, restore;
    };
    const Case cases[] = {
        {"the server gone", [](auto& server, auto&) { server.reset(); },
         [](auto& server, const std::string& name) {
             server = std::make_unique<OwnServer>(name);
             ASSERT_TRUE(testing::display_answers(name));
         }},
        {"the server not answering", [](auto& server, auto&) { server->signal(SIGSTOP); },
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

        c.lose(server, name);
        EXPECT_ANY_THROW(probe.read()) << c.what << ": that pass fails";
        clock.advance(2.0);
        EXPECT_ANY_THROW(probe.read()) << c.what << ": a new connection fails too, without hanging";
        c.restore(server, name);
        ASSERT_EQ(server->name(), name) << c.what;
        clock.advance(1.5);
        EXPECT_ANY_THROW(probe.read()) << c.what << ": no new connection within 2 s";
        clock.advance(0.5);
        // A server that just came back may still be resetting from the test's own check connection
        // leaving; an attempt that meets the reset waits its 2 s like any other failed one.
        std::optional<MenuReading> reading;
        for (int attempt = 0; attempt < 30 && !reading; ++attempt) {
            try {
                reading = probe.read();
            } catch (const std::exception&) {
                clock.advance(2.0);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        ASSERT_TRUE(reading.has_value()) << c.what << ": opened again";
        EXPECT_EQ(*reading, MenuReading{}) << c.what;
    }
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
