// The window program as a process, offscreen: its command line, the configuration problem, an
// escaped start-up error, the setup check, a simulated start with the single-instance focus
// request, the close by SIGTERM, and the native fault handler's record.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSettings>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "java_script.hpp"
#include "kit_test.hpp"
#include "ostrel/platform/instance_lock.hpp"
#include "ostrel/platform/process.hpp"
#include "place_program.hpp"
#include "plugin_jar.hpp"
#include "program.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"

namespace fs = std::filesystem;
using ostrel::testing::place_program;
using ostrel::testing::Program;
using ostrel::testing::read_file;
using ostrel::testing::unanswered_rcon_config;
using ostrel::testing::write_file;

namespace {

// A ROOT where the setup check passes: a fake Java 21 as the own runtime, paper.jar, the EULA.
struct WindowRoot {
    Program p{unanswered_rcon_config()};
    WindowRoot() {
        ostrel::testing::write_java(p.root() / "runtime" / "java21" / "bin" / "java",
                                    ostrel::testing::JAVA21_ANSWER);
        ostrel::testing::server_jar(p.root() / "server" / "paper.jar");
        write_file(p.root() / "server" / "eula.txt", "eula=true\n");
    }
    std::string app_log() const { return p.log("app.log"); }
    bool wait_log(const std::string& text, double timeout_s = ostrel::testing::START_S) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        while (app_log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
};

// `text` with its "<root>" put as the program's folder.
std::string with_root(std::string text, const fs::path& root) {
    for (auto at = text.find("<root>"); at != std::string::npos; at = text.find("<root>", at + root.string().size()))
        text.replace(at, 6, root.string());
    return text;
}

const char* READY = "Ready. TikTok is NOT connected: click 'Connect' when you are LIVE.";

TEST(WindowProgram, CommandLineExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int code;
        bool app_log;
        // In the error output ("<root>" stands for the program's folder); with app_log, in app.log's
        // ERROR line too.
        std::string err;
        std::function<void(const fs::path& root)> arrange = [](const fs::path&) {};
    };
    const std::vector<Case> cases = {
        {{"gui", "extra"}, 2, false, "OSTREL: error: unrecognized arguments: extra\n"},
        {{"--debug", "restore-world"},
         2,
         false,
         "OSTREL: error: argument mode: invalid choice: 'restore-world'"},
        {{"--help"}, 0, false, ""},
        {{"--config", "missing.json"}, 2, true, "Config problem: Config file not found: missing.json"},
        // A file the reader refuses is the streamer's to put right, as a broken one is.
        {{"--config", "folder.json"},
         2,
         true,
         "Config problem: folder.json is a folder, not a file.",
         [](const fs::path& root) { fs::create_directories(root / "folder.json"); }},
        {{"--no-server"},
         2,
         true,
         "Config problem: <root>/config.json is a pipe, not a file.",
         [](const fs::path& root) {
             fs::remove(root / "config.json");
             ostrel::testing::make_fifo(root / "config.json");
         }},
        {{"--mode", "horror", "--no-server"},
         2,
         true,
         "Config problem: <root>/config_horror.json is larger than 16 MB.",
         [](const fs::path& root) {
             ostrel::testing::make_sparse(root / "config_horror.json", 16 * 1048576 + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        WindowRoot w;
        c.arrange(w.p.root());
        const std::string err = with_root(c.err, w.p.root());
        EXPECT_EQ(w.p.run(c.args), c.code);
        EXPECT_EQ(fs::exists(w.p.root() / "logs" / "app.log"), c.app_log);
        EXPECT_NE(w.p.err().find(err), std::string::npos) << w.p.err();
        if (c.app_log) {
            EXPECT_NE(w.app_log().find("ERROR   main      " + err), std::string::npos) << w.app_log();
        }
        EXPECT_EQ(w.p.log("crash.log").find("====="), std::string::npos);
    }
    WindowRoot help;
    help.p.run({"-h"});
    // Named as it was started, as `run --help` names it, and pointing there for the other words.
    EXPECT_EQ(help.p.out().substr(0, 14), "usage: OSTREL ");
    EXPECT_NE(help.p.out().find("sound-check) and their options: OSTREL run --help\n"), std::string::npos)
        << help.p.out();
}

TEST(WindowProgram, ModeRememberedBeforeTheConfigurationLoads) {
    WindowRoot w;
    write_file(w.p.root() / "config.json", "{ broken");
    EXPECT_EQ(w.p.run({"--mode", "parkour", "--no-server"}), 2);
    EXPECT_EQ(read_file(w.p.root() / "state" / "mode.json"), "{\"mode\": \"parkour\"}");
    // --config with --mode: the file is loaded, the remembered mode stays.
    EXPECT_EQ(w.p.run({"--config", "missing.json", "--mode", "horror"}), 2);
    EXPECT_EQ(read_file(w.p.root() / "state" / "mode.json"), "{\"mode\": \"parkour\"}");
}

TEST(WindowProgram, EscapedStartUpErrorIsACrashRecord) {
    WindowRoot w;
    write_file(w.p.root() / "state", "a file where the state folder goes");
    EXPECT_EQ(w.p.run({"--mode", "parkour", "--no-server"}), 1);
    const std::string crash = read_file(w.p.root() / "logs" / "crash.log");
    EXPECT_EQ(crash.rfind("\n===== ", 0), 0u) << crash;
    EXPECT_NE(crash.find(" Velmora could not start =====\nError: "), std::string::npos) << crash;
    EXPECT_NE(w.app_log().find("CRITICAL main      Velmora could not start:\nError: "), std::string::npos);
    const std::string err = w.p.err();
    EXPECT_EQ(err.rfind("Velmora could not start.\n\nError: ", 0), 0u) << err;
    EXPECT_NE(
        err.find("\n\nDetails are in the logs folder (crash.log) inside the Velmora folder. Please send that "
                 "file to your agency.\n"),
        std::string::npos);
}

// A folder the start must write names itself, and the text points at crash.log only when the
// report is in it.
TEST(WindowProgram, AFolderThatCannotBeWrittenIsNamed) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::function<void(const fs::path& root)> arrange;
        std::string err;  // "<root>" stands for the program's folder
        bool crash_log;
    } rows[] = {
        {"state/ refuses the remembered mode",
         {"--mode", "parkour", "--no-server"},
         [](const fs::path& root) { fs::create_directories(root / "state" / "mode.tmp"); },
         "Velmora could not start.\n\nError: The folder <root>/state cannot be written: <root>/state/mode.tmp "
         "is a folder where a temporary file goes; remove it. Velmora keeps the chosen game mode there.\n\n"
         "Details are in the logs folder (crash.log)",
         true},
        {"logs/ refuses every file",
         {"--no-server"},
         [](const fs::path& root) {
             fs::create_directories(root / "logs" / "app.log");
             fs::create_directories(root / "logs" / "crash.log");
         },
         "Velmora could not start.\n\nError: cannot open the log file <root>/logs/app.log: Is a directory\n",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WindowRoot w;
        row.arrange(w.p.root());
        const std::string err = with_root(row.err, w.p.root());
        EXPECT_EQ(w.p.run(row.args), 1);
        EXPECT_EQ(w.p.err().rfind(err, 0), 0u) << w.p.err();
        // The ".tmp" is named only where a folder stands at it, with what to remove.
        EXPECT_EQ(w.p.err().find("mode.tmp"), err.find("mode.tmp")) << w.p.err();
        EXPECT_EQ(w.p.err().find("crash.log") != std::string::npos, row.crash_log) << w.p.err();
    }
}

// A folder of the program's own (its server.properties there): with config.json's password and no
// server.properties the configuration names the streamer's own server, which asks for no setup.
TEST(WindowProgram, SetupCheckEndsWithFour) {
    const auto own_folder = [](const WindowRoot& w) {
        write_file(w.p.root() / "server" / "server.properties", "enable-rcon=true\nrcon.password=test-password\n");
    };
    {
        WindowRoot w;
        own_folder(w);
        fs::remove(w.p.root() / "server" / "paper.jar");
        EXPECT_EQ(w.p.run({"--simulate", "--no-server"}), 4);
        EXPECT_NE(w.p.err().find("paper.jar"), std::string::npos) << w.p.err();
    }
    {
        WindowRoot w;
        own_folder(w);
        write_file(w.p.root() / "server" / "eula.txt", "eula=false\n");
        EXPECT_EQ(w.p.run({"--simulate", "--no-server"}), 4);
        EXPECT_NE(w.p.err().find("EULA"), std::string::npos) << w.p.err();
    }
    {
        // The block modes ask with the Survival configuration, whose server folder is missing here.
        WindowRoot w;
        own_folder(w);
        fs::remove(w.p.root() / "server" / "paper.jar");
        EXPECT_EQ(w.p.run({"--mode", "blocks", "--simulate", "--no-server"}), 4);
        EXPECT_NE(w.p.err().find((w.p.root() / "server" / "paper.jar").string()), std::string::npos)
            << w.p.err();
    }
    {
        // The outside-game modes are never checked at start.
        WindowRoot w;
        fs::remove(w.p.root() / "server" / "paper.jar");
        w.p.start({"--mode", "horror", "--no-server", "--simulate"});
        EXPECT_TRUE(w.wait_log(READY) || w.wait_log("Controller failed to start", 1.0)) << w.app_log();
        w.p.signal(SIGTERM);
        EXPECT_EQ(w.p.wait_exit(), 0) << w.p.err();
    }
}

TEST(WindowProgram, SimulatedStartSecondStartAndClose) {
    WindowRoot w;
    w.p.start({"--simulate", "--no-server"});
    ASSERT_TRUE(w.wait_log(READY)) << w.app_log() << w.p.err();
    EXPECT_NE(w.app_log().find(
                  "WARNING gui       SIMULATION MODE: the TikTok connection is simulated (no real TikTok)"),
              std::string::npos);

    // A second start of the same installation: the first window is asked forward, exit code 3.
    Program second(unanswered_rcon_config());
    fs::remove(second.root() / "config.json");
    const std::string cfg_path = (w.p.root() / "config.json").string();
    EXPECT_EQ(second.run({"--simulate", "--no-server", "--config", cfg_path}), 3);
    EXPECT_EQ(second.err().find("The app is already running"), std::string::npos) << second.err();
    EXPECT_TRUE(w.wait_log("Focus request from a second start", 10.0)) << w.app_log();

    // SIGTERM is the close request: the close sequence runs, exit code 0, no crash record.
    w.p.signal(SIGTERM);
    EXPECT_EQ(w.p.wait_exit(), 0) << w.p.err();
    EXPECT_EQ(w.p.log("crash.log").find("====="), std::string::npos);
}

// The start-up shows the last update's result once (on a headless run the message goes to the
// error output) and deletes it.
TEST(WindowProgram, TheLastUpdatesResultIsShownOnce) {
    WindowRoot w;
    const fs::path local = w.p.root() / "local";
    const fs::path result = local / "OSTREL" / "updates" / "result.json";
    write_file(result,
               "\xEF\xBB\xBF{\n  \"ok\": true,\n  \"from\": \"1.3.15\",\n  \"to\": \"1.3.16\",\n  "
               "\"message\": \"Updated.\",\n  \"time\": \"2026-12-17T16:00:00\"\n}");
    {
        ostrel::testing::ScopedEnv env("LOCALAPPDATA", local.string());
        w.p.start({"--simulate", "--no-server"});
    }
    ASSERT_TRUE(w.wait_log(READY)) << w.app_log() << w.p.err();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (w.p.err().find("Velmora was updated to 1.3.16.") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(w.p.err().find("Velmora was updated to 1.3.16."), std::string::npos) << w.p.err();
    EXPECT_FALSE(fs::exists(result));
    w.p.signal(SIGTERM);
    EXPECT_EQ(w.p.wait_exit(), 0) << w.p.err();
}

// With the intro (no VELMORA_NO_INTRO, no skip flag in the fresh settings folder) the start-up
// still builds everything behind it, and the close request still ends the program cleanly.
TEST(WindowProgram, StartWithTheIntroAndClose) {
    WindowRoot w;
    {
        ostrel::testing::ScopedEnv intro("VELMORA_NO_INTRO", std::nullopt);
        w.p.start({"--simulate", "--no-server"});
    }
    ASSERT_TRUE(w.wait_log(READY)) << w.app_log() << w.p.err();
    w.p.signal(SIGTERM);
    EXPECT_EQ(w.p.wait_exit(), 0) << w.p.err();
    EXPECT_EQ(w.p.log("crash.log").find("====="), std::string::npos);
}

// Without any display the configuration problem comes before an application exists: the error
// dialog is recorded and printed, never made (a widget without an application aborts).
TEST(WindowProgram, ConfigProblemWithoutAnyDisplayIsPrinted) {
    WindowRoot w;
    ostrel::testing::ScopedEnv qpa("QT_QPA_PLATFORM", std::nullopt);
    ostrel::testing::ScopedEnv x("DISPLAY", std::nullopt);
    ostrel::testing::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_EQ(w.p.run({"--config", "missing.json"}), 2);
    EXPECT_NE(w.p.err().find("Velmora\nConfig problem: Config file not found: missing.json\n"),
              std::string::npos)
        << w.p.err();
}

// Every file of ROOT's state folders and every configuration file, with its bytes.
std::map<fs::path, std::string> kept_files(const fs::path& root) {
    std::map<fs::path, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const fs::path rel = fs::relative(e.path(), root);
        const std::string top = rel.begin()->string();
        const bool config = rel == rel.filename() && top.starts_with("config") && rel.extension() == ".json";
        if (top == "state" || config) files[rel] = e.is_regular_file() ? read_file(e.path()) : "<folder>";
    }
    return files;
}

// While another run holds the lock (here this test), a start is refused before it writes anything:
// the remembered mode, the mode's configuration file and the state folder stay as they were.
TEST(WindowProgram, LockHeldElsewhereRefusesTheStartBeforeItWritesAnything) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        bool mode_tmp_blocked;  // a folder where the remembered mode's temporary file goes
    };
    const std::vector<Case> cases{
        {"plain", {"--simulate", "--no-server"}, false},
        {"another mode", {"--mode", "playrooms", "--simulate", "--no-server"}, false},
        {"the state folder refuses writes", {"--mode", "playrooms", "--simulate", "--no-server"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRoot w;
        write_file(w.p.root() / "state" / "mode.json", R"({"mode": "horror"})");
        write_file(w.p.root() / "config_horror.json", "{}");
        if (c.mode_tmp_blocked) fs::create_directories(w.p.root() / "state" / "mode.tmp");
        ostrel::platform::InstanceLock lock;
        ASSERT_TRUE(lock.try_acquire(w.p.root() / "config.json"));
        const auto before = kept_files(w.p.root());
        EXPECT_EQ(w.p.run(c.args), 3);
        EXPECT_NE(w.p.err().find("Velmora\nThe app is already running (check your taskbar).\n"),
                  std::string::npos)
            << w.p.err();
        EXPECT_EQ(w.p.err().find("could not start"), std::string::npos) << w.p.err();
        const auto after = kept_files(w.p.root());
        for (const auto& [file, bytes] : before) {
            const auto it = after.find(file);
            EXPECT_TRUE(it != after.end() && it->second == bytes) << file << " changed or gone";
        }
        for (const auto& [file, bytes] : after) EXPECT_TRUE(before.contains(file)) << file << " made";
        EXPECT_EQ(w.p.log("crash.log").find("====="), std::string::npos);
    }
}

TEST(WindowProgram, WaitForThePreviousWindow) {
    WindowRoot w;
    write_file(w.p.root() / "config.json", "{ broken");  // ends right after the wait
    // A process that has already ended (a reaped child).
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    int status = 0;
    ::waitpid(gone, &status, 0);
    EXPECT_EQ(w.p.run({"--wait-pid", std::to_string(gone)}), 2);
    EXPECT_NE(
        w.app_log().find("INFO    main      Velmora restarting: waiting for the previous window to close"),
        std::string::npos);
    EXPECT_NE(w.app_log().find("INFO    main      The previous window has closed (0 s)"), std::string::npos)
        << w.app_log();

    WindowRoot none;
    write_file(none.p.root() / "config.json", "{ broken");
    EXPECT_EQ(none.p.run({"--wait-pid", "0"}), 2);
    EXPECT_EQ(none.app_log().find("previous window"), std::string::npos);
}

// The new instance of a mode switch, started as the relaunch starts it: it waits for the old
// window (here a child of the test that ends when told), then opens in the remembered mode on the
// game's first tab, and the one-time flag in the per-user settings is gone.
TEST(WindowProgram, RelaunchedInstanceWaitsThenOpensTheNewModesFirstTab) {
    WindowRoot w;
    write_file(w.p.root() / "state" / "mode.json", R"({"mode": "blocks"})");
    const QString product = QStringLiteral("Velmora");
    {
        // The program inherits this test's own settings folder (XDG_CONFIG_HOME).
        QSettings settings(product, product);
        settings.setValue("launcher/open_game_once", true);
        settings.sync();
    }
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    const pid_t old_window = ::fork();
    if (old_window == 0) {
        ::close(gate[1]);
        char c;
        while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(gate[0]);
    w.p.start({"--wait-pid", std::to_string(old_window), "--no-server"});
    const std::string opened =
        "INFO    gui       Window of Block Destruction opened on Dashboard (tabs: Dashboard, Blocks, Gifts, "
        "Gameplay, Activity, Library)";
    EXPECT_TRUE(w.wait_log("INFO    main      Velmora restarting: waiting for the previous window to close"))
        << w.app_log();
    // Still waiting while the old window lives.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(w.app_log().find("Window of"), std::string::npos) << w.app_log();
    ::close(gate[1]);
    int status = 0;
    ::waitpid(old_window, &status, 0);
    EXPECT_TRUE(w.wait_log(opened)) << w.app_log() << w.p.err();
    {
        QSettings settings(product, product);
        settings.sync();
        EXPECT_FALSE(settings.contains("launcher/open_game_once"));
    }
    w.p.signal(SIGTERM);
    EXPECT_EQ(w.p.wait_exit(), 0) << w.p.err();
}

#if !defined(__SANITIZE_ADDRESS__)
// Runs a copy of the fault probe in `dir` with `where` (where it faults) and waits for it to die of
// its SIGSEGV; returns its pid.
pid_t run_fault_probe(const fs::path& dir, const std::string& where) {
    const fs::path probe =
        place_program(fs::path(OSTREL_BINARY_DIR) / "tests" / "fault_probe", dir / "fault_probe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execl(probe.c_str(), probe.c_str(), where.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
    return pid;
}

TEST(FaultHandler, RecordsTheFaultAndTheStack) {
    for (const std::string where : {"main", "thread"}) {
        SCOPED_TRACE(where);
        ostrel::testing::TempDir dir;
        run_fault_probe(dir.path(), where);
        const std::string crash = read_file(dir.path() / "crash.log");
        EXPECT_NE(crash.find("===== Fatal fault: Segmentation fault (SIGSEGV) ====="), std::string::npos)
            << crash;
        EXPECT_NE(crash.find("probe_fault_here"), std::string::npos) << crash;
        if (where == "thread") {
            EXPECT_NE(crash.find("\"prober\" (the faulting thread)"), std::string::npos) << crash;
            EXPECT_NE(crash.find("\"fault_probe\":\n"), std::string::npos)
                << "the main thread listed: " << crash;
        }
    }
}

// A process whose standard error nobody keeps (a child a test started) reports into a file of its
// own, named by its pid and led by the program's path.
TEST(FaultHandler, ReportsIntoAFileOfItsOwn) {
    ostrel::testing::TempDir dir;
    const fs::path probe = dir.path() / "fault_probe";
    const pid_t pid = run_fault_probe(dir.path(), "folder");
    EXPECT_FALSE(fs::exists(dir.path() / "crash.log"));
    const std::string report = read_file(dir.path() / ("fault-" + std::to_string(pid) + ".txt"));
    EXPECT_TRUE(report.starts_with("Program: " + probe.string() + "\n")) << report;
    EXPECT_NE(report.find("===== Fatal fault: Segmentation fault (SIGSEGV) ====="), std::string::npos) << report;
    EXPECT_NE(report.find("probe_fault_here"), std::string::npos) << report;
}

// A crashed program whose file is gone (a test's copy, removed with its temporary folder): the
// report's stacks are still printed with every frame of the program named, read in the same build
// under the build folder. The fault probe names some of its frames itself; the stand-in java none.
TEST(FaultHandler, EveryFrameIsNamedAfterTheCopyThatCrashedIsGone) {
    struct Case {
        std::string name;
        fs::path built;
        fs::path copy;  // under the test's folder
        fs::path cwd;   // under the test's folder
        std::vector<std::string> args;
        std::map<std::string, std::string> files;  // under cwd
        std::string function;                       // a frame of the program only its symbol table names
    };
    const fs::path bin = OSTREL_BINARY_DIR;
    const std::vector<Case> cases = {
        // "folder": it reports into its working folder.
        {"the fault probe", bin / "tests" / "fault_probe", "bin/fault_probe", "faults", {"folder"}, {},
         "write_own_stack"},
        {"the stand-in java",
         bin / "tests" / "fake_java" / "java",
         "runtime/java21/bin/java",
         "server",
         {"-Xmx1G", "-jar", "paper.jar", "--nogui"},
         {{"paper.jar", ""}, {"fake_java.json", R"({"fault": true})"}},
         "fault_at_start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ostrel::testing::TempDir dir;
        const fs::path faults = dir.path() / "faults";
        fs::create_directories(faults);
        fs::create_directories(dir.path() / c.cwd);
        for (const auto& [name, text] : c.files) write_file(dir.path() / c.cwd / name, text);
        const fs::path program = ostrel::testing::place_program(c.built, dir.path() / c.copy);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir((dir.path() / c.cwd).c_str()) != 0) ::_exit(126);
            ::setenv("VELMORA_FAULT_DIR", faults.c_str(), 1);
            std::vector<std::string> args{program.string()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
        const fs::path report = faults / ("fault-" + std::to_string(pid) + ".txt");
        ASSERT_TRUE(fs::exists(report));
        EXPECT_NE(read_file(report).find("\nBuild ID: "), std::string::npos) << read_file(report);
        fs::remove(program);

        const auto run = ostrel::platform::run_captured(
            {(fs::path(OSTREL_SOURCE_DIR) / "scripts" / "fault-stacks").string(), faults.string(), bin.string()},
            120.0);
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const std::string name = program.filename().string();
        int frames = 0;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.ends_with(" (" + name + ")")) continue;
            ++frames;
            // A frame left unnamed reads "  0x1a2b (program)".
            EXPECT_FALSE(line.starts_with("  0x")) << line << "\n" << run.out;
            EXPECT_FALSE(line.starts_with("  ??")) << line << "\n" << run.out;
        }
        EXPECT_GE(frames, 3) << run.out;
        EXPECT_NE(run.out.find(c.function), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("read in " + c.built.string() + ", the same build"), std::string::npos) << run.out;
    }
}
#endif

}  // namespace
