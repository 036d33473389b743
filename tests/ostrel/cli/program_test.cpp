// The built program, run as the streamer runs it: the entry's exit codes, the console mode's
// texts and commands, its log files, the single-instance lock and Ctrl+C.

#include "program.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "game_texts.hpp"
#include "java_script.hpp"
#include "ostrel/cli/console.hpp"
#include "ostrel/platform/instance_lock.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/json.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

// The shipped configuration with Rose given as a kit (a give action with several items).
std::string kit_config() {
    Json cfg = parse_json(read_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
    cfg["gifts"]["Rose"] = "god_kit";
    return dump_indented(cfg, 2);
}

// Starts `server` with the streamer online; the shipped configuration pointed at it.
Json config_for(MockPaperServer& server) {
    server.start();
    server.world().add_player("Streamer");
    Json cfg = parse_json(read_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
    cfg["minecraft"]["rcon_port"] = server.port();
    cfg["minecraft"]["rcon_password"] = server.password();
    return cfg;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}

TEST(ProgramEntry, UsageErrorsAndHelp) {
    Program p;
    EXPECT_EQ(p.run({"bogus"}), 2);
    // The program is named as it was started, as the streamer types it.
    EXPECT_EQ(p.err().rfind("usage: OSTREL [-h] [--mock]", 0), 0u) << p.err();
    EXPECT_NE(p.err().find("OSTREL: error: argument mode: invalid choice: 'bogus'"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(p.root() / "logs" / "app.log"));

    Program help;
    EXPECT_EQ(help.run({"run", "--help"}), 0);
    EXPECT_NE(help.out().find("TikTok LIVE -> Minecraft controller"), std::string::npos);
    EXPECT_EQ(help.out().rfind("usage: OSTREL [-h]", 0), 0u) << help.out();
    // The words that take arguments of their own are named too.
    for (const char* word : {"\n  java-check ", "\n  update [install] ", "\n  sound-check FILE "})
        EXPECT_NE(help.out().find(word), std::string::npos) << word;

    Program unknown_option;
    EXPECT_EQ(unknown_option.run({"run", "--frob"}), 2);
    EXPECT_NE(unknown_option.err().find("unrecognized arguments: --frob"), std::string::npos);
}

// The program's own runtime ends the search, whatever the machine has installed.
TEST(ProgramEntry, JavaCheckFindsTheOwnRuntime) {
    Program p;
    const std::string java = (p.root() / "runtime" / "java21" / "bin" / "java").string();
    write_java(java, JAVA21_ANSWER);
    EXPECT_EQ(p.run({"java-check", "extra"}), 0);
    EXPECT_EQ(p.out(), "{\n \"ok\": true,\n \"java\": \"" + java + "\",\n \"looked_at\": [\n  \"Velmora's own Java: " +
                           java + " -> Java 21\"\n ]\n}\n");
    // No log is set up: the logs folder holds only the crash log every run opens first, empty.
    std::vector<std::string> logs;
    for (const auto& e : std::filesystem::directory_iterator(p.root() / "logs")) logs.push_back(e.path().filename());
    EXPECT_EQ(logs, std::vector<std::string>{"crash.log"});
    EXPECT_EQ(std::filesystem::file_size(p.root() / "logs" / "crash.log"), 0u);
}

TEST(ProgramEntry, SupportCommandsAndCommandsNotInThisBuild) {
    Program sound;
    EXPECT_EQ(sound.run({"sound-check"}), 2);
    EXPECT_NE(sound.out().find("usage: sound-check FILE.wav|FILE.mp3"), std::string::npos);

    Program restore;
    EXPECT_EQ(restore.run({"restore-world"}), 1);
    EXPECT_EQ(restore.out(), "Restore failed: give the backup folder: OSTREL restore-world --backup <backup folder>\n");
    EXPECT_TRUE(std::filesystem::exists(restore.root() / "logs" / "restore-world.log"));

    // Each step of a restore is told once: its log line is already on the terminal.
    Program steps;
    write_file(steps.root() / "server" / "world" / "level.dat", "old");
    write_file(steps.root() / "backups" / "b1" / "world" / "level.dat", "backup");
    EXPECT_EQ(steps.run({"restore-world", "--backup", (steps.root() / "backups" / "b1").string()}), 1);
    EXPECT_EQ(count(steps.out(), "putting the backup's world in place..."), 1u) << steps.out();

    Program update;  // this build has no release service
    EXPECT_EQ(update.run({"update", "check"}), 0);
    EXPECT_EQ(update.out(),
              "{\"ok\": false, \"message\": \"This copy gets updates from the project folder, not a server.\"}\n");
    EXPECT_TRUE(std::filesystem::exists(update.root() / "logs" / "update.log"));

    Program window;
    EXPECT_EQ(window.run({}), 1);
    EXPECT_FALSE(window.err().empty());
}

// Without a standard output, nothing meant for it lands in a file the program opens later (the
// lock file, a log file).
TEST(ProgramEntry, AClosedStandardOutputStaysClosed) {
    Program run;
    run.without_stdout();
    ASSERT_EQ(run.run({"run", "--mock"}, "help\nquit\n"), 0) << run.err();
    EXPECT_NE(run.log("app.log").find(std::string(console::RUNNING_LINE)), std::string::npos);
    const auto lock = run.runtime() / (platform::instance_name(run.root() / "config.json") + ".lock");
    EXPECT_EQ(read_file(lock), "");

    Program restore;
    restore.without_stdout();
    EXPECT_EQ(restore.run({"restore-world"}), 1);
    EXPECT_EQ(restore.log("restore-world.log").find("Restore failed"), std::string::npos)
        << restore.log("restore-world.log");
}

TEST(ConsoleMode, HelpThenQuit) {
    Program p;
    ASSERT_EQ(p.run({"run", "--mock"}, "help\nquit\n"), 0) << p.out() << p.err();
    const std::string out = p.out();
    EXPECT_NE(out.find("WARNING main      " + std::string(console::MOCK_WARNING) + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("INFO    main      " + std::string(console::RUNNING_LINE) + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("INFO    console   " + std::string(console::HELP) + "\n"), std::string::npos) << out;
    // Simulated gifts and mobs stay in their own state folder; the real one holds the run's lock
    // file alone.
    EXPECT_TRUE(std::filesystem::exists(p.root() / "state_mock"));
    std::vector<std::string> in_state;
    for (const auto& e : std::filesystem::directory_iterator(p.root() / "state"))
        in_state.push_back(e.path().filename().string());
    EXPECT_EQ(in_state,
              std::vector<std::string>{platform::instance_name(p.root() / "config.json") + ".lock"});
    // The console mode "run" shares app.log with the window.
    EXPECT_NE(p.log("app.log").find(std::string(console::RUNNING_LINE)), std::string::npos);
}

TEST(ConsoleMode, TheEndOfTheInputQuits) {
    Program p;
    EXPECT_EQ(p.run({"run", "--mock"}), 0) << p.out() << p.err();
    EXPECT_NE(p.out().find("Removed 0 viewer-spawned mob(s) on exit"), std::string::npos) << p.out();
}

TEST(ConsoleMode, AGiftIsDeliveredAndShownInTheStatus) {
    Program p(kit_config());
    p.start({"run", "--mock"});
    ASSERT_TRUE(p.wait_for(std::string(console::RUNNING_LINE))) << p.out() << p.err();
    p.write("gift Rose 5\n");
    ASSERT_TRUE(p.wait_for("GIFT Rose x5 from Console -> god_kit (5 job(s) queued; queue: "));
    std::optional<std::size_t> empty;
    for (int i = 0; i < 60 && !empty; ++i) {
        const std::size_t from = p.out().size();
        p.write("queue\n");
        ASSERT_TRUE(p.wait_for(" boss job(s) queued\n", START_S, from)) << p.out();
        empty = p.wait_for("0 item job(s), 0 boss job(s) queued\n", 0.0, from);
        if (!empty) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(empty) << p.out();
    p.write("status\n");
    ASSERT_TRUE(p.wait_for("| comments 0 votes 0\n"));
    p.write("quit\n");
    p.close_stdin();
    EXPECT_EQ(p.wait_exit(), 0);

    const std::string out = p.out();
    EXPECT_EQ(count(out, "INFO    app       DELIVERED god_kit to Streamer (gift Rose from Console)\n"), 5u)
        << out;
    const std::regex status(
        R"(\n\d\d:\d\d:\d\d INFO    console   TikTok: not started \| MC: online player=Streamer \| running \| )"
        R"(mobs 0/60 bosses 0 \| queue: 0 item, 0 boss \| comments 0 votes 0\n)");
    EXPECT_TRUE(std::regex_search(out, status)) << out;
    // The kit reached the player in one plugin command per gift.
    EXPECT_NE(p.log("app.log").find("DELIVERED god_kit"), std::string::npos);
}

TEST(ConsoleMode, MissingConfigurationIsAConfigProblem) {
    Program p;
    EXPECT_EQ(p.run({"run", "--config", "missing.json"}), 2);
    const std::string line = "ERROR   main      Config problem: Config file not found: missing.json\n";
    EXPECT_NE(p.out().find(line), std::string::npos) << p.out();
    EXPECT_NE(p.log("app.log").find(line), std::string::npos);
}

TEST(ConsoleMode, TestWordsLogToTheirOwnFiles) {
    Program test;
    EXPECT_EQ(test.run({"test", "--mock", "--quick", "--yes"}), 0) << test.out() << test.err();
    EXPECT_NE(test.out().find("Traffic test PASSED"), std::string::npos) << test.out();
    EXPECT_NE(test.log("test.log").find("Traffic test PASSED"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(test.root() / "logs" / "app.log"));

    Program self;
    EXPECT_EQ(self.run({"selftest", "--mock"}), 0) << self.out();
    EXPECT_NE(self.log("selftest.log").find("Self-test passed"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(self.root() / "logs" / "app.log"));

    // No TikTok service here: the live test reports that the connection failed.
    Program live;
    EXPECT_EQ(live.run({"livetest", "--mock"}), 1);
    EXPECT_NE(live.log("livetest.log").find("Live test FAILED"), std::string::npos) << live.out();
    EXPECT_FALSE(std::filesystem::exists(live.root() / "logs" / "app.log"));
}

// The folder's own server (the fake java in ROOT/server, with the Survival plugin's commands and
// Streamer online) on ports of its own; its RCON port.
int start_folder_server(const Program& p, const std::string& password,
                        std::shared_ptr<platform::ServerProcess>& proc,
                        const Json& control = Json{{"survival", true}, {"players", {"Streamer"}}}) {
    const int rcon_port = free_port();
    const std::filesystem::path dir = p.root() / "server";
    write_file(dir / "paper.jar", "x");
    write_file(dir / "fake_java.json", control.dump());
    write_file(dir / "server.properties", "server-port=" + std::to_string(free_port()) +
                                              "\nenable-rcon=true\nrcon.port=" + std::to_string(rcon_port) +
                                              "\nrcon.password=" + password + "\nlevel-name=world\n");
    platform::ServerProcess::Options o;
    o.cwd = dir;
    o.log_file = p.root() / "java.log";
    proc = platform::ServerProcess::start({fake_java_binary().string(), "-jar", "paper.jar", "--nogui"}, o);
    EXPECT_TRUE(wait_until([&] { return server_proc::port_open(rcon_port); }));
    return rcon_port;
}

struct Killed {
    std::shared_ptr<platform::ServerProcess> proc;
    ~Killed() {
        if (proc) proc->kill();
    }
};

// The folder's server refuses the password: one ERROR line that says where the password belongs.
TEST(ConsoleMode, ARefusedPasswordEndsWithOne) {
    Json cfg = parse_json(read_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
    cfg["minecraft"]["rcon_password"] = "wrong";
    const std::string line =
        "ERROR   main      RCON password rejected by server. The password must match rcon.password in "
        "server/server.properties.\n";
    Program p(dump_indented(cfg, 2));
    Killed server;
    start_folder_server(p, "right", server.proc);
    EXPECT_EQ(p.run({"selftest"}), 1) << p.out() << p.err();
    EXPECT_NE(p.out().find(line), std::string::npos) << p.out();
}

// An error of the set-up is reported once, as a failed start. A state folder whose files cannot be
// written is one: named at the start, not found at the closing save of the gift queue.
TEST(ConsoleMode, AFailedStartIsReportedOnce) {
    MockPaperServer server;
    const Json cfg = config_for(server);
    struct Row {
        const char* what;
        std::function<void(const std::filesystem::path& root)> spoil;
        std::function<std::string(const std::filesystem::path& root)> said;  // after "could not start: "
    };
    const Row rows[] = {
        {"a file where the state folder belongs",
         [](const std::filesystem::path& root) { write_file(root / "state", "a file"); },
         [](const std::filesystem::path&) { return std::string(); }},
        // A folder at the queue's ".tmp" is not the program's to remove: it is named.
        {"a folder where the queue's .tmp goes",
         [](const std::filesystem::path& root) { std::filesystem::create_directories(root / "state" / "pending_jobs.tmp"); },
         [](const std::filesystem::path& root) {
             return "The folder " + (root / "state").string() + " cannot be written: " +
                    (root / "state" / "pending_jobs.tmp").string() +
                    " is a folder where a temporary file goes; remove it. Velmora keeps the gift queue there.";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Program p(dump_indented(cfg, 2));
        row.spoil(p.root());
        EXPECT_EQ(p.run({"run"}, "quit\n"), 1) << p.out() << p.err();
        const std::string said = "OSTREL could not start: " + row.said(p.root());
        EXPECT_EQ(count(p.out() + p.err(), said), 1u) << p.out() << p.err();
        EXPECT_EQ(count(p.log("app.log"), "CRITICAL main      " + said), 1u) << p.log("app.log");
        EXPECT_EQ(count(p.out() + p.err(), "OSTREL stopped"), 0u);
    }
}

// The queue's ".tmp" name is the program's own: a link standing there goes at the start, without
// being followed, and the run goes on.
TEST(ConsoleMode, ALinkAtTheQueuesTmpNameGoesAtTheStart) {
    MockPaperServer server;
    const Json cfg = config_for(server);
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "a dangling link" : "a link to a file");
        Program p(dump_indented(cfg, 2));
        const std::filesystem::path outside = p.root() / "outside.json";
        if (!dangling) write_file(outside, "theirs");
        const std::filesystem::path tmp = p.root() / "state" / "pending_jobs.tmp";
        std::filesystem::create_directories(tmp.parent_path());
        std::filesystem::create_symlink(outside, tmp);
        EXPECT_EQ(p.run({"run"}, "quit\n"), 0) << p.out() << p.err();
        EXPECT_EQ(count(p.out() + p.err(), "could not start"), 0u) << p.out() << p.err();
        EXPECT_FALSE(std::filesystem::is_symlink(tmp));
        if (dangling)
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside)));
        else
            EXPECT_EQ(read_file(outside), "theirs");
    }
}

TEST(ConsoleMode, TestAsksFirstAndStopsOnAnyOtherAnswer) {
    Json cfg = parse_json(read_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
    // A game server that is not there: the question comes before the test needs it.
    cfg["minecraft"]["rcon_password"] = "x";
    cfg["minecraft"]["rcon_port"] = 1;
    Program p(dump_indented(cfg, 2));
    EXPECT_EQ(p.run({"test"}, "no\n"), 1) << p.out();
    EXPECT_NE(p.out().find(std::string(console::TEST_QUESTION)), std::string::npos);
    EXPECT_EQ(p.out().find("Traffic test started"), std::string::npos);
}

// The first line after the question is its answer; the lines after it reach the command loop,
// which serves the console during the test.
TEST(ConsoleMode, TestRunsWhenTheQuestionIsAnsweredYes) {
    Json cfg = parse_json(read_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
    cfg["minecraft"]["rcon_password"] = "";
    Program p(dump_indented(cfg, 2));
    Killed server;
    start_folder_server(p, "pw", server.proc);
    p.start({"test", "--quick"});
    const auto question = p.wait_for(std::string(console::TEST_QUESTION));
    ASSERT_TRUE(question) << p.out() << p.err();
    p.write("YES\nstatus\n");
    p.close_stdin();
    EXPECT_TRUE(p.wait_for("Traffic test started (quick)", START_S, *question)) << p.out();
    EXPECT_TRUE(p.wait_for("INFO    console   TikTok: TEST MODE", START_S, *question)) << p.out();
    EXPECT_EQ(p.wait_exit(), 0) << p.out();
    const std::string out = p.out();
    EXPECT_NE(out.find("Traffic test PASSED"), std::string::npos) << out;
    EXPECT_EQ(out.find("Console commands:"), std::string::npos) << out;
}

// With the simulated LIVE, a plain "connect" joins it: the placeholder name's stand-in, else the
// configured user.
TEST(ConsoleMode, PlainConnectJoinsTheSimulatedLive) {
    struct Case {
        std::string configured;
        std::string joined;
    };
    for (const Case& c : std::vector<Case>{{"YOUR_TIKTOK_USERNAME", "teststreamer"}, {"@alice", "alice"}}) {
        Json cfg = parse_json(read_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
        cfg["tiktok"]["username"] = c.configured;
        Program p(dump_indented(cfg, 2));
        p.start({"run", "--mock", "--simulate"});
        ASSERT_TRUE(p.wait_for(std::string(console::RUNNING_LINE))) << p.out() << p.err();
        p.write("connect\n");
        EXPECT_TRUE(p.wait_for("TikTok: CONNECTED to @" + c.joined)) << c.configured << "\n" << p.out();
        p.write("quit\n");
        p.close_stdin();
        EXPECT_EQ(p.wait_exit(), 0) << p.out();
        EXPECT_EQ(p.out().find("enter your TikTok username first"), std::string::npos) << p.out();
        // The console's own words, once: it has no Connect button to click.
        EXPECT_EQ(
            count(p.out(), "TikTok disconnected by you; it stays disconnected until you type connect\n"), 1u)
            << p.out();
        EXPECT_EQ(p.out().find("click Connect"), std::string::npos) << p.out();
    }
}

// A typed disconnect is told once (the quit after it has nothing left to disconnect), and a quit
// with boss jobs still waiting says so: six withers where four may live leave two queued.
TEST(ConsoleMode, QuitTellsTheWaitingBossesAndTheDisconnectOnce) {
    Program p(read_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
    p.start({"run", "--mock", "--simulate"});
    ASSERT_TRUE(p.wait_for(std::string(console::RUNNING_LINE))) << p.out() << p.err();
    p.write("connect\n");
    ASSERT_TRUE(p.wait_for("TikTok: CONNECTED to @teststreamer")) << p.out();
    for (int i = 0; i < 6; ++i) p.write("gift Doughnut\n");
    for (std::size_t from = 0, n = 0; n < 6; ++n) {
        const auto at = p.wait_for("-> wither_1 (", START_S, from);
        ASSERT_TRUE(at) << p.out();
        from = *at + 1;
    }
    p.write("disconnect\n");
    ASSERT_TRUE(p.wait_for("TikTok disconnected by you")) << p.out();
    p.write("quit\n");
    p.close_stdin();
    EXPECT_EQ(p.wait_exit(), 0) << p.out();
    EXPECT_EQ(count(p.out(), "TikTok disconnected by you; it stays disconnected until you type connect\n"),
              1u)
        << p.out();
    EXPECT_TRUE(
        std::regex_search(p.out(), std::regex("[0-9]+ boss job\\(s\\) still waiting[^\n]*: they end with "
                                              "this simulated run\n")))
        << p.out();
}

// The program against a server answering in the game's own words: an End teleport on a server
// without the End, a Black Hole in Survival and a nuke whose bomb the game will not summon are each
// set aside with the server's words, never DELIVERED, and the gifts behind them go through.
TEST(ConsoleMode, RefusedActionsAreSetAsideAndTheNextGiftsDelivered) {
    const std::string no_end = game_texts::format("argument.dimension.invalid", {"minecraft:the_end"});
    const std::string no_summon = game_texts::format("commands.summon.failed");
    const Json control{
        {"survival", true},
        {"nuke", true},
        {"players", {"Streamer"}},
        {"replies",
         {{{"prefix", "execute in minecraft:the_end"}, {"error", no_end}},
          {{"prefix", "execute "}, {"contains", " run summon minecraft:block_display "}, {"reply", no_summon}}}}};
    Json cfg = parse_json(read_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
    cfg["minecraft"]["rcon_password"] = "pw";
    cfg["actions"]["black_hole"] = Json{{"type", "chunk"}, {"fill", "black_hole"}};
    cfg["gifts"]["Planet"] = "black_hole";
    Program p(dump_indented(cfg, 2));
    Killed server;
    start_folder_server(p, "pw", server.proc, control);
    p.start({"run"});
    ASSERT_TRUE(p.wait_for(std::string(console::RUNNING_LINE))) << p.out() << p.err();
    p.write("gift TikTok\ngift GG\ngift Rose\ngift Planet\ngift Lion\ngift Rose\n");
    const std::string last = "DELIVERED totem to Streamer (gift Rose from Console)\n";
    std::optional<std::size_t> second;
    if (const auto first = p.wait_for(last)) second = p.wait_for(last, START_S, *first + last.size());
    ASSERT_TRUE(second) << p.out();
    p.write("quit\n");
    p.close_stdin();
    EXPECT_EQ(p.wait_exit(), 0);

    const std::string out = p.out();
    const std::string aside = "ERROR   app       Gift job ";
    const std::string rows[] = {
        aside + "1 (tp_to_end, gift TikTok from Console) set aside: End teleport: could not load the End "
                "platform chunks: " + no_end + "\n",
        aside + "4 (black_hole, gift Planet from Console) set aside: black_hole is a Chunk Replacement gift; it "
                "has no effect in this game mode\n",
        "ERROR   nuke      Nuke: could not summon the bomb: " + no_summon + "\n",
        aside + "5 (nuke, gift Lion from Console) set aside: nuke: could not summon the bomb: refused by the "
                "server: " + no_summon + "\n",
        "INFO    app       DELIVERED golden_apples to Streamer (gift GG from Console)\n",
    };
    for (const std::string& row : rows) EXPECT_EQ(count(out, row), 1u) << row << "\n" << out;
    EXPECT_EQ(count(out, " set aside: "), 3u) << out;
    EXPECT_EQ(count(out, "INFO    app       DELIVERED "), 3u) << out;  // GG and both Roses
}

TEST(ConsoleMode, OneRunPerConfigurationFile) {
    Program first;
    first.start({"run", "--mock"});
    ASSERT_TRUE(first.wait_for(std::string(console::RUNNING_LINE))) << first.out() << first.err();

    // A second program in the same folder: the same configuration file.
    Program second;
    std::filesystem::remove(second.root() / "config.json");
    EXPECT_EQ(second.run({"run", "--mock", "--config", (first.root() / "config.json").string()}), 3);
    EXPECT_NE(second.err().find("already running"), std::string::npos) << second.err();

    first.write("quit\n");
    first.close_stdin();
    EXPECT_EQ(first.wait_exit(), 0);
    // Once the first has ended, the lock is free again.
    Program third;
    EXPECT_EQ(third.run({"run", "--mock", "--config", (first.root() / "config.json").string()}, "quit\n"), 0);
}

TEST(ConsoleMode, CtrlCCleansUpAndEndsWithZero) {
    Program p;
    p.start({"run", "--mock"});
    ASSERT_TRUE(p.wait_for(std::string(console::RUNNING_LINE))) << p.out() << p.err();
    p.write("spawn zombie\n");
    ASSERT_TRUE(p.wait_for("Spawned mob zombie"));
    p.signal(SIGINT);
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_NE(p.out().find("Removed 1 viewer-spawned mob(s) on exit"), std::string::npos) << p.out();
}

}  // namespace
}  // namespace ostrel::testing
