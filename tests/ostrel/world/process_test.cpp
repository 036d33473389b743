// New World and restore-world against real server processes: the Paper server object starting
// the fake java, which serves RCON through the simulated server.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/text.hpp"
#include "ostrel/world/world_change.hpp"
#include "ostrel/world/world_reset.hpp"
#include "program.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// The one folder under `dir` whose name ends with `suffix`, empty when there is none.
fs::path folder_ending(const fs::path& dir, const std::string& suffix) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().ends_with(suffix)) return e.path();
    return {};
}

// A Survival server of the fixture with an old world (seed 111, marker files), started and
// answering, and a WorldReset on it with short pauses.
class NewWorldProcessTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        for (const char* suffix : {"", "_nether", "_the_end"})
            write_file(server_dir / (std::string("world") + suffix) / "marker.txt",
                       std::string("old") + suffix);
        write_file(server_dir / "world" / "level.dat", "seed=111\n");
        write_properties("level-seed=111\n");
        paper = std::make_unique<server_proc::PaperServer>(cfg);
        paper->java_search = [this] { return std::optional<std::string>(java.string()); };
        paper->poll_s = 0.1;
        target = std::make_unique<world::PaperResetServer>(*paper);
        paper->start();
        track(paper->proc());
        ASSERT_TRUE(wait_until([this] { return answers(); }));
        reset = std::make_unique<world::WorldReset>(
            cfg, *target, [this](const std::string& text) { progress.push_back(text); }, 60.0);
        reset->after_stop_pause_s = 0.2;
        reset->after_kill_pause_s = 0.2;
        reset->retry_pause_s = 0.2;
        reset->stop_wait_s = 60.0;
    }
    void TearDown() override {
        if (paper)
            if (auto p = paper->proc()) track(p);
        ServerTest::TearDown();
    }

    // The server answers over RCON ("list"); the reply of `command` when given.
    bool answers(const std::string& command = "list", std::string* reply = nullptr) {
        try {
            RconClient rcon("127.0.0.1", rcon_port, password, 5.0);
            const std::string r = rcon.command(command);
            if (reply) *reply = r;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    void set_next_start(const std::string& json) { write_file(server_dir / "fake_java_next.json", json); }

    std::unique_ptr<server_proc::PaperServer> paper;
    std::unique_ptr<world::PaperResetServer> target;
    std::unique_ptr<world::WorldReset> reset;
    std::vector<std::string> progress;
};

TEST_F(NewWorldProcessTest, ReplacesTheWorldOfARunningServer) {
    const auto result = reset->run();
    const fs::path dest = fs::path(*result.backup);
    EXPECT_EQ(dest.parent_path(), root() / "backups" / "server");
    EXPECT_EQ(progress.size(), 5u);
    EXPECT_EQ(progress.back(), "done: new world with seed " + result.seed + ", backup in " + dest.string());
    EXPECT_EQ(result.old_seed, "111");
    EXPECT_NE(result.seed, "111");
    for (const char* suffix : {"", "_nether", "_the_end"})
        EXPECT_EQ(read_file(dest / (std::string("world") + suffix) / "marker.txt"),
                  std::string("old") + suffix);
    const std::string info = read_file(dest / "backup_info.txt");
    EXPECT_NE(info.find("\nseed: 111\nfolders: world, world_nether, world_the_end\n"), std::string::npos)
        << info;
    EXPECT_EQ(read_file(server_dir / "world" / "level.dat"), "seed=" + result.seed + "\n");
    EXPECT_NE(read_file(server_dir / "server.properties").find("\nlevel-seed=\n"), std::string::npos);
    std::string rule;
    EXPECT_TRUE(answers("gamerule advance_weather", &rule));
    EXPECT_EQ(rule, "Gamerule advance_weather is currently set to: false");
    EXPECT_TRUE(paper->running());
}

struct ProcessFailure {
    const char* name;
    std::string control;  // for the next start; "every:" + control for every start
    std::string text;
};

void PrintTo(const ProcessFailure& c, std::ostream* os) { *os << c.name; }

class NewWorldFailureTest : public NewWorldProcessTest,
                            public ::testing::WithParamInterface<ProcessFailure> {};

TEST_P(NewWorldFailureTest, BringsTheOldWorldBack) {
    const ProcessFailure& c = GetParam();
    const bool every = c.control.starts_with("every:");
    if (every)
        write_file(server_dir / "fake_java.json", c.control.substr(6));
    else
        set_next_start(c.control);
    if (c.control.find("never_open_rcon") != std::string::npos) {
        reset->start_timeout = 5;
        reset->stop_wait_s = 1;  // "stop" cannot reach it: the recovery ends it instead
    }
    log::Capture capture;
    try {
        reset->run();
        FAIL() << "no error";
    } catch (const world::ResetError& e) {
        const std::string tail =
            every ? ". Your previous world was restored, but the server did not start again (" + c.text + ")."
                  : std::string(". Your previous world was restored and the server restarted.");
        EXPECT_EQ(std::string(e.what()), c.text + tail);
    }
    EXPECT_EQ(read_file(server_dir / "world" / "marker.txt"), "old");
    EXPECT_EQ(read_file(server_dir / "world_the_end" / "marker.txt"), "old_the_end");
    EXPECT_TRUE(folder_ending(root() / "backups" / "server", "").empty());
    if (every) {
        EXPECT_TRUE(capture.contains(log::Level::ERROR,
                                     "Server did not come back after restoring the old world: " + c.text));
    } else {
        EXPECT_TRUE(answers());
    }
}

INSTANTIATE_TEST_SUITE_P(
    FakeJava, NewWorldFailureTest,
    ::testing::Values(ProcessFailure{"exits_while_starting", R"({"exit_while_starting": true})",
                                     "The Minecraft server stopped while starting (see logs\\server_*.log)."},
                      ProcessFailure{"never_opens_rcon", R"({"never_open_rcon": true})",
                                     "The Minecraft server did not come up within 5 s."},
                      ProcessFailure{"keeps_the_old_seed", R"({"keep_old_seed": true})",
                                     "The new world has the same seed as the old one."},
                      ProcessFailure{"no_level_dat", R"({"no_level_dat": true})",
                                     "The new world was not created correctly."},
                      ProcessFailure{
                          "every_start_fails", R"(every:{"exit_while_starting": true})",
                          "The Minecraft server stopped while starting (see logs\\server_*.log)."}),
    [](const auto& info) { return std::string(info.param.name); });

// New World killed while its server makes the new world (its swap done, its commit not yet
// written), the server living on: every front's settle (a window's or the console's start with a
// server object of its own, the object that started it, a server start's own settle, New World's
// own) finishes the change forward, the server running on the new world all along. Cut halfway
// through its swap instead (the replaced overworld kept, its other folders in place), a folder in
// place has to move: a front with a server object stops the server first, saving, and says so; a
// server start's own settle, which cannot stop it, refuses with nothing moved.
TEST_F(NewWorldProcessTest, ACutNewWorldWhoseServerLivesOnIsSettledWithoutMovingTheWorldUnderIt) {
    const auto result = reset->run(true);
    const fs::path crossed = fs::path(*result.backup);
    const std::string keep = crossed.filename().string();
    const fs::path staged = server_dir / keep;
    const long pid = paper->proc()->pid();
    const std::string new_level = read_file(server_dir / "world" / "level.dat");
    const auto record = [&] {
        write_file(
            server_dir / world::CHANGE_RECORD,
            R"({"backup": "a new world", "keep": ")" + keep +
                R"(", "out": ["world", "world_nether", "world_the_end"], "in": [], "state": "swap", "kept": "server"})");
    };
    struct Front {
        const char* name;
        std::function<void()> settle;
        bool names_pid;  // New World's look asks only whether the server runs
    };
    server_proc::PaperServer fresh(cfg);  // a new start's own object: the server is not its child
    const std::vector<Front> fronts{
        {"a window's or the console's start", [&] { world::settle_world_change(fresh); }, true},
        {"the object that started the server", [&] { world::settle_world_change(*paper); }, true},
        {"a server start's own settle", [&] { world::settle_world_change(server_dir); }, true},
        {"New World's own settle", [&] { world::settle_world_change(*reset); }, false},
    };
    for (const Front& f : fronts) {
        SCOPED_TRACE(f.name);
        fs::rename(crossed, staged);
        record();
        log::Capture capture;
        f.settle();
        const auto words = capture.messages(log::Level::WARNING);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_NE(
            words[0].find("while the folder's own server" +
                          (f.names_pid ? " (process " + std::to_string(pid) + ")" : std::string()) +
                          " ran on the world in place, so it went forward: finished it: the new world is in "
                          "place; the world it replaced is kept in " +
                          crossed.string()),
            std::string::npos)
            << words[0];
        EXPECT_TRUE(paper->running());
        EXPECT_EQ(paper->proc()->pid(), pid);
        EXPECT_EQ(read_file(server_dir / "world" / "level.dat"), new_level);
        EXPECT_EQ(read_file(crossed / "world" / "marker.txt"), "old");
        EXPECT_FALSE(fs::exists(server_dir / world::CHANGE_RECORD));
        EXPECT_FALSE(fs::exists(staged));
    }
    // Cut after the swap's first rename: the new world stands aside, the replaced overworld is kept.
    const auto half = [&] {
        for (const char* suffix : {"", "_nether", "_the_end"})
            fs::remove_all(server_dir / (std::string("world") + suffix));
        fs::create_directories(staged);
        fs::rename(crossed / "world", staged / "world");
        for (const char* suffix : {"_nether", "_the_end"})
            fs::rename(crossed / (std::string("world") + suffix),
                       server_dir / (std::string("world") + suffix));
        fs::remove_all(crossed);
        record();
    };
    half();
    const auto before = files_under(root());
    try {
        world::settle_world_change(server_dir);
        ADD_FAILURE() << "not refused";
    } catch (const world::ResetError& e) {
        EXPECT_NE(std::string(e.what()).find("the folder's own server (process " + std::to_string(pid) +
                                             ") runs there and could not be stopped; nothing was moved"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(files_under(root()), before);
    EXPECT_TRUE(paper->running());
    log::Capture capture;
    world::settle_world_change(fresh);
    const auto words = capture.messages(log::Level::WARNING);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_NE(
        words[0].find("put the world it replaced back in place (world); the folder's own server (process " +
                      std::to_string(pid) + ") was stopped first, its world saved"),
        std::string::npos)
        << words[0];
    EXPECT_FALSE(paper->running());
    for (const char* suffix : {"", "_nether", "_the_end"})
        EXPECT_EQ(read_file(server_dir / (std::string("world") + suffix) / "marker.txt"),
                  std::string("old") + suffix);
    EXPECT_FALSE(fs::exists(server_dir / world::CHANGE_RECORD));
}

// A settle that has to move a world in place while the folder's own server ignores its stop: the
// close ends the wait for that server, the words say so, and nothing moves.
TEST_F(NewWorldProcessTest, TheSettlesWaitForAServerThatIgnoresItsStopEndsAtTheClose) {
    ASSERT_TRUE(paper->stop_and_wait(30.0));
    // The ended server's listeners go a moment after its process.
    ASSERT_TRUE(wait_until([this] { return paper->whose().whose == ownership::Whose::NONE; }));
    set_next_start(R"({"ignore_stop": true})");
    ASSERT_TRUE(paper->start().starts_with("Starting the Minecraft server"));
    track(paper->proc());
    ASSERT_TRUE(wait_until([this] { return answers(); }));
    const long pid = paper->proc()->pid();
    // A restore cut after the old world moved out, the backup's copies whole beside it.
    const std::string keep = "world_2026-12-18_10-00-00_before_restore";
    for (const char* suffix : {"", "_nether", "_the_end"}) {
        const std::string n = std::string("world") + suffix;
        fs::create_directories(server_dir / keep);
        fs::rename(server_dir / n, server_dir / keep / n);
        write_file(server_dir / (n + ".part") / "marker.txt", std::string("backup") + suffix);
    }
    write_file(server_dir / world::CHANGE_RECORD,
               R"({"backup": "/b", "keep": ")" + keep +
                   R"(", "out": ["world", "world_nether", "world_the_end"], "in": ["world", "world_nether", "world_the_end"]})");
    const auto before = files_under(server_dir);
    server_proc::PaperServer fresh(cfg);  // a window's or the console's start
    fresh.poll_s = 0.1;
    log::Capture capture;
    std::string text;
    std::thread settling([&] {
        try {
            world::settle_world_change(fresh);
        } catch (const world::ResetError& e) {
            text = e.what();
        }
    });
    const std::string asked = "Asked the server in server/ to stop (it saves the world first)";
    EXPECT_TRUE(wait_until([&] {
        for (const auto& m : capture.messages(log::Level::INFO))
            if (m == asked) return true;
        return false;
    }));
    world::end_change_waits();
    settling.join();
    world::allow_change_waits_for_tests();
    EXPECT_EQ(text, "Stopped waiting for the folder's own server (process " + std::to_string(pid) + ") in " +
                        server_dir.string() +
                        " to stop: the program is closing. Nothing was changed; the next start settles the world "
                        "change that was cut short (its record " +
                        (server_dir / world::CHANGE_RECORD).string() + " stays).");
    EXPECT_EQ(files_under(server_dir), before);
    EXPECT_TRUE(paper->running());
    paper->kill();
}

// A server folder ready to start on the fake java: its jar, the EULA and RCON on `rcon_port`.
void ready_folder(const fs::path& server, int rcon_port, const std::string& password) {
    write_file(server / "paper.jar", "not really a jar");
    write_file(server / "eula.txt", "eula=true\n");
    write_file(server / "server.properties",
               "server-port=" + std::to_string(free_port()) + "\nenable-rcon=true\nrcon.port=" +
                   std::to_string(rcon_port) + "\nrcon.password=" + password + "\nlevel-name=world\n");
}

// restore-world as the streamer runs it: the program in its own ROOT, the server stopped.
class RestoreWorldProgramTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The command leaves its server running; end it by its pid file.
        try {
            const long pid = std::stol(read_file(p.root() / "server" / "ostrel_server.pid"));
            if (pid > 0) {
                ::kill(-static_cast<pid_t>(pid), SIGKILL);
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        } catch (const std::exception&) {
        }
    }
    Program p;
};

TEST_F(RestoreWorldProgramTest, PutsANewWorldBackupBackAndLeavesTheServerRunning) {
    const fs::path server = p.root() / "server";
    const int rcon_port = free_port();
    const std::string password = "pw" + std::to_string(free_port());
    ready_folder(server, rcon_port, password);
    place_program(fake_java_binary(), p.root() / "runtime" / "java21" / "bin" / "java");
    for (const char* suffix : {"", "_nether", "_the_end"})
        write_file(server / (std::string("world") + suffix) / "marker.txt", std::string("current") + suffix);
    write_file(server / "world" / "level.dat", "seed=111\n");
    const fs::path backup = p.root() / "backups" / "server" / "world_2026-01-02_03-04-05";
    for (const char* suffix : {"", "_nether", "_the_end"})
        write_file(backup / (std::string("world") + suffix) / "marker.txt", std::string("backup") + suffix);
    write_file(backup / "world" / "level.dat", "seed=222\n");
    write_file(backup / "backup_info.txt",
               "World backup made by Velmora on 2026-01-02 03:04:05\nseed: 222\n");
    const auto backup_before = files_under(backup);

    // By the name New World's dialog shows: looked up among the folder's backups.
    ASSERT_EQ(p.run({"restore-world", "--backup", backup.filename().string()}), 0) << p.out() << p.err();
    // Each step told once, by its log line; then the result.
    std::vector<std::string> plain, steps;
    for (const auto& line : split_lines(p.out())) {
        if (line.find(" INFO ") == std::string::npos) plain.push_back(line);
        if (const auto at = line.find("Restore: "); at != std::string::npos)
            steps.push_back(line.substr(at + 9));
    }
    EXPECT_EQ(steps,
              (std::vector<std::string>{"copying the backup " + backup.string() + " beside the world...",
                                        "putting the backup's world in place...",
                                        "starting the Minecraft server on the restored world..."}))
        << p.out();
    EXPECT_EQ(plain, std::vector<std::string>{"Restored. Open Velmora and join localhost as usual."})
        << p.out();
    EXPECT_EQ(files_under(backup), backup_before);
    for (const char* name : {"world", "world_nether", "world_the_end"})
        EXPECT_EQ(files_under(server / name), files_under(backup / name)) << name;
    const fs::path kept = folder_ending(p.root() / "backups" / "server", "_before_restore");
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(read_file(kept / "world" / "marker.txt"), "current");
    EXPECT_EQ(read_file(kept / "world_the_end" / "marker.txt"), "current_the_end");
    EXPECT_NE(p.log("restore-world.log").find("Restore: starting the Minecraft server"), std::string::npos);
    EXPECT_FALSE(fs::exists(p.root() / "logs" / "app.log"));
    // The server outlives the command.
    RconClient rcon("127.0.0.1", rcon_port, password, 5.0);
    EXPECT_EQ(rcon.command("seed"), "Seed: [222]");
}

// restore-world beside the folder's own server that ignores its stop (started by another program,
// here this test): the first TERM or Ctrl+C ends the stop's two-minute wait, the words say what it
// stopped waiting for, the command fails, and nothing moved.
TEST(RestoreWorldClosed, TheWaitForAServerThatIgnoresItsStopEndsAtTheSignal) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Program p;
        const fs::path server = p.root() / "server";
        const int rcon_port = free_port();
        const std::string password = "pw" + std::to_string(free_port());
        ready_folder(server, rcon_port, password);
        write_file(server / "fake_java_next.json", R"({"ignore_stop": true})");
        for (const char* suffix : {"", "_nether", "_the_end"})
            write_file(server / (std::string("world") + suffix) / "level.dat", std::string("current") + suffix);
        const fs::path backup = p.root() / "backups" / "server" / "world_2026-01-02_03-04-05";
        write_file(backup / "world" / "level.dat", "backup");
        Json cfg = Json::object();
        cfg["minecraft"] = Json::object({{"server_dir", server.string()}});
        server_proc::PaperServer running(cfg);
        running.java_search = [] { return std::optional<std::string>(fake_java_binary().string()); };
        running.start();
        ASSERT_TRUE(running.proc());
        ASSERT_TRUE(wait_until([&] {
            try {
                return !RconClient("127.0.0.1", rcon_port, password, 5.0).command("list").empty();
            } catch (const std::exception&) {
                return false;
            }
        }));
        const long pid = running.proc()->pid();
        // The worlds in place, the backups beside them, and nothing new in the folder.
        const auto worlds = [&] {
            auto tree = files_under(p.root() / "backups", TreeEntries::all);
            for (const auto& e : fs::directory_iterator(server))
                if (e.path().filename().string().starts_with("world") || e.path().extension() == ".part")
                    for (const auto& [name, text] : files_under(e.path(), TreeEntries::all))
                        tree[e.path().filename().string() + "/" + name] = text;
            return tree;
        };
        const auto before = worlds();

        p.start({"restore-world", "--backup", backup.filename().string()});
        ASSERT_TRUE(p.wait_for("saving the world and stopping the Minecraft server (process " + std::to_string(pid)))
            << p.out() << p.err();
        const auto signalled = std::chrono::steady_clock::now();
        p.signal(sig);
        const std::optional<int> code = p.wait_exit();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        EXPECT_EQ(code, std::optional<int>(1)) << p.out() << p.err();
        // Against the stop's two minutes: the signal ended the wait, whatever the machine's load.
        EXPECT_LT(took, 10.0);
        const std::string words = "Restore failed: Stopped waiting for the Minecraft server (process " +
                                  std::to_string(pid) + ") in " + server.string() +
                                  " to stop: the program is closing. Nothing was changed.";
        EXPECT_NE(p.out().find(words), std::string::npos) << p.out() << p.err();
        EXPECT_EQ(worlds(), before);
        EXPECT_TRUE(running.running());
        running.kill();
    }
}

}  // namespace
}  // namespace ostrel::testing
