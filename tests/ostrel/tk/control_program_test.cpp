// ostrel-cli's word "gui" as a process under the virtual display (boxes printed, not shown), and
// run_gui in this process: the single-instance hand-over, a broken configuration, the exit codes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "java_script.hpp"
#include "ostrel/platform/instance_lock.hpp"
#include "ostrel/util/log.hpp"
#include "plugin_jar.hpp"
#include "program.hpp"
#include "tk_fixture.hpp"

namespace fs = std::filesystem;

namespace ostrel::testing {
namespace {

const char* READY = "Ready. TikTok is NOT connected: click 'Connect to TikTok' when you are LIVE.";
// The Qt window's own start line names its own button.
const char* QT_READY = "Ready. TikTok is NOT connected: click 'Connect' when you are LIVE.";
// The engine's shut-down (the first thing it does).
const char* SHUT_DOWN = "INFO    gui       The app has shut down";

struct Cli {
    explicit Cli(const fs::path& built = fs::path(OSTREL_BINARY_DIR) / "ostrel-cli")
        : p(unanswered_rcon_config(), built) {}
    std::string app_log() const { return p.log("app.log"); }
    bool wait_log(const std::string& text, double timeout_s = START_S) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        while (app_log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    Program p;
};

class TkProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X display";
    }
    ScopedEnv boxes{"VELMORA_TK_PRINT_BOXES", "1"};
    ScopedEnv no_intro{"VELMORA_NO_INTRO", "1"};
};

TEST_F(TkProgram, ASecondStartEndsWith3AndBringsTheFirstWindowForward) {
    Cli first;
    first.p.start({"gui", "--simulate", "--no-server"});
    ASSERT_TRUE(first.wait_log(READY)) << first.app_log() << first.p.err();

    Cli second;
    EXPECT_EQ(second.p.run({"gui", "--simulate", "--no-server", "--config",
                            (first.p.root() / "config.json").string()}),
              3);
    EXPECT_EQ(second.p.err(), "");
    EXPECT_EQ(second.app_log().find("Controller"), std::string::npos) << "the second start made a bridge";
    EXPECT_TRUE(first.wait_log("Focus request from a second start", 10.0)) << first.app_log();
    EXPECT_FALSE(first.p.wait_exit(0.0).has_value()) << "the first window ended";
}

TEST_F(TkProgram, WithNoWindowAnsweringItSaysAlreadyRunning) {
    // The lock comes before the configuration is read: what the file holds does not matter.
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken);
        Cli cli;
        if (broken) write_file(cli.p.root() / "config.json", "{ broken");
        platform::InstanceLock lock;
        ASSERT_TRUE(lock.try_acquire(cli.p.root() / "config.json"));
        // No word at all is the word "gui".
        EXPECT_EQ(cli.p.run({"--simulate", "--no-server"}), 3);
        EXPECT_EQ(cli.p.err(),
                  "TikTok LIVE -> Minecraft\nThe app is already running (check your taskbar).\n");
    }
}

// A configuration that fails its checks, cannot be decoded or cannot be read at all: the window has
// no console, so each is shown in the box.
TEST_F(TkProgram, ABrokenConfigurationEndsWith2AndShowsTheProblem) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& file)> spoil;
    };
    const std::vector<Case> cases{
        {"not JSON", [](const fs::path& f) { write_file(f, "{ broken"); }},
        {"not UTF-8", [](const fs::path& f) { write_file(f, "{\"tiktok\": \"\xff\"}"); }},
        {"a folder",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directory(f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cli cli;
        c.spoil(cli.p.root() / "config.json");
        EXPECT_EQ(cli.p.run({"gui"}), 2);
        EXPECT_NE(cli.app_log().find("ERROR   main      Config problem: "), std::string::npos)
            << cli.app_log();
        EXPECT_EQ(cli.p.err().rfind("TikTok LIVE -> Minecraft\nConfig problem: ", 0), 0u) << cli.p.err();
    }
}

// As the console: a state folder whose files cannot be written is shown in the box at the start,
// not found at the closing save.
TEST_F(TkProgram, AnUnwritableStateFolderEndsWith2AndShowsTheFolder) {
    Cli cli;
    // A folder at the queue's ".tmp" (chmod does nothing for root): named, with what to remove.
    fs::create_directories(cli.p.root() / "state" / "pending_jobs.tmp");
    EXPECT_EQ(cli.p.run({"gui", "--simulate", "--no-server"}), 2) << cli.app_log();
    const std::string said = "The folder " + (cli.p.root() / "state").string() + " cannot be written: " +
                             (cli.p.root() / "state" / "pending_jobs.tmp").string() +
                             " is a folder where a temporary file goes; remove it. Velmora keeps the gift queue there.";
    EXPECT_EQ(cli.p.err(), "TikTok LIVE -> Minecraft\n" + said + "\n");
    EXPECT_NE(cli.app_log().find("ERROR   gui       " + said), std::string::npos) << cli.app_log();
    EXPECT_EQ(cli.app_log().find("Controller"), std::string::npos) << "the start went on";
}

TEST_F(TkProgram, ACloseSignalClosesTheWindowAsItsCloseButtonDoes) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Cli cli;
        cli.p.start({"gui", "--simulate", "--no-server"});
        ASSERT_TRUE(cli.wait_log(READY)) << cli.app_log() << cli.p.err();
        cli.p.signal(sig);
        EXPECT_EQ(cli.p.wait_exit(), 0) << cli.app_log() << cli.p.err();
        EXPECT_EQ(cli.p.err(), "");  // no question was asked
        EXPECT_NE(cli.app_log().find(SHUT_DOWN), std::string::npos) << cli.app_log();
    }
}

TEST_F(TkProgram, AQtWindowHoldingTheLockIsRaisedTheSameWay) {
    Cli qt(fs::path(OSTREL_BINARY_DIR) / "OSTREL");
    write_java(qt.p.root() / "runtime" / "java21" / "bin" / "java", JAVA21_ANSWER);
    server_jar(qt.p.root() / "server" / "paper.jar");
    write_file(qt.p.root() / "server" / "eula.txt", "eula=true\n");
    qt.p.start({"--simulate", "--no-server"});
    ASSERT_TRUE(qt.wait_log(QT_READY)) << qt.app_log() << qt.p.err();

    Cli cli;
    EXPECT_EQ(cli.p.run({"gui", "--config", (qt.p.root() / "config.json").string()}), 3);
    EXPECT_EQ(cli.p.err(), "");
    EXPECT_TRUE(qt.wait_log("Focus request from a second start", 10.0)) << qt.app_log();
}

// run_gui in this process: its own Tk session and bridge over the mock.
class TkRunGui : public ::testing::Test, protected EngineHarness {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X display";
        engine_set_up(dir_.path());
        tk::set_box_answerer([](const tk::Box&) { return std::string("ok"); });
    }
    void TearDown() override { tk::set_box_answerer({}); }
    TempDir dir_;
};

TEST_F(TkRunGui, TheCloseSequenceEndsWith0) {
    const int code = tk::run_gui(cfg, true, false, [](tk::MainWindow& w) {
        ASSERT_TRUE(w.b.wait_ready(60.0));
        w.tk.after(0, [&w] { w.on_close(false); });
    });
    EXPECT_EQ(code, 0);
}

// The window's lock lands in the test process's own runtime folder, not in the user's (nor in the
// temp folder's per-user one a run without XDG_RUNTIME_DIR falls back to).
TEST_F(TkRunGui, ItsLockIsInTheTestProcesssOwnRuntimeFolder) {
    fs::path lock;
    const fs::path cfg_path = cfg["_path"].get<std::string>();
    const int code = tk::run_gui(cfg, true, false, [&lock, &cfg_path](tk::MainWindow& w) {
        ASSERT_TRUE(w.b.wait_ready(60.0));
        lock = platform::lock_dir() / (platform::instance_name(cfg_path) + ".lock");
        w.tk.after(0, [&w] { w.on_close(false); });
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(lock.parent_path().parent_path(), fs::temp_directory_path()) << lock;
    EXPECT_EQ(lock.parent_path().filename().string().rfind("ostrel-test-", 0), 0u) << lock;
    EXPECT_TRUE(fs::exists(lock)) << lock;
}

TEST_F(TkRunGui, DestroyingTheRootWindowOtherwiseEndsWith1) {
    const int code = tk::run_gui(cfg, true, false, [](tk::MainWindow& w) {
        ASSERT_TRUE(w.b.wait_ready(60.0));
        w.b.call(ops::engine::shutdown(false)).wait_ready(30.0);
        w.tk.after(0, [&w] { w.tk.call({"destroy", "."}); });
    });
    EXPECT_EQ(code, 1);
}

}  // namespace
}  // namespace ostrel::testing
