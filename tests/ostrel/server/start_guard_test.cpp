// The start progress read from latest.log, the start guard (on a manual clock with a fake
// server object, and once in real time against the fake java told to hang) and the forced kill.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "ostrel/platform/process.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/text.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using server_proc::PaperServer;
using server_proc::StartGuard;
using server_proc::StartProgress;

std::string lines_of(int n, const std::string& text) {
    std::string s;
    for (int i = 0; i < n; ++i) s += text + "\n";
    return s;
}

class StartProgressTest : public ServerTest {
protected:
    StartProgress progress(const std::string& log) {
        write_file(server_dir / "logs" / "latest.log", log);
        PaperServer srv(cfg);
        return server_proc::start_progress(srv);
    }
};

TEST_F(StartProgressTest, Table) {
    const std::string done = "[10:00:05] [Server thread/INFO]: Done (3.2s)! For help, type \"help\"\n";
    struct Case {
        const char* name;
        std::string log;
        StartProgress want;
    };
    const std::vector<Case> cases = {
        {"done with later lines", "[10:00:00] Loading\n" + done + "[10:00:06] Player joined\n", {true, "", ""}},
        {"done parts on two lines", "[10:00:00] Done (3.2s)!\n[10:00:00] For help, type \"help\"\n",
         {false, "Done (3.2s)!\nFor help, type \"help\"", "For help, type \"help\""}},
        {"stopping on the 30th line from the end", "[10:00:00] Stopping server\n" + lines_of(29, "[10:00:01] x"),
         {true, "", ""}},
        {"stopping on the 31st line from the end", "[10:00:00] Stopping server\n" + lines_of(30, "[10:00:01] x"),
         {false, "Stopping server\nx", "x"}},
        {"time stamps only differ",
         "[10:00:00] Preparing spawn area: 16%\n[10:00:01]   Preparing spawn area: 16%\n\n   \n"
         "[10:00:02] Preparing spawn area: 16%\r\n",
         {false, "Preparing spawn area: 16%", "Preparing spawn area: 16%"}},
        {"first kind order", "[10:00:00] a\n[10:00:01] b\n[10:00:02] a\n", {false, "a\nb", "a"}},
        {"blank lines only", "\n  \n\t\n", {false, "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(progress(c.log), c.want);
    }
    fs::remove(server_dir / "logs" / "latest.log");
    PaperServer srv(cfg);
    EXPECT_EQ(server_proc::start_progress(srv), StartProgress{});
}

TEST_F(StartProgressTest, ALongLogIsReadFromTheCut) {
    // "Done (" and "For help" lie before the last 64,000 bytes: not seen. The cut lands inside a
    // long line, whose rest is the first line read.
    const std::string filler = lines_of(39, "[10:00:01] step");
    const std::string log = "[10:00:00] Done (3.2s)! For help, type \"help\"\n" + std::string(70000, 'y') + "END\n" + filler;
    const auto p = progress(log);
    EXPECT_FALSE(p.done);
    EXPECT_EQ(p.signature, std::string(64000 - 4 - filler.size(), 'y') + "END\nstep");
    EXPECT_EQ(p.last_line, "step");
}

// ---- the guard on a manual clock ---------------------------------------------------------------

// Runs while its pid file is there, as a server this program started: the forced kill removes
// the file and so ends it. A foreign one (ports held by another program) outlives the kill. With
// launch_own it runs a real process of its own instead and is running as a PaperServer is.
class GuardedServer : public PaperServer {
public:
    explicit GuardedServer(const Json& cfg) : PaperServer(cfg) { write_file(pid_file(), "0"); }
    bool running() override {
        if (own) return PaperServer::running();
        return is_running && (foreign || fs::exists(pid_file()));
    }
    // A foreign server answers on the folder's ports.
    ownership::Verdict whose() override {
        if (own || !foreign || !is_running) return PaperServer::whose();
        ownership::Verdict v;
        v.whose = ownership::Whose::OTHER;
        return v;
    }
    std::string start() override {
        ++starts;
        write_file(pid_file(), "0");
        return "Starting the Minecraft server (fake)";
    }
    void launch_own(const fs::path& program) {
        launch(program.string());
        own = true;
    }
    bool is_running = true;
    bool foreign = false;
    bool own = false;
    int starts = 0;
};

// Holds back the end of a process from its parent: a zombie tracee is seen by its tracer alone, so
// while a tracer that never waits is attached, the parent's poll finds a killed process still
// running. That is a server whose end takes longer than the kill's wait. The tracer's own end
// hands the end on to the parent. The tracer is a sibling of the tracee, which must let it: under
// Yama's ptrace_scope 1 a process traces only its descendants unless the tracee names it (the
// fake java's "traceable"); where no tracing is allowed at all, why() says so.
class EndHolder {
public:
    explicit EndHolder(pid_t pid) {
        int ready[2];
        if (::pipe(ready) != 0) {
            error_ = errno;
            return;
        }
        tracer_ = ::fork();
        if (tracer_ == 0) {
            ::close(ready[0]);
            const int error = ::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 ? 0 : errno;
            if (::write(ready[1], &error, sizeof error) != sizeof error) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        if (tracer_ < 0) {
            error_ = errno;
        } else if (::read(ready[0], &error_, sizeof error_) != sizeof error_) {
            error_ = EIO;
        }
        ::close(ready[0]);
    }
    ~EndHolder() {
        if (tracer_ <= 0) return;
        ::kill(tracer_, SIGKILL);
        ::waitpid(tracer_, nullptr, 0);
    }
    EndHolder(const EndHolder&) = delete;
    EndHolder& operator=(const EndHolder&) = delete;
    bool held() const { return error_ == 0; }
    std::string why() const {
        std::string yama = "no Yama";
        try {
            yama = "Yama ptrace_scope " + py_strip(read_file("/proc/sys/kernel/yama/ptrace_scope"));
        } catch (const std::exception&) {
        }
        return "no tracer may attach here: " + std::string(std::strerror(error_)) + " (" + yama + ")";
    }

private:
    pid_t tracer_ = -1;
    int error_ = 0;
};

class StartGuardTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        write_stalled_log();
    }
    void write_stalled_log() {
        write_file(server_dir / "logs" / "latest.log",
                   "[12:00:00] Loading\n[12:00:01] Preparing spawn area: 16%\n[12:00:02] Preparing spawn area: 16%\n");
    }
    ManualClock clock;
    bool online = false;
};

constexpr const char* FIRST =
    "The Minecraft server has been stuck for 4 minutes while starting (at: Preparing spawn area: 16%). Velmora "
    "ends it and starts it again (attempt 1 of 2).";

TEST_F(StartGuardTest, StallsRestartTwiceThenGiveUp) {
    GuardedServer srv(cfg);
    int repairs = 0;
    StartGuard guard(srv, [&] { return online; },
                     [&](PaperServer&) -> std::optional<std::string> {
                         ++repairs;
                         return std::string("World repaired: 3 chunks");
                     },
                     210, clock);
    log::Capture cap;
    // The first look that sees the running start begins the watch.
    clock.advance(500);
    EXPECT_EQ(guard.check(), std::nullopt);
    EXPECT_EQ(guard.since, clock.monotonic());
    clock.advance(209);
    EXPECT_EQ(guard.check(), std::nullopt);
    clock.advance(1);
    EXPECT_EQ(guard.check(), "restarted");
    EXPECT_EQ(srv.starts, 1);
    EXPECT_EQ(repairs, 0);
    EXPECT_TRUE(cap.contains(log::Level::ERROR, FIRST));
    EXPECT_TRUE(cap.contains(log::Level::INFO, "Starting the Minecraft server (fake)"));
    EXPECT_FALSE(guard.sig);

    // Second stall: repaired, then restarted.
    EXPECT_EQ(guard.check(), std::nullopt);
    clock.advance(210);
    EXPECT_EQ(guard.check(), "restarted");
    EXPECT_EQ(repairs, 1);
    EXPECT_TRUE(cap.contains(log::Level::WARNING, "World repaired: 3 chunks"));
    EXPECT_TRUE(cap.contains(log::Level::ERROR,
                             "The Minecraft server has been stuck for 4 minutes while starting (at: Preparing spawn "
                             "area: 16%). Velmora ends it and starts it again (attempt 2 of 2)."));

    // Third stall: the end.
    EXPECT_EQ(guard.check(), std::nullopt);
    clock.advance(210);
    EXPECT_EQ(guard.check(), "gave up");
    EXPECT_EQ(srv.status(), "stuck");
    EXPECT_EQ(srv.starts, 2);
    EXPECT_TRUE(cap.contains(log::Level::ERROR,
                             "The Minecraft server got stuck again while starting (at: Preparing spawn area: 16%). "
                             "Velmora stopped it. Restart your PC, then open Velmora again; if it happens again send "
                             "Velmora-Check.txt to your agency."));
    clock.advance(1000);
    EXPECT_EQ(guard.check(), std::nullopt);
    EXPECT_EQ(guard.check(), std::nullopt);
    EXPECT_EQ(srv.starts, 2);
}

// A stall whose server cannot be ended: reported as such, nothing started, no restart counted,
// the watch begins anew. The same report is made once: the same stall of the same server again
// says nothing until something changed (the start moved on, or the server was gone a while). A
// guard whose owner shuts down (before the look, or during its kill) starts nothing.
TEST_F(StartGuardTest, WhatTheGuardCouldNotDoIsNotReportedAsDone) {
    struct Case {
        const char* name;
        int restarts = 0;  // made before this stall
        int restarts_after = 0;
        bool foreign = false;       // the ports are held by another program's server
        bool own_held = false;      // this program's own server, still ending when the kill's wait is over
        int earlier = 0;            // times the same stall was reported before this one
        bool moved_on = false;      // the start's log moved on after that report
        bool gone_between = false;  // the server was gone for a look after that report
        int stop_after = -1;        // looks at `stopping` that say no before it says yes; -1: never
        std::optional<std::string> result = std::nullopt;
        bool still_running = true;
        std::vector<std::string> errors = {};
    };
    const auto attempt = [](const std::string& at) {
        return "The Minecraft server has been stuck for 3 minutes while starting (at: " + at +
               "). Velmora ends it and starts it again (attempt 1 of 2).";
    };
    const std::string stuck = attempt("Preparing spawn area: 16%");
    const auto not_ended = [](const std::string& why) {
        return "The Minecraft server that hangs while starting could not be ended: " + why +
               ". Velmora started nothing; close that server yourself.";
    };
    const std::string foreign = not_ended("it is not this folder's server");
    const std::vector<Case> cases = {
        {.name = "foreign, first stall", .foreign = true, .result = "not ended", .errors = {stuck, foreign}},
        {.name = "foreign, last stall",
         .restarts = 2,
         .restarts_after = 2,
         .foreign = true,
         .result = "not ended",
         .errors = {foreign}},
        {.name = "own server still running after the kill",
         .own_held = true,
         .result = "not ended",
         .errors = {stuck, not_ended("it was still running 15 s after the kill")}},
        {.name = "foreign, the same stall again", .foreign = true, .earlier = 2, .result = "not ended"},
        {.name = "foreign, last stall, the same again",
         .restarts = 2,
         .restarts_after = 2,
         .foreign = true,
         .earlier = 1,
         .result = "not ended"},
        {.name = "foreign, again after the start moved on",
         .foreign = true,
         .earlier = 1,
         .moved_on = true,
         .result = "not ended",
         .errors = {attempt("Preparing spawn area: 18%"), foreign}},
        {.name = "foreign, again after it was gone a while",
         .foreign = true,
         .earlier = 1,
         .gone_between = true,
         .result = "not ended",
         .errors = {stuck, foreign}},
        {.name = "shutting down", .stop_after = 0},
        {.name = "shutting down during the kill",
         .restarts_after = 1,
         .stop_after = 1,
         .still_running = false,
         .errors = {stuck}},
    };
    std::string skipped;  // rows this machine cannot run, with the reason
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_stalled_log();
        GuardedServer srv(cfg);
        srv.foreign = c.foreign;
        std::optional<EndHolder> holder;
        if (c.own_held) {
            const fs::path ready = server_dir / "fake_java_traceable";
            fs::remove(ready);
            write_file(server_dir / "fake_java_next.json", R"({"traceable": true})");
            srv.launch_own(java);
            track(srv.proc());
            ASSERT_TRUE(wait_until([&] { return file_contents(ready) == "ready"; }));
            holder.emplace(srv.proc()->pid());
            if (!holder->held()) {
                skipped += std::string(c.name) + ": " + holder->why() + "\n";
                holder.reset();
                srv.proc()->kill();
                EXPECT_TRUE(wait_until([&] { return !srv.proc()->poll(); }, 10.0));
                continue;
            }
        }
        ManualClock clock;  // each case's own: the kill's waits move it
        StartGuard guard(srv, [&] { return online; }, {}, 180, clock);
        guard.sleep = [&](double s) { clock.advance(s); };
        guard.restarts = c.restarts;
        guard.check();
        clock.advance(180);
        for (int i = 0; i < c.earlier; ++i) {
            EXPECT_EQ(guard.check(), "not ended");
            if (c.moved_on)
                write_file(server_dir / "logs" / "latest.log", read_file(server_dir / "logs" / "latest.log") +
                                                                   "[12:03:00] Preparing spawn area: 18%\n");
            if (c.gone_between) {
                srv.is_running = false;
                guard.check();
                srv.is_running = true;
            }
            guard.check();
            clock.advance(180);
        }
        int looks = 0;
        guard.stopping = [&] { return c.stop_after >= 0 && looks++ >= c.stop_after; };
        log::Capture cap;
        EXPECT_EQ(guard.check(), c.result);
        EXPECT_EQ(srv.starts, 0);
        EXPECT_EQ(guard.restarts, c.restarts_after);
        EXPECT_FALSE(guard.gave_up);
        EXPECT_NE(srv.status(), "stuck");
        // A killed server held in its end is neither running nor gone: whether its program and folder
        // can still be read at this moment is the kernel's timing. What the program promises is that
        // it keeps its own unreaped process, so that row checks the handle.
        if (c.own_held) {
            EXPECT_TRUE(srv.proc() && srv.proc()->poll());
        } else {
            EXPECT_EQ(srv.running(), c.still_running);
        }
        EXPECT_EQ(cap.messages(log::Level::ERROR), c.errors);
        if (c.result) {
            EXPECT_EQ(guard.since, clock.monotonic());
        }
        holder.reset();  // the killed server's end reaches this program
        if (c.own_held) {
            EXPECT_TRUE(wait_until([&] { return !srv.proc()->poll(); }, 10.0));
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST_F(StartGuardTest, MinutesRoundHalfToEven) {
    GuardedServer srv(cfg);
    StartGuard guard(srv, [&] { return online; }, {}, 150, clock);
    log::Capture cap;
    guard.check();
    clock.advance(150);
    EXPECT_EQ(guard.check(), "restarted");
    EXPECT_TRUE(cap.contains(log::Level::ERROR,
                             "The Minecraft server has been stuck for 2 minutes while starting (at: Preparing spawn "
                             "area: 16%). Velmora ends it and starts it again (attempt 1 of 2)."));
}

TEST_F(StartGuardTest, RepairResults) {
    struct Case {
        const char* name;
        StartGuard::Repair repair;
        std::vector<std::string> warnings;
        std::vector<std::string> errors_after_attempt;
    };
    const std::vector<Case> cases = {
        {"empty text", [](PaperServer&) -> std::optional<std::string> { return std::string(); }, {}, {}},
        {"none", {}, {}, {}},
        {"error", [](PaperServer&) -> std::optional<std::string> { throw std::runtime_error("disk full"); }, {},
         {"Repair failed: disk full"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedServer srv(cfg);
        StartGuard guard(srv, [&] { return online; }, c.repair, 180, clock);
        guard.restarts = 1;  // the next stall is the second one
        guard.check();
        clock.advance(180);
        log::Capture cap;
        EXPECT_EQ(guard.check(), "restarted");
        EXPECT_EQ(srv.starts, 1);
        EXPECT_EQ(cap.messages(log::Level::WARNING), c.warnings);
        auto errors = cap.messages(log::Level::ERROR);
        ASSERT_GE(errors.size(), 1u);
        errors.erase(errors.begin());
        EXPECT_EQ(errors, c.errors_after_attempt);
    }
}

TEST_F(StartGuardTest, NoWatchWhileOnlineOrStopped) {
    GuardedServer srv(cfg);
    StartGuard guard(srv, [&] { return online; }, {}, 180, clock);
    guard.check();
    ASSERT_TRUE(guard.sig);
    clock.advance(170);
    online = true;
    EXPECT_EQ(guard.check(), std::nullopt);
    EXPECT_FALSE(guard.sig);
    EXPECT_EQ(guard.since, clock.monotonic());
    EXPECT_EQ(guard.restarts, 0);
    online = false;
    srv.is_running = false;
    clock.advance(500);
    EXPECT_EQ(guard.check(), std::nullopt);
    EXPECT_EQ(srv.starts, 0);
}

// ---- in real time against the fake java ----------------------------------------------------------

TEST_F(ServerTest, TheGuardRestartsAServerThatHangsWhileStarting) {
    write_file(server_dir / "fake_java_next.json", R"({"hang_at": "Preparing spawn area: 16%"})");
    PaperServer srv(cfg);
    srv.java_search = [] { return server_proc::find_java(nullptr, no_places()); };
    srv.poll_s = 0.1;
    srv.start();
    track(srv.proc());
    const std::string first_pid = read_file(server_dir / "ostrel_server.pid");
    StartGuard guard(srv, [] { return false; }, {}, 1.0);
    guard.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s / 10)); };
    log::Capture cap;
    std::optional<std::string> result;
    ASSERT_TRUE(wait_until(
        [&] {
            result = guard.check();
            if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return result.has_value();
        },
        30.0));
    track(srv.proc());
    EXPECT_EQ(result, "restarted");
    EXPECT_NE(read_file(server_dir / "ostrel_server.pid"), first_pid);
    EXPECT_TRUE(cap.contains(log::Level::ERROR,
                             "The Minecraft server has been stuck for 0 minutes while starting (at: [Server "
                             "thread/INFO]: Preparing spawn area: 16%). Velmora ends it and starts it again (attempt "
                             "1 of 2)."));
    ASSERT_TRUE(wait_until([&] { return server_proc::start_progress(srv).done; }));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(guard.check(), std::nullopt);
    EXPECT_TRUE(srv.stop_and_wait(30.0));
}

// ---- the forced kill -----------------------------------------------------------------------------

class ForceKillTest : public ServerTest {
protected:
    std::shared_ptr<platform::ServerProcess> launch(const std::vector<std::string>& argv, const fs::path& cwd) {
        platform::ServerProcess::Options o;
        o.cwd = cwd;
        o.log_file = root() / "other.log";
        auto p = platform::ServerProcess::start(argv, o);
        track(p);
        return p;
    }
    static pid_t read_pid(const fs::path& file) {
        EXPECT_TRUE(wait_until([&] { return fs::exists(file) && !read_file(file).empty(); }));
        return static_cast<pid_t>(std::stol(read_file(file)));
    }
    std::function<void(double)> quick = [](double s) {
        std::this_thread::sleep_for(std::chrono::duration<double>(s / 10));
    };
};

TEST_F(ForceKillTest, TheOwnProcess) {
    PaperServer srv(cfg);
    srv.java_search = [] { return server_proc::find_java(nullptr, no_places()); };
    srv.start();
    track(srv.proc());
    EXPECT_TRUE(server_proc::force_kill(srv, quick));
    EXPECT_FALSE(srv.proc()->poll());
    EXPECT_FALSE(fs::exists(server_dir / "ostrel_server.pid"));
}

TEST_F(ForceKillTest, ThisFoldersServerOfThePidFileAndItsChild) {
    write_file(server_dir / "fake_java.json", R"({"spawn_child": true})");
    auto p = launch({java.string(), "-jar", "paper.jar", "--nogui"}, server_dir);
    const pid_t child = read_pid(server_dir / "fake_java_child.pid");
    write_file(server_dir / "ostrel_server.pid", std::to_string(p->pid()));
    PaperServer srv(cfg);
    EXPECT_TRUE(server_proc::force_kill(srv, quick));
    EXPECT_FALSE(fs::exists(server_dir / "ostrel_server.pid"));
    EXPECT_TRUE(wait_until([&] { return !p->poll(); }, 10.0));
    EXPECT_TRUE(wait_until([&] { return !platform::pid_running(child); }, 10.0));
}

TEST_F(ForceKillTest, NothingThatIsNotThisFoldersServer) {
    const fs::path other = root() / "other";
    fs::create_directories(other);
    write_file(other / "paper.jar", "x");
    auto elsewhere = launch({java.string(), "-jar", "paper.jar", "--nogui"}, other);
    auto sleeper = launch({"/bin/sleep", "300"}, server_dir);
    for (const auto& p : {elsewhere, sleeper}) {
        write_file(server_dir / "ostrel_server.pid", std::to_string(p->pid()));
        PaperServer srv(cfg);
        EXPECT_TRUE(server_proc::force_kill(srv, quick));
        EXPECT_FALSE(fs::exists(server_dir / "ostrel_server.pid"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(p->poll());
    }
    // No known process at all: done at once, nothing killed and nothing waited for.
    PaperServer srv(cfg);
    int waits = 0;
    const auto result = server_proc::force_kill(srv, [&](double) { ++waits; });
    EXPECT_TRUE(result);
    EXPECT_FALSE(result.ended);
    EXPECT_EQ(waits, 0);
}

TEST_F(ForceKillTest, AServerThatDoesNotLeadItsGroupIsEndedAlone) {
    // The shell leads the group; the fake java started in the background shares it.
    std::string script = "'";
    script += java.string();
    script += "' -jar paper.jar --nogui & echo $! > java.pid; exec sleep 300";
    auto group = launch({"/bin/sh", "-c", script}, server_dir);
    const pid_t fake = read_pid(server_dir / "java.pid");
    ASSERT_TRUE(wait_until([&] { return server_proc::pid_alive(fake); }));
    ASSERT_NE(::getpgid(fake), fake);
    write_file(server_dir / "ostrel_server.pid", std::to_string(fake));
    PaperServer srv(cfg);
    EXPECT_TRUE(server_proc::force_kill(srv, quick));
    EXPECT_FALSE(platform::pid_running(fake));
    EXPECT_TRUE(group->poll());
}

}  // namespace
}  // namespace ostrel::testing
