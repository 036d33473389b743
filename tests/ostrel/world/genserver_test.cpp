// The generator server: its folder made from the streaming server's, and the fake `java` started
// as the generator (own ROOT, free ports, every process group killed in the teardown).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/platform/process.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/server/ownership.hpp"
#include "ostrel/util/text.hpp"
#include "ostrel/world/worldpool.hpp"
#include "nice.hpp"
#include "plugin_jar.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using worldpool::GenPortTaken;
using worldpool::GenServer;
using worldpool::pool_cfg;

// Thirty days back, so that a file stamped with it is clearly older than anything a test writes
// later, however coarse the file system's clock is.
fs::file_time_type old_time() { return fs::file_time_type::clock::now() - std::chrono::hours(24 * 30); }

// The stamp has to follow the write, because writing sets the modification time to now.
void write_old(const fs::path& p, const std::string& bytes) {
    write_file(p, bytes);
    fs::last_write_time(p, old_time());
}

// Builds a small streaming server folder under the test root, from which the generator's folder is
// made. It has no config folder and no plugin jar, so tests that need those add them. The jars and
// the EULA carry an old time while server.properties is fresh.
class GenSetupTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        main = root() / "server";
        // The old stamps give the time comparison its force: a copy that did not keep the source's
        // time would carry today's.
        write_old(main / "paper.jar", "paper");
        write_old(main / "eula.txt", "eula=true\n");
        write_old(main / "libraries" / "a" / "lib.jar", "lib");
        write_old(main / "versions" / "1.21" / "v.jar", "ver");
        write_old(main / "cache" / "mojang.jar", "cache");
        write_file(main / "server.properties", "level-name=world\n");
    }
    fs::path main;
};

TEST_F(GenSetupTest, FolderFromTheStreamingServer) {
    // An empty configuration, so the ports, distances and memory-saving settings compared below
    // are the defaults of pool_cfg.
    GenServer gen(pool_cfg(parse_json("{}")), main);
    EXPECT_EQ(gen.dir, root() / "genserver");
    EXPECT_EQ(gen.pid_file, root() / "genserver" / "ostrel_gen.pid");
    gen.ensure_setup();
    const fs::path d = gen.dir;
    for (const char* rel : {"paper.jar", "eula.txt", "libraries/a/lib.jar", "versions/1.21/v.jar", "cache/mojang.jar"}) {
        SCOPED_TRACE(rel);
        ASSERT_TRUE(fs::is_regular_file(d / rel));
        // Two names of one file would be equivalent. With separate files, a write in one server's
        // folder cannot change the other's.
        EXPECT_FALSE(fs::equivalent(d / rel, main / rel));  // copies, never links
        EXPECT_EQ(fs::last_write_time(d / rel), fs::last_write_time(main / rel));
        EXPECT_EQ(read_file(d / rel), read_file(main / rel));
    }
    EXPECT_TRUE(fs::is_directory(d / "plugins"));
    EXPECT_FALSE(fs::exists(d / "config"));  // the streaming server has no paper-global.yml yet

    const auto lines = split_lines(read_file(d / "server.properties"));
    // One heading line and the seventeen entries of the list below, so entry i is found at line i
    // + 1.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "# Background world generator for the TikTok app (no players, localhost only)");
    const std::vector<std::string> expected = {
        "server-ip=127.0.0.1", "server-port=25567",      "online-mode=false",     "enable-rcon=true",
        "rcon.port=25577",     "",                       "level-name=gen_base",   "view-distance=2",
        "simulation-distance=2", "max-players=1",        "white-list=true",       "enforce-whitelist=true",
        "spawn-protection=0",  "allow-nether=true",      "generate-structures=true", "sync-chunk-writes=false",
        "motd=TikTok app world generator"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i != 5) {
            EXPECT_EQ(lines[i + 1], expected[i]);
        }
    }
    const std::string pw_line = lines[6];
    ASSERT_EQ(pw_line.rfind("rcon.password=", 0), 0u);
    // 14 is the length of "rcon.password=", so the rest of the line is the password alone.
    const std::string pw = pw_line.substr(14);
    EXPECT_EQ(pw.size(), 24u);
    EXPECT_EQ(pw.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // The parsed properties must give the same password as the raw line, with nothing trimmed or
    // added.
    EXPECT_EQ(gen.props().at("rcon.password"), pw);

    // A second call changes nothing; a file edited by hand stays.
    const std::string props = read_file(d / "server.properties");
    // Comparing the whole text also proves that the password is kept: a newly made one would
    // change the file.
    gen.ensure_setup();
    EXPECT_EQ(read_file(d / "server.properties"), props);
    write_file(d / "server.properties", "rcon.port=1\n");
    // The main eula.txt is now different and also newer than the generator's copy, yet the copy
    // must stay. Only a missing file is filled in here, unlike the plugin jar, which is refreshed
    // by time.
    write_file(main / "eula.txt", "changed");
    gen.ensure_setup();
    EXPECT_EQ(read_file(d / "server.properties"), "rcon.port=1\n");
    EXPECT_EQ(read_file(d / "eula.txt"), "eula=true\n");
}

TEST_F(GenSetupTest, WorkerThreadsPatched) {
    struct Case {
        const char* what;
        std::string source;
        std::string expected;
    };
    // In the first case -1 becomes 4 under chunk-system, the neighbouring -1 of io-threads stays,
    // and the "\r\n" after collisions comes out as "\n". In the second the same key stands under
    // another section and must be left alone.
    const std::vector<Case> cases = {
        {"indented under chunk-system",
         "_version: 29\nchunk-system:\n  gen-parallelism: default\n  io-threads: -1\n  worker-threads: -1\ncollisions:\r\n  x: 1\n",
         "_version: 29\nchunk-system:\n  gen-parallelism: default\n  io-threads: -1\n  worker-threads: 4\ncollisions:\n  x: 1\n"},
        {"no match", "chunk-loading:\n  worker-threads: -1\n", "chunk-loading:\n  worker-threads: -1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a folder without a paper-global.yml, or the copy from the case before
        // would already be there.
        fs::remove_all(root() / "genserver");
        write_file(main / "config" / "paper-global.yml", c.source);
        GenServer gen(pool_cfg(parse_json(R"({"world_pool": {"gen_worker_threads": 4}})")), main);
        gen.ensure_setup();
        EXPECT_EQ(read_file(gen.dir / "config" / "paper-global.yml"), c.expected);
    }
}

TEST_F(GenSetupTest, PluginJarRefreshedByTime) {
    GenServer gen(pool_cfg(parse_json("{}")), main);
    const fs::path jar = root() / "plugin" / "Felnor.jar";
    const fs::path copy = gen.dir / "plugins" / "Felnor.jar";
    gen.ensure_setup();
    EXPECT_FALSE(fs::exists(copy));  // no jar beside the program: none, and no error

    // The copy takes over this old time, so the rewrite further down is newer by thirty days and
    // the test does not hang on two writes a moment apart.
    write_old(jar, "v1");
    gen.ensure_setup();
    EXPECT_EQ(read_file(copy), "v1");
    EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(jar));

    write_file(jar, "v2");  // newer now
    gen.ensure_setup();
    EXPECT_EQ(read_file(copy), "v2");

    write_file(copy, "own");  // the generator's copy newer than the program's: it stays
    // Rewriting the copy alone would leave two nearly equal times. Setting the source back makes
    // the copy newer beyond doubt.
    fs::last_write_time(jar, old_time());
    gen.ensure_setup();
    EXPECT_EQ(read_file(copy), "own");
}

// The generator's paper.jar, copied while the main one started no server, is replaced once the main
// one can start; a copy that starts stays as it is.
TEST_F(GenSetupTest, ACopyThatStartsNoServerFollowsTheMainJar) {
    // Three states follow: neither jar starts a server, only the main one does, and both do. Only
    // the middle one may replace the generator's copy.
    GenServer gen(pool_cfg(parse_json("{}")), main);
    gen.ensure_setup();
    EXPECT_EQ(read_file(gen.dir / "paper.jar"), "paper") << "the main one starts nothing either: kept";
    testing::server_jar(main / "paper.jar");
    gen.ensure_setup();
    EXPECT_EQ(read_file(gen.dir / "paper.jar"), read_file(main / "paper.jar"));
    // The manifest names a main class, so this copy can start, and its bytes differ from the main
    // jar's. A plain comparison of contents would wrongly overwrite it.
    testing::make_jar(gen.dir / "paper.jar", {{"META-INF/MANIFEST.MF", "Main-Class: own.Main\n"}});
    const std::string own = read_file(gen.dir / "paper.jar");
    gen.ensure_setup();
    EXPECT_EQ(read_file(gen.dir / "paper.jar"), own);
}

// Without paper.jar there is nothing to run, so the copy's own error reaches the caller, whereas a
// missing plugin jar is passed over.
TEST_F(GenSetupTest, MissingPaperJarFailsTheSetUp) {
    fs::remove(main / "paper.jar");
    GenServer gen(pool_cfg(parse_json("{}")), main);
    EXPECT_THROW(gen.ensure_setup(), fs::filesystem_error);
}

// ---- the process ----

class GenProcessTest : public ServerTest {
protected:
    // The base set-up goes first, since the pool settings are read from the cfg it provides.
    void SetUp() override {
        ServerTest::SetUp();
        pc = pool_cfg(cfg);
    }

    // Each call gives a new object on the same folder and settings, with no process of its own. A
    // second one therefore behaves like a later run of the program, which knows the generator only
    // through the pid file.
    std::unique_ptr<GenServer> make() {
        auto g = std::make_unique<GenServer>(pc, server_dir);
        g->java_places = no_places();
        return g;
    }

    // A started process has a pid before it listens, so tests wait here before they send a command
    // or a stop.
    bool answers(int port) { return wait_until([&] { return server_proc::port_open(port); }, 30.0); }

    Json pc;
    log::Capture cap;
    boost::asio::io_context ctx;
};

TEST_F(GenProcessTest, StartsNicedAndStops) {
    auto gen = make();
    EXPECT_FALSE(gen->running());
    gen->start();
    ASSERT_TRUE(gen->proc);
    // Tracked before the further checks, so the teardown can end the process even when one of them
    // leaves the test early.
    track(gen->proc);
    const pid_t pid = gen->proc->pid();
    EXPECT_TRUE(cap.contains(log::Level::INFO, "Started the background world generator (genserver, pid " +
                                                   std::to_string(pid) + ", low priority)"));
    EXPECT_EQ(ownership::read_pid_file(gen->pid_file), ownership::record_of(pid));
    EXPECT_TRUE(gen->running());
    ASSERT_TRUE(answers(gen_rcon_port));
    EXPECT_EQ(split_lines(read_file(gen->dir / "fake_java_args.txt")),
              (std::vector<std::string>{java.string(), "-Xms512M", "-Xmx1536M", "-XX:+UseG1GC", "-jar", "paper.jar",
                                        "--nogui"}));
    // Measured against the test's own niceness, so the check also holds when the whole test run is
    // already niced.
    EXPECT_EQ(nice_of(pid), nice_below_own(10));

    // Running (own process): a second start does nothing.
    cap.clear();
    gen->start();
    EXPECT_EQ(gen->proc->pid(), pid);
    EXPECT_TRUE(cap.messages(log::Level::INFO).empty());

    // An earlier run's generator, found through the pid file.
    auto later = make();
    EXPECT_TRUE(later->running());
    later->start();
    // No process was launched and none was adopted: running() was true from the pid file alone.
    EXPECT_FALSE(later->proc);

    // The client reads the password from the file and keeps its gateway.
    auto mc = later->client();
    EXPECT_EQ(later->client(), mc);
    EXPECT_EQ(run_sync(ctx, mc->cmd("list")).substr(0, 9), "There are");
    // Its connection line names the generator, never to be taken for the streaming server's.
    EXPECT_TRUE(
        cap.contains(log::Level::INFO, "Connected to the background world generator over RCON (127.0.0.1:" +
                                           std::to_string(gen_rcon_port) + ")"));
    for (const auto& line : cap.messages(log::Level::INFO))
        EXPECT_EQ(line.find("Connected to the Minecraft server"), std::string::npos) << line;

    // Shortens the pause between the checks for the end, so the test does not sit through the
    // normal one.
    gen->stop_interval_s = 0.05;
    run_sync(ctx, gen->stop(), 60.0);
    EXPECT_FALSE(gen->running());
    EXPECT_FALSE(gen->proc->poll());
}

// Another program's server on the generator's RCON port is not the generator: the start says so
// and launches nothing, the stop returns at once, and no command reaches it.
TEST_F(GenProcessTest, AnotherProgramsServerOnTheRconPort) {
    auto gen = make();
    gen->ensure_setup();
    MockPaperServer other;
    other.as_other_program().start_on(gen_rcon_port, "x");
    // The port is open and answers, so an open port alone must not count as a running generator.
    EXPECT_EQ(gen->whose().whose, ownership::Whose::OTHER);
    EXPECT_FALSE(gen->running());
    EXPECT_THROW(gen->start(), GenPortTaken);
    EXPECT_FALSE(gen->proc);
    // A pid file left by the refused start could mislead the next run.
    EXPECT_FALSE(fs::exists(gen->pid_file));
    const auto t0 = std::chrono::steady_clock::now();
    run_sync(ctx, gen->stop(), 60.0);
    // The other server keeps the port open throughout, so a stop that waited for the port to close
    // would not be back this soon.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
    EXPECT_THROW(run_sync(ctx, gen->client()->cmd("list")), NotOurServer);
    // Not even a failed login: the client turns away before it sends the password to a stranger.
    EXPECT_EQ(other.logins() + other.failed_logins(), 0);
    EXPECT_TRUE(other.commands().empty());
}

TEST_F(GenProcessTest, APidOfAnotherFoldersJavaDoesNotCount) {
    // The same Java and the same arguments as a generator, but run in the streaming server's
    // folder. Only the folder tells the two apart.
    platform::ServerProcess::Options o;
    o.cwd = server_dir;
    o.log_file = root() / "other.log";
    auto other = platform::ServerProcess::start({java.string(), "-jar", "paper.jar", "--nogui"}, o);
    track(other);
    // The process must be fully up, or the false below could merely mean that it had not started
    // yet.
    ASSERT_TRUE(answers(rcon_port));
    auto gen = make();
    gen->ensure_setup();
    write_file(gen->pid_file, std::to_string(other->pid()));
    EXPECT_FALSE(gen->running());
    // Text that is no pid counts as not running and throws nothing.
    write_file(gen->pid_file, "garbage");
    EXPECT_FALSE(gen->running());
}

TEST_F(GenProcessTest, NoJava) {
    fs::remove(java);
    auto gen = make();
    try {
        gen->start();
        // FAIL returns from the test instead of throwing, so the handler below does not swallow
        // it.
        FAIL() << "started without Java";
    } catch (const std::runtime_error& e) {
        // The server's own words, with the advice.
        EXPECT_STREQ(e.what(),
                     "Java 21 not found: open the setup guide (Account & updates) and click Install what Velmora needs");
    }
    // The folder is set up before Java is looked for, so it stands even though the start failed.
    EXPECT_TRUE(fs::exists(gen->dir / "server.properties"));
    EXPECT_FALSE(fs::exists(gen->pid_file));
    for (const auto& r : cap.records()) EXPECT_NE(r.name, "worlds") << r.fmt;
}

TEST_F(GenProcessTest, StopGivesUpOnAGeneratorThatIgnoresIt) {
    auto gen = make();
    gen->ensure_setup();
    // Written before the start, as the fake has to find it in its working folder. ensure_setup
    // made that folder.
    write_file(gen->dir / "fake_java.json", R"({"ignore_stop": true})");
    gen->start();
    track(gen->proc);
    ASSERT_TRUE(answers(gen_rcon_port));
    // Three checks 0.05 s apart, so stop gives up after a fraction of a second and leaves the
    // process alive.
    gen->stop_checks = 3;
    gen->stop_interval_s = 0.05;
    run_sync(ctx, gen->stop(), 60.0);
    EXPECT_TRUE(gen->running());
    EXPECT_TRUE(gen->proc->poll());

    // Not running: stop sends nothing.
    kill_servers();
    auto idle = make();
    // The pid file is still there and a killed process takes a moment to go, hence the wait.
    ASSERT_TRUE(wait_until([&] { return !idle->running(); }, 10.0));
    run_sync(ctx, idle->stop());
    // The gateway was not even created, so nothing could have been sent.
    EXPECT_FALSE(idle->mc);
}

}  // namespace
}  // namespace ostrel::testing
