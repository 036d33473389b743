// The game-server process against the fake java: the probes, PaperServer's start and its
// refusals, the plugin refresh, stopping and killing. Every test has its own ROOT and ports, and
// the fixture's teardown kills what it started.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <atomic>
#include <cstring>
#include <regex>
#include <thread>

#include "ostrel/config/setup_advice.hpp"
#include "ostrel/platform/instance_lock.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/server/ownership.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/text.hpp"
#include "plugin_jar.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using server_proc::PaperServer;
using server_proc::ServerPid;

// A TCP socket bound to address:port, -1 when it cannot be had.
int socket_on(const char* address, int port) {
    if (std::string_view(address) == "127.0.0.1") return ostrel::testing::loopback_socket(port);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::inet_pton(AF_INET, address, &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// A listener on address:port (127.0.0.1 unless told) that accepts and closes, however many probes come (connections
// left unaccepted would fill its backlog, and the port would stop answering).
class ClosingListener {
public:
    explicit ClosingListener(int port, const char* address = "127.0.0.1") {
        fd_ = socket_on(address, port);
        if (fd_ < 0 || ::listen(fd_, 8) != 0) {
            if (fd_ >= 0) ::close(fd_);
            throw std::runtime_error("listen failed");
        }
        acceptor_ = std::thread([fd = fd_] {
            for (;;) {
                const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    ::close(c);
                else if (errno != EINTR && errno != ECONNABORTED)
                    return;  // shut down
            }
        });
    }
    ~ClosingListener() {
        ::shutdown(fd_, SHUT_RDWR);  // wakes the accept
        acceptor_.join();
        ::close(fd_);
    }

private:
    int fd_ = -1;
    std::thread acceptor_;
};

// Sends a listening socket on 127.0.0.1:port over `channel` and closes it here: until the other
// end receives it, no process's descriptor table holds it, yet the port answers.
bool send_listener(int channel, int port) {
    const int fd = ostrel::testing::loopback_socket(port);
    if (fd < 0) return false;
    if (::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = space;
    msg.msg_controllen = sizeof space;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
    const bool sent = ::sendmsg(channel, &msg, 0) == 1;
    ::close(fd);
    return sent;
}

class PaperServerTest : public ServerTest {
protected:
    // A server object whose Java search sees only the own runtime and whose waits are short.
    std::unique_ptr<PaperServer> make_server() {
        auto srv = std::make_unique<PaperServer>(cfg);
        srv->java_search = [] { return server_proc::find_java(nullptr, no_places()); };
        srv->poll_s = 0.1;
        return srv;
    }

    // A server object on `clock` whose waits only move it, each counted in `sleeps`.
    std::unique_ptr<PaperServer> counted_server(ManualClock& clock, int& sleeps) {
        auto srv = std::make_unique<PaperServer>(cfg, clock);
        srv->java_search = [] { return server_proc::find_java(nullptr, no_places()); };
        srv->sleep = [&clock, &sleeps](double s) {
            ++sleeps;
            clock.advance(s);
        };
        return srv;
    }

    std::string start(PaperServer& srv) {
        std::string text = srv.start();
        track(srv.proc());
        return text;
    }

    // Waits until the fake has opened RCON (its start is done).
    bool up() {
        return wait_until([&] { return server_proc::port_open(rcon_port); });
    }

    std::string latest_log() const {
        std::error_code ec;
        return fs::exists(server_dir / "logs" / "latest.log", ec) ? read_file(server_dir / "logs" / "latest.log") : "";
    }

    // Starts the fake java directly in `folder`, as a server started elsewhere.
    std::shared_ptr<platform::ServerProcess> launch_in(const fs::path& folder) {
        platform::ServerProcess::Options o;
        o.cwd = folder;
        o.log_file = root() / "elsewhere.log";
        auto p = platform::ServerProcess::start({java.string(), "-jar", "paper.jar", "--nogui"}, o);
        track(p);
        return p;
    }
};

// A server whose process ends during its start is reported once, with its exit status and the last
// line it wrote, until the next start. An end this program asks for, or one after the game
// answered, is no failed start; an end after the game answered that this program did not ask for
// is an unexpected end, also kept until the next start.
TEST_F(PaperServerTest, AnEndDuringTheStartIsReportedUntilTheNextStart) {
    log::Capture cap;
    auto warnings = [&] {
        std::vector<std::string> out;
        for (const auto& r : cap.records())
            if (r.level == log::Level::WARNING && r.name == "server") out.push_back(r.message());
        return out;
    };
    auto srv = make_server();
    write_file(server_dir / "fake_java_next.json", R"({"exit_while_starting": true})");
    start(*srv);
    ASSERT_TRUE(wait_until([&] { return !srv->running(); }));
    const std::string line = srv->start_failure();
    EXPECT_TRUE(line.ends_with("]: Preparing spawn area: 0%")) << line;
    EXPECT_EQ(srv->start_failure(), line);
    EXPECT_EQ(warnings(), std::vector<std::string>{"The Minecraft server stopped during its start (exit status 1): " + line});

    struct Case {
        const char* name;
        std::function<void(PaperServer&)> end;
        const char* ended;  // what unexpected_end() says afterwards
    };
    const auto answered_then_killed_outside = [](PaperServer& s) {
        s.reached();
        ::kill(-s.proc()->pid(), SIGKILL);
        EXPECT_TRUE(wait_until([&] { return !s.running(); }));
    };
    const std::vector<Case> cases = {
        {"asked to stop", [](PaperServer& s) { EXPECT_TRUE(s.stop_and_wait(30.0)); }, ""},
        {"ended after the game answered", answered_then_killed_outside, "exit status 137"},
        {"killed", [](PaperServer& s) { EXPECT_TRUE(server_proc::force_kill(s).ended); }, ""},
        {"asked to stop after the game answered",
         [](PaperServer& s) {
             s.reached();
             EXPECT_TRUE(s.stop_and_wait(30.0));
         },
         ""},
        {"told it ends, then ended",
         [](PaperServer& s) {
             s.reached();
             s.expect_end();
             ::kill(-s.proc()->pid(), SIGKILL);
             EXPECT_TRUE(wait_until([&] { return !s.running(); }));
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(*srv);
        EXPECT_EQ(srv->start_failure(), "");  // the next start forgets the last one's
        EXPECT_EQ(srv->unexpected_end(), "");
        ASSERT_TRUE(up());
        c.end(*srv);
        EXPECT_FALSE(srv->running());
        EXPECT_EQ(srv->start_failure(), "");
        EXPECT_EQ(srv->unexpected_end(), c.ended);
    }
    // The failed start, then the one unexpected end, each said once.
    ASSERT_EQ(warnings().size(), 2u) << ::testing::PrintToString(warnings());
    EXPECT_EQ(warnings()[1],
              "The Minecraft server was killed (exit status 137); logs/server_server.log may say why");
}

// A start that ends at once, before any line of a Paper server's start (a jar that passes the jar
// check and is no server), is told in words naming the jar with its first line; a start that ends
// while loading is a server's failure and keeps its raw last line only. The next start forgets both.
TEST_F(PaperServerTest, AnEndAtOnceBeforeAnyServerLineIsToldInWords) {
    struct Case {
        const char* name;
        const char* control;  // the stand-in java's fake_java_next.json
        std::string at_once;  // what ended_at_once() says
    };
    const std::vector<Case> cases = {
        {"an installer", R"({"installer": true})",
         "server/paper.jar ended at once and may not be a Paper server (it wrote \u201cThis is a mod loader "
         "installer. Run it with --help to see its options.\u201d). Put a Paper server's jar there."},
        {"a server that fails while loading", R"({"exit_while_starting": true})", ""},
    };
    server_jar(server_dir / "paper.jar");
    auto srv = make_server();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(server_dir / "fake_java_next.json", c.control);
        start(*srv);
        ASSERT_TRUE(wait_until([&] { return !srv->running(); }));
        EXPECT_EQ(srv->ended_at_once(), c.at_once);
        EXPECT_FALSE(srv->start_failure().empty());  // the failed start is known all the same
    }
    start(*srv);
    EXPECT_EQ(srv->ended_at_once(), "");
    ASSERT_TRUE(up());
}

TEST_F(PaperServerTest, PortOpen) {
    const int port = free_port();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(server_proc::port_open(port));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 0.25);
    ClosingListener l(port);
    EXPECT_TRUE(server_proc::port_open(port));
    EXPECT_FALSE(server_proc::port_open(port, "localhost"));  // no name look-up
}

TEST_F(PaperServerTest, PidProbes) {
    // An ended child.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    int status = 0;
    ::waitpid(ended, &status, 0);
    // A live program that is not Java.
    platform::ServerProcess::Options o;
    o.cwd = server_dir;
    o.log_file = root() / "sleep.log";
    auto sleeper = platform::ServerProcess::start({"/bin/sleep", "30"}, o);
    track(sleeper);
    // The fake java in this folder and in another one.
    auto here = launch_in(server_dir);
    const fs::path other = root() / "other";
    fs::create_directories(other);
    write_file(other / "paper.jar", "x");
    auto there = launch_in(other);
    fs::create_directory_symlink(server_dir, root() / "link");

    struct Case {
        const char* name;
        long pid;
        fs::path dir;
        bool alive;
        ServerPid is_server;
    };
    const std::vector<Case> cases = {
        {"zero", 0, server_dir, false, ServerPid::NO},
        {"negative", -5, server_dir, false, ServerPid::NO},
        {"ended", ended, server_dir, false, ServerPid::NO},
        {"not java", sleeper->pid(), server_dir, false, ServerPid::NO},
        {"this folder", here->pid(), server_dir, true, ServerPid::YES},
        {"another folder", there->pid(), server_dir, true, ServerPid::NO},
        {"through a link", here->pid(), root() / "link", true, ServerPid::YES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server_proc::pid_alive(c.pid), c.alive);
        EXPECT_EQ(server_proc::pid_is_server(c.pid, c.dir), c.is_server);
    }
}

// The pid record is written after the launch: a record that cannot be written leaves a running
// server, which the start reports as started, with one ERROR saying what is missing. The temporary
// file of a record write that a kill cut goes when the server is stopped.
TEST_F(PaperServerTest, AStartWhosePidRecordCannotBeWrittenStillStartsAndSaysSo) {
    auto srv = make_server();
    write_file(server_dir / "eula.txt", "eula=true\n");
    const fs::path tmp = server_dir / "ostrel_server.tmp";
    write_file(tmp / "in the way.txt", "a folder where the record's temporary file goes");
    log::Capture capture;
    const std::string text = start(*srv);
    ASSERT_TRUE(srv->proc());
    EXPECT_EQ(text, "Starting the Minecraft server (server/, pid " + std::to_string(srv->proc()->pid()) +
                        "); this takes 15-60 s");
    ASSERT_TRUE(up());
    EXPECT_TRUE(srv->running());
    EXPECT_FALSE(fs::exists(server_dir / "ostrel_server.pid"));
    std::string error;
    for (const auto& r : capture.records())
        if (r.level == log::Level::ERROR) error += r.message();
    EXPECT_NE(error.find("The Minecraft server was started (pid " + std::to_string(srv->proc()->pid()) +
                         "), but its record " + (server_dir / "ostrel_server.pid").string() + " could not be written ("),
              std::string::npos)
        << error;
    fs::remove_all(tmp);
    write_file(tmp, "123");  // the record's write, cut by a kill
    EXPECT_TRUE(srv->stop_and_wait(30.0));
    EXPECT_FALSE(fs::exists(tmp));
}

// The folder whose fsync fails in the test below; every other fsync is the system's.
fs::path g_unsyncable_folder;
int fsync_failing_in_folder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::error_code ec;
        if (fs::equivalent(fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec), g_unsyncable_folder, ec)) {
            errno = EIO;
            return -1;
        }
    }
    return ::fsync(fd);
}

// Only the flush of the folder after the record's rename failing leaves the record whole in place,
// and the words say so: it stands, and the next start knows the server by it.
TEST_F(PaperServerTest, APidRecordWhoseFolderCannotBeSyncedIsCalledWrittenNotLost) {
    auto srv = make_server();
    write_file(server_dir / "eula.txt", "eula=true\n");
    g_unsyncable_folder = server_dir;
    detail::fsync_hook = fsync_failing_in_folder;
    log::Capture capture;
    const std::string text = start(*srv);
    detail::fsync_hook = nullptr;
    ASSERT_TRUE(srv->proc());
    const long pid = srv->proc()->pid();
    EXPECT_EQ(text, "Starting the Minecraft server (server/, pid " + std::to_string(pid) + "); this takes 15-60 s");
    EXPECT_EQ(ownership::read_pid_file(server_dir / "ostrel_server.pid"), ownership::record_of(pid));
    std::string error;
    for (const auto& r : capture.records())
        if (r.level == log::Level::ERROR) error += r.message();
    EXPECT_EQ(error.find("could not be written"), std::string::npos) << error;
    EXPECT_NE(error.find("The Minecraft server was started (pid " + std::to_string(pid) + ") and its record " +
                         (server_dir / "ostrel_server.pid").string() +
                         " was written whole, but the folder could not be synced ("),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("the record stands and a later start of Velmora knows that server as its own"),
              std::string::npos)
        << error;
    ASSERT_TRUE(up());
    EXPECT_TRUE(srv->stop_and_wait(30.0));
}

TEST_F(PaperServerTest, StartLaunchesOneServer) {
    auto srv = make_server();
    EXPECT_FALSE(srv->running());
    write_file(server_dir / "world" / "datapacks" / "velmora_bright_end" / "pack.mcmeta", "{}");
    // A refused start first: its words are kept until a start launches.
    write_file(server_dir / "eula.txt", "eula=false\n");
    const std::string refused = srv->start();
    EXPECT_EQ(srv->start_refusal(), refused);
    EXPECT_FALSE(refused.empty());
    write_file(server_dir / "eula.txt", "eula=true\n");
    const std::string text = start(*srv);
    EXPECT_EQ(srv->start_refusal(), "");
    EXPECT_FALSE(fs::exists(server_dir / "world" / "datapacks" / "velmora_bright_end"));
    ASSERT_TRUE(srv->proc());
    const std::string pid = std::to_string(srv->proc()->pid());
    EXPECT_EQ(text, "Starting the Minecraft server (server/, pid " + pid + "); this takes 15-60 s");
    EXPECT_EQ(srv->status(), "starting");
    // The number first, and what tells that process from a later one given its number.
    EXPECT_EQ(split_lines(read_file(server_dir / "ostrel_server.pid")).front(), pid);
    EXPECT_EQ(ownership::read_pid_file(server_dir / "ostrel_server.pid"), ownership::record_of(srv->proc()->pid()));
    EXPECT_TRUE(srv->running());
    EXPECT_TRUE(srv->ours_running());
    ASSERT_TRUE(up());
    EXPECT_EQ(split_lines(read_file(server_dir / "fake_java_args.txt")),
              (std::vector<std::string>{java.string(), "-Xms2G", "-Xmx4G", "-XX:+UseG1GC", "-jar", "paper.jar",
                                        "--nogui"}));
    EXPECT_TRUE(fs::exists(server_dir / "world_nether" / "level.dat"));

    // A second start launches nothing.
    EXPECT_EQ(srv->start(), "Minecraft server is already running; not starting a second one");
    EXPECT_EQ(srv->status(), "already running");
    EXPECT_EQ(std::to_string(srv->proc()->pid()), pid);

    // Stop, then a second run appends to the same console log.
    EXPECT_TRUE(srv->stop_and_wait(30.0));
    EXPECT_FALSE(fs::exists(server_dir / "ostrel_server.pid"));
    EXPECT_NE(latest_log().find("Stopping server"), std::string::npos);
    start(*srv);
    ASSERT_TRUE(up());
    EXPECT_EQ(latest_log().find("Stopping server"), std::string::npos);  // a fresh latest.log
    const std::string console = read_file(root() / "logs" / "server_server.log");
    std::size_t starts = 0;
    for (auto at = console.find("Starting minecraft server"); at != std::string::npos;
         at = console.find("Starting minecraft server", at + 1))
        ++starts;
    EXPECT_EQ(starts, 2u);
    EXPECT_TRUE(srv->stop_and_wait(30.0));
}

TEST_F(PaperServerTest, TwoStartsAtOnceLaunchOneProcess) {
    auto srv = make_server();
    std::string a, b;
    std::thread t1([&] { a = srv->start(); });
    std::thread t2([&] { b = srv->start(); });
    t1.join();
    t2.join();
    track(srv->proc());
    const std::string already = "Minecraft server is already running; not starting a second one";
    EXPECT_TRUE((a == already) != (b == already)) << a << " / " << b;
    EXPECT_EQ(srv->stop_and_wait(30.0), true);
}

TEST_F(PaperServerTest, RefusalsLaunchNothing) {
    write_file(server_dir / "ostrel_server.pid", "999999");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string text;
        bool empty_places;
        setup_advice::Front front = setup_advice::Front::window;
    };
    const auto no_jar = [&] { fs::remove(server_dir / "paper.jar"); };
    const auto eula_false = [&] { write_file(server_dir / "eula.txt", "eula=false\n"); };
    const auto no_java = [&] { fs::remove(java); };
    const std::string jar_missing = (server_dir / "paper.jar").string() + " is missing: ";
    using setup_advice::Front;
    const std::vector<Case> cases = {
        {"no paper.jar", no_jar, jar_missing + "open the setup guide (Account & updates) and run the Server step",
         false},
        {"eula false", eula_false, "Minecraft EULA not accepted yet: open the setup guide (Account & updates)",
         false},
        {"eula in capitals", [&] { write_file(server_dir / "eula.txt", "eula=TRUE\n"); },
         "Minecraft EULA not accepted yet: open the setup guide (Account & updates)", false},
        {"no java", no_java,
         "Java 21 not found: open the setup guide (Account & updates) and click Install what Velmora needs", true},
        // The Tk window has no setup guide: it is told what to do from there.
        {"no paper.jar, Tk", no_jar, jar_missing + "start OSTREL once: its setup guide installs the server",
         false, Front::tk},
        {"eula false, Tk", eula_false,
         "Minecraft EULA not accepted yet: read https://aka.ms/MinecraftEULA, then set eula=true in " +
             (server_dir / "eula.txt").string(),
         false, Front::tk},
        {"no java, Tk", no_java,
         "Java 21 not found: install a 64-bit Java 21 or newer (ostrel-cli java-check lists where it looked)",
         true, Front::tk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup_advice::set_front(c.front);
        write_file(server_dir / "paper.jar", "x");
        write_file(server_dir / "eula.txt", "eula=true\n");
        c.arrange();
        auto srv = make_server();
        EXPECT_EQ(srv->start(), c.text);
        EXPECT_EQ(srv->status(), "missing");
        // Kept for the windows' server row, which says why nothing runs.
        EXPECT_EQ(srv->start_refusal(), c.text);
        EXPECT_FALSE(srv->proc());
        EXPECT_EQ(read_file(server_dir / "ostrel_server.pid"), "999999");
    }
    setup_advice::set_front(setup_advice::Front::window);
}

TEST_F(PaperServerTest, SomethingElseOnTheGamePort) {
    plugin_jar(root() / "plugin" / "Felnor.jar", "1.19.2");
    const fs::path copy = plugin_jar(server_dir / "plugins" / "Felnor.jar", "1.18.0");
    const std::string before = read_file(copy);
    ClosingListener l(game_port);
    auto srv = make_server();
    log::Capture cap;
    EXPECT_FALSE(srv->running());
    EXPECT_FALSE(srv->ours_running());
    // Another program's server does not run from this folder: the folder's plugin is brought up to
    // date as in a stopped folder, and the start says which port is taken instead of launching.
    const std::string text = srv->start();
    EXPECT_EQ(text.rfind("Port " + std::to_string(game_port) + " is taken by ", 0), 0u) << text;
    EXPECT_EQ(srv->status(), "taken");
    EXPECT_FALSE(srv->proc());
    EXPECT_EQ(server_proc::plugin_version(copy), (server_proc::Version{1, 19, 2}));
    EXPECT_EQ(cap.messages(log::Level::WARNING), std::vector<std::string>{text});
}

TEST_F(PaperServerTest, PluginRefreshRestartsTheOwnOldServer) {
    auto old = make_server();
    start(*old);
    ASSERT_TRUE(up());
    const auto old_pid = old->proc()->pid();
    plugin_jar(root() / "plugin" / "Felnor.jar", "1.19.2");
    plugin_jar(server_dir / "plugins" / "Felnor.jar", "1.18.0");

    // A new object (a new window of the program) finds the old server through the pid file.
    auto srv = make_server();
    log::Capture cap;
    const std::string text = start(*srv);
    EXPECT_TRUE(
        cap.contains(log::Level::INFO,
                     "The server in server/ is still running from before the update (Felnor 1.18.0 -> "
                     "1.19.2): restarting it once so it uses the new version (it saves the world first)"));
    EXPECT_TRUE(cap.contains(log::Level::INFO, "Updated in server/: Felnor 1.18.0 -> 1.19.2"));
    EXPECT_EQ(server_proc::plugin_version(server_dir / "plugins" / "Felnor.jar"), (server_proc::Version{1, 19, 2}));
    ASSERT_TRUE(srv->proc()) << text;
    EXPECT_NE(srv->proc()->pid(), old_pid);
    EXPECT_EQ(srv->status(), "starting");
    ASSERT_TRUE(up());
    EXPECT_TRUE(srv->stop_and_wait(30.0));
}

TEST_F(PaperServerTest, PluginRefreshWhenTheOldServerWillNotStop) {
    write_file(server_dir / "fake_java.json", R"({"ignore_stop": true})");
    auto old = make_server();
    start(*old);
    ASSERT_TRUE(up());
    plugin_jar(root() / "plugin" / "Felnor.jar", "1.19.2");
    plugin_jar(server_dir / "plugins" / "Felnor.jar", "1.18.0");

    auto srv = make_server();
    srv->refresh_stop_s = 1.0;
    log::Capture cap;
    EXPECT_EQ(srv->start(), "Minecraft server is already running; not starting a second one");
    EXPECT_TRUE(cap.contains(
        log::Level::WARNING,
        "The server in server/ did not stop within 2.5 minutes; the new plugin is used after its "
        "next restart"));
    EXPECT_EQ(server_proc::plugin_version(server_dir / "plugins" / "update" / "Felnor.jar"),
              (server_proc::Version{1, 19, 2}));
    EXPECT_EQ(server_proc::plugin_version(server_dir / "plugins" / "Felnor.jar"), (server_proc::Version{1, 18, 0}));

    // plugins/update cannot take the copy (a folder in the jar's place): no restart brings it, and
    // the warning says what does.
    fs::remove(server_dir / "plugins" / "update" / "Felnor.jar");
    fs::create_directories(server_dir / "plugins" / "update" / "Felnor.jar");
    auto again = make_server();
    again->refresh_stop_s = 1.0;
    log::Capture cap2;
    again->start();
    EXPECT_TRUE(
        cap2.contains(log::Level::WARNING,
                      "The server in server/ did not stop within 2.5 minutes, and the new plugin could "
                      "not be copied into " +
                          (server_dir / "plugins" / "update").string() +
                          ": stop the server, then start it from Velmora, which puts the plugin in place"))
        << ::testing::PrintToString(cap2.messages(log::Level::WARNING));
}

TEST_F(PaperServerTest, StopOverRconOfAServerStartedElsewhere) {
    auto first = make_server();
    start(*first);
    ASSERT_TRUE(up());

    auto srv = make_server();  // no console pipe of that server here
    log::Capture cap;
    EXPECT_TRUE(srv->stop_and_wait(30.0));
    EXPECT_EQ(cap.messages(log::Level::INFO),
              std::vector<std::string>{"Asked the server in server" +
                                       std::string(1, char(fs::path::preferred_separator)) +
                                       " to stop (it saves the world first)"});
    EXPECT_FALSE(fs::exists(server_dir / "ostrel_server.pid"));
    // Gone already: true at once.
    write_file(server_dir / "ostrel_server.pid", "0");
    EXPECT_TRUE(srv->stop_and_wait(30.0));
    EXPECT_FALSE(fs::exists(server_dir / "ostrel_server.pid"));
}

// A server in the moment it ends: its first thread has ended (its program and folder can no longer
// be read) while its last thread still runs. The pid file names it, yet it is no stale file and none
// is said. A forked process whose main thread leaves first stands in for it.
TEST_F(PaperServerTest, AServerInTheMomentItEndsIsNoStaleFile) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        pthread_t last;
        ::pthread_create(&last, nullptr, [](void*) -> void* { for (;;) ::pause(); }, nullptr);
        ::syscall(SYS_exit, 0);  // this thread alone, unlike _exit; pthread_exit would unwind into the test
        ::_exit(1);
    }
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_until([&] { return platform::pid_ending(pid) && !platform::pid_program(pid); }, 10.0));
    EXPECT_TRUE(platform::pid_running(pid));
    write_file(server_dir / "ostrel_server.pid", std::to_string(pid));
    auto srv = make_server();
    log::Capture cap;
    EXPECT_FALSE(srv->whose());
    EXPECT_TRUE(cap.messages(log::Level::INFO).empty()) << cap.messages(log::Level::INFO).front();

    // Its port still answers while no process shows the listening descriptor (an ending server
    // has given its descriptors up before the kernel closes the socket): here the socket is in
    // flight over a local socket pair, held by no descriptor table. It is still the folder's
    // server letting go, to be waited for, not another program's.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_TRUE(send_listener(pair[0], game_port));
    ASSERT_TRUE(server_proc::port_open(game_port));
    EXPECT_EQ(ownership::listener_of(game_port), 0);
    const auto v = srv->whose();
    EXPECT_EQ(ownership::word(v.whose), "ours");
    EXPECT_EQ(v.pid, pid);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Once it is gone, what answers is another program's.
    EXPECT_EQ(ownership::word(srv->whose().whose), "other");
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_FALSE(platform::pid_ending(::getpid()));  // a running process is not ending
}

TEST_F(PaperServerTest, StopWithAWrongPasswordAndWithNoTime) {
    // The folder's own server (its pid file names it), whose RCON takes another password.
    write_file(server_dir / "fake_java_next.json", R"({"never_open_rcon": true})");
    const auto held = launch_in(server_dir);
    ASSERT_TRUE(wait_until([&] { return server_proc::port_open(game_port); }));
    write_file(server_dir / "ostrel_server.pid", std::to_string(held->pid()));
    MockPaperServer other;
    other.start_on(rcon_port, "another password");
    auto srv = make_server();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(srv->stop_and_wait(1.0));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1.0);
    EXPECT_GE(other.failed_logins(), 2);
    EXPECT_EQ(other.count("stop"), 0u);
    other.stop();
    held->kill();
    ASSERT_TRUE(wait_until([&] { return !held->poll(); }));

    // With no time the stop is asked for and not waited for, and nothing is forced: the server
    // keeps running (it ignores the stop here, or it could end on its own before the look).
    write_file(server_dir / "fake_java_next.json", R"({"ignore_stop": true})");
    auto own = make_server();
    start(*own);
    ASSERT_TRUE(own->proc());
    EXPECT_FALSE(own->stop_and_wait(0.0));
    EXPECT_TRUE(own->running());
    own->kill();
    EXPECT_FALSE(fs::exists(server_dir / "ostrel_server.pid"));
    EXPECT_TRUE(wait_until([&] { return !own->proc()->poll(); }));
}

// Only the folder's own server is stopped, waited for or ended. Another program's server that
// answers on the ports the folder would use (another mode's server on the default port) is no
// concern of a folder without server.properties; where the folder's file names those ports (or
// names none: the defaults) it is another program's, said once, and left running at once by the
// stop.
TEST_F(PaperServerTest, AServerThatOnlyAnswersOnThePortsIsNeitherWaitedForNorEnded) {
    const std::string taken = "Port " + std::to_string(game_port) + " is taken by ";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool other;
    };
    const std::vector<Case> cases = {
        {"no server.properties", [&] { fs::remove(server_dir / "server.properties"); }, false},
        {"server.properties without port lines",
         [&] { write_file(server_dir / "server.properties", "enable-rcon=false\n"); }, true},
        {"server.properties naming the port", [&] { write_properties(); }, true},
    };
    const ClosingListener other(game_port);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        ManualClock clock;
        int sleeps = 0;
        const auto sleep = [&](double s) {
            ++sleeps;
            clock.advance(s);
        };
        PaperServer srv(cfg, clock);
        srv.sleep = sleep;
        srv.default_game_port = game_port;  // the listener holds the folder's default game port
        srv.default_rcon_port = rcon_port;
        log::Capture cap;
        // A probe can miss its 0.3 s on a loaded machine: where the listener counts, it is waited for.
        if (c.other)
            EXPECT_TRUE(wait_until([&] { return srv.whose().whose == ownership::Whose::OTHER; }));
        else
            EXPECT_EQ(srv.whose().whose, ownership::Whose::NONE);
        EXPECT_FALSE(srv.running());
        EXPECT_FALSE(srv.ours_running());
        // Every stop returns at once (no sleep).
        EXPECT_TRUE(srv.stop_and_wait(150.0));
        EXPECT_EQ(sleeps, 0);
        const auto kill = server_proc::force_kill(srv, sleep, clock);
        EXPECT_TRUE(kill.gone);
        EXPECT_FALSE(kill.ended);
        // Said once, where the ports count.
        const auto warnings = cap.messages(log::Level::WARNING);
        ASSERT_EQ(warnings.size(), c.other ? 1u : 0u);
        if (c.other) {
            EXPECT_EQ(warnings[0].rfind(taken, 0), 0u) << warnings[0];
        }
    }
}

// Whose server runs for the folder, and what each call does with the answer. A pid file naming a
// live process whose program cannot be read (a kernel thread here; a root process after a reboot
// for a normal user) is stale: the start launches. A listener on the folder's RCON port that
// refuses the folder's password is another program's server: the start says which port is taken,
// the stop returns at once and sends it nothing, and nothing is reported stopped.
TEST_F(PaperServerTest, OnlyTheFoldersOwnServerCounts) {
    const bool kernel_thread = platform::pid_running(2) && !platform::pid_program(2);
    MockPaperServer other;
    struct Case {
        const char* name;
        std::function<bool()> arrange;  // false: the row cannot be had here
        ownership::Whose whose;
        const char* status;
        bool launches;
    };
    const std::vector<Case> cases = {
        {"stale pid naming a process whose program cannot be read",
         [&] {
             if (!kernel_thread) return false;
             write_file(server_dir / "ostrel_server.pid", "2");
             return true;
         },
         ownership::Whose::NONE, "starting", true},
        {"a listener on the RCON port that refuses the password",
         [&] {
             other.as_other_program().start_on(rcon_port, "another password");
             return true;
         },
         ownership::Whose::OTHER, "taken", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.arrange()) {
            std::cout << "[  SKIPPED ] row \"" << c.name << "\": pid 2 is no kernel thread here\n";
            continue;
        }
        ManualClock clock;
        int sleeps = 0;
        const auto counted = counted_server(clock, sleeps);
        PaperServer& srv = *counted;
        log::Capture cap;
        const ownership::Verdict v = srv.whose();
        EXPECT_EQ(v.whose, c.whose);
        EXPECT_FALSE(srv.running());
        const std::string text = srv.start();
        track(srv.proc());
        EXPECT_EQ(srv.status(), c.status) << text;
        EXPECT_EQ(static_cast<bool>(srv.proc()), c.launches);
        if (c.whose == ownership::Whose::OTHER) {
            EXPECT_EQ(v.port, rcon_port);
            EXPECT_NE(text.find("Port " + std::to_string(rcon_port) + " is taken by "), std::string::npos) << text;
            // Said once, however often it is looked at.
            srv.whose();
            EXPECT_EQ(cap.messages(log::Level::WARNING), std::vector<std::string>{text});
            // The stop returns at once and sends nothing; nothing is said to have stopped.
            EXPECT_TRUE(srv.stop_and_wait(150.0));
            EXPECT_EQ(sleeps, 0);
            EXPECT_EQ(other.count("stop"), 0u);
            EXPECT_EQ(other.logins(), 0);
            EXPECT_TRUE(cap.messages(log::Level::INFO).empty()) << cap.messages(log::Level::INFO).front();
            const auto kill = server_proc::force_kill(srv, srv.sleep, clock);
            EXPECT_FALSE(kill.ended);
            other.stop();
        } else {
            // The stale file is noted once, however often it was looked at.
            const auto infos = cap.messages(log::Level::INFO);
            EXPECT_EQ(std::count_if(infos.begin(), infos.end(),
                                    [](const std::string& m) { return m.find("a stale file, ignored") != std::string::npos; }),
                      1);
            ASSERT_TRUE(up());
            EXPECT_TRUE(srv.running());
            // The stop's waits move the manual clock: looked at again until the server is gone.
            EXPECT_TRUE(wait_until([&] { return srv.stop_and_wait(1.0); }));
            EXPECT_TRUE(wait_until([&] { return !srv.proc()->poll(); }));
        }
    }
}

// A pid number is no identity. The folder's pid file names a number that now belongs to a process
// that is not the folder's server, and that process holds the folder's RCON port: this test program
// (no Java), or another folder's Java server. Whatever the file holds (the number alone, as an older
// version wrote it; a record of another process under the number; a record of that very process)
// and whichever password the listener takes, it is another program's server: the start refuses,
// the stop returns at once and sends it nothing, nothing is ended.
TEST_F(PaperServerTest, AReusedPidNumberIsNoIdentity) {
    const fs::path elsewhere = root() / "elsewhere";
    fs::create_directories(elsewhere);
    write_file(elsewhere / "paper.jar", "not really a jar");
    struct Holder {
        const char* name;
        bool java;  // another folder's fake java, else this program
    };
    struct File {
        const char* name;
        std::function<std::string(long pid)> text;
    };
    const Holder holders[] = {{"this program", false}, {"another folder's Java server", true}};
    const File files[] = {
        {"the number alone", [](long pid) { return std::to_string(pid); }},
        {"a record of another process under the number",
         [](long pid) {
             const auto lines = split_lines(ownership::record_of(pid).text());
             const unsigned long long start = std::stoull(lines.at(1).substr(6));
             return std::to_string(pid) + "\nstart " + std::to_string(start + 1) + "\n" + lines.at(2) + "\n";
         }},
        {"a record of that very process", [](long pid) { return ownership::record_of(pid).text(); }},
    };
    for (const bool same_password : {true, false}) {
        for (const auto& h : holders) {
            for (const auto& f : files) {
                SCOPED_TRACE(std::string(h.name) + ", " + f.name + (same_password ? ", same password" : ", another password"));
                const std::string pw = same_password ? password : "another password";
                MockPaperServer other;
                std::shared_ptr<platform::ServerProcess> held;
                long pid = ::getpid();
                if (h.java) {
                    write_file(elsewhere / "server.properties",
                               "server-port=" + std::to_string(game_port) + "\nenable-rcon=true\nrcon.port=" +
                                   std::to_string(rcon_port) + "\nrcon.password=" + pw + "\n");
                    held = launch_in(elsewhere);
                    ASSERT_TRUE(up());
                    pid = held->pid();
                } else {
                    other.as_other_program().start_on(rcon_port, pw);
                }
                write_file(server_dir / "ostrel_server.pid", f.text(pid));
                ManualClock clock;
                int sleeps = 0;
                const auto counted = counted_server(clock, sleeps);
                PaperServer& srv = *counted;
                log::Capture cap;
                const ownership::Verdict v = srv.whose();
                EXPECT_EQ(ownership::word(v.whose), "other");
                EXPECT_EQ(v.pid, pid);
                EXPECT_FALSE(srv.running());
                const std::string text = srv.start();
                track(srv.proc());
                EXPECT_EQ(srv.status(), "taken") << text;
                EXPECT_FALSE(srv.proc());
                EXPECT_TRUE(srv.stop_and_wait(150.0));
                EXPECT_EQ(sleeps, 0);
                EXPECT_FALSE(server_proc::force_kill(srv, srv.sleep, clock).ended);
                if (h.java) {
                    EXPECT_TRUE(held->poll()) << "another folder's server was stopped";
                    held->kill();
                    ASSERT_TRUE(wait_until([&] { return !held->poll() && !server_proc::port_open(rcon_port); }));
                } else {
                    EXPECT_EQ(other.logins() + other.failed_logins(), 0);
                    EXPECT_EQ(other.count("stop"), 0u);
                    other.stop();
                }
            }
        }
    }
}

// The folder's own server listens on 127.0.0.1; another program listens on the same ports on
// another local address (127.0.0.2 here, a LAN address elsewhere), bound after it. A connection to
// 127.0.0.1 reaches the folder's server, so that is whose the ports are.
TEST_F(PaperServerTest, AListenerOnAnotherLocalAddressIsNotTheFolders) {
    auto own = make_server();
    start(*own);
    ASSERT_TRUE(up());
    const ClosingListener beside_game(game_port, "127.0.0.2");
    const ClosingListener beside_rcon(rcon_port, "127.0.0.2");
    EXPECT_EQ(ownership::listener_of(game_port), own->proc()->pid());
    EXPECT_EQ(ownership::listener_of(rcon_port), own->proc()->pid());
    // Another window of the program, without the pid file: only the listeners tell.
    fs::remove(server_dir / "ostrel_server.pid");
    auto srv = make_server();
    const ownership::Verdict v = srv->whose();
    EXPECT_EQ(ownership::word(v.whose), "ours");
    EXPECT_EQ(v.pid, own->proc()->pid());
    EXPECT_EQ(srv->start(), "Minecraft server is already running; not starting a second one");
    EXPECT_TRUE(own->stop_and_wait(30.0));
}

// A server loading in the folder before it opens a port is the folder's, and the kept verdict finds
// it without walking every process: one started there since the last look, and one that a process
// already running before it exec'd there (found by the threads it starts).
TEST_F(PaperServerTest, AServerLoadingInTheFolderIsFoundAmongTheNewProcesses) {
    write_properties();  // its ports are its own, and not looked at here: only processes count
    for (const bool exec_in_place : {false, true}) {
        SCOPED_TRACE(exec_in_place ? "exec'd by a process that ran before" : "started there");
        int go[2];
        ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
        const std::string program = java.string();
        const std::string dir = server_dir.string();
        pid_t waiting = 0;
        if (exec_in_place) {
            waiting = ::fork();
            if (waiting == 0) {
                char byte;
                if (::read(go[0], &byte, 1) != 1 || ::chdir(dir.c_str()) != 0) ::_exit(1);
                const char* argv[] = {program.c_str(), "-jar", "paper.jar", "--nogui", nullptr};
                ::execv(program.c_str(), const_cast<char* const*>(argv));
                ::_exit(1);
            }
        }
        ownership::Keeper keeper([&] { return ownership::Probe{server_dir, 0, {}, {}}; });
        EXPECT_EQ(keeper.fresh().whose, ownership::Whose::NONE);
        long pid = 0;
        if (exec_in_place) {
            ASSERT_EQ(::write(go[1], "x", 1), 1);
            pid = waiting;
        } else {
            pid = launch_in(server_dir)->pid();
        }
        EXPECT_TRUE(wait_until([&] { return keeper.fresh().pid == pid; }));
        EXPECT_TRUE(wait_until([&] { return keeper.kept().pid == pid; }));
        EXPECT_EQ(keeper.kept().whose, ownership::Whose::OURS);
        if (waiting > 0) {
            ::kill(waiting, SIGKILL);
            ::waitpid(waiting, nullptr, 0);
        }
        kill_servers();
        ::close(go[0]);
        ::close(go[1]);
    }
}

TEST_F(PaperServerTest, KillEndsOnlyTheOwnProcess) {
    auto first = make_server();
    start(*first);
    ASSERT_TRUE(up());
    auto srv = make_server();
    srv->kill();
    EXPECT_FALSE(fs::exists(server_dir / "ostrel_server.pid"));
    EXPECT_TRUE(first->proc()->poll());
    EXPECT_TRUE(srv->running());  // through its ports

    first->kill();
    EXPECT_TRUE(wait_until([&] { return !first->proc()->poll(); }));
    EXPECT_TRUE(wait_until([&] { return !srv->running(); }));
}

// An unreadable server.properties (a folder in its place) breaks neither the state poll nor the
// close: the settings read as none, with one warning naming the file, the own server still counts as
// running by its process, and the stop goes through its console.
TEST_F(PaperServerTest, AnUnreadablePropertiesFileLeavesThePollAndTheStopWorking) {
    auto srv = make_server();
    start(*srv);
    ASSERT_TRUE(up());
    const fs::path props = server_dir / "server.properties";
    fs::remove(props);
    fs::create_directory(props);
    log::Capture cap;
    try {
        EXPECT_TRUE(srv->props().empty());
        EXPECT_TRUE(srv->running());
        EXPECT_TRUE(srv->props().empty());
        EXPECT_TRUE(srv->stop_and_wait(30.0));
        EXPECT_FALSE(srv->running());
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    const auto warnings = cap.messages(log::Level::WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "Could not read " + props.string() + " (" + props.string() +
                  " is a folder, not a file.); the server's ports are unknown until it can be read");
}

TEST_F(PaperServerTest, PropsAndPorts) {
    auto srv = make_server();
    EXPECT_EQ(srv->game_port(), game_port);
    EXPECT_EQ(srv->rcon_port(), rcon_port);
    EXPECT_EQ(srv->props().at("rcon.password"), password);
    write_file(server_dir / "server.properties", "server-port=\n");
    EXPECT_EQ(srv->game_port(), 25565);
    EXPECT_EQ(srv->rcon_port(), 25575);
    fs::remove(server_dir / "server.properties");
    EXPECT_TRUE(srv->props().empty());
    write_file(server_dir / "server.properties", "server-port=abc\n");
    EXPECT_THROW(srv->game_port(), std::invalid_argument);
    for (const char* text : {"", "x", "12a"}) {
        write_file(server_dir / "ostrel_server.pid", text);
        EXPECT_EQ(srv->pid_from_file(), 0);
    }
    write_file(server_dir / "ostrel_server.pid", " 42\n");
    EXPECT_EQ(srv->pid_from_file(), 42);
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// A server started by a program that then ends keeps running, and holds none of that program's
// descriptors (its single-instance lock, its log).
TEST_F(PaperServerTest, AServerOutlivesTheProgramThatStartedItAndHoldsNoneOfItsFiles) {
    const fs::path driver = root() / "server_driver";
    place_program(fs::path(OSTREL_BINARY_DIR) / "tests" / "server_driver" / "server_driver", driver);
    write_file(root() / "config.json", cfg.dump());
    const auto run = platform::run_captured({driver.string()}, 60.0, root());
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const pid_t pid = static_cast<pid_t>(std::stol(run.out));
    ASSERT_TRUE(up());
    EXPECT_TRUE(platform::pid_running(pid));
    EXPECT_EQ(::getsid(pid), pid);

    const fs::path lock =
        platform::lock_dir() / (platform::instance_name(root() / "config.json") + ".lock");
    const fs::path state_lock = platform::fallback_lock_file(root() / "config.json");
    const fs::path app_log = root() / "logs" / "app.log";
    ASSERT_TRUE(fs::exists(lock));
    ASSERT_TRUE(fs::exists(state_lock));
    ASSERT_TRUE(fs::exists(app_log));
    std::vector<fs::path> open_files;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code ec;
        const auto target = fs::read_symlink(e.path(), ec);
        if (!ec) open_files.push_back(target);
    }
    EXPECT_FALSE(open_files.empty());
    for (const auto& f : open_files) {
        EXPECT_NE(f, lock);
        EXPECT_NE(f, state_lock);
        EXPECT_NE(f, app_log);
    }

    kill_servers();
    EXPECT_TRUE(wait_until([&] { return !server_proc::port_open(game_port) && !server_proc::port_open(rcon_port); }));
}

}  // namespace
}  // namespace ostrel::testing
