// The Parkour server object with the fake `java`: a prepared folder started, another map's server
// or the Survival server stopped first, refusals, and the Dropper world repair.

#include "ostrel/parkour/parkour_server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "java_script.hpp"
#include "lock_holder.hpp"
#include "log_lines.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/dropper/world.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/leak_check.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/server/ownership.hpp"
#include "ostrel/util/text.hpp"
#include "ostrel/world/world_change.hpp"
#include "ostrel/world/world_reset.hpp"
#include "parkour_maps.hpp"
#include "plugin_jar.hpp"
#include "parkour_server_fixture.hpp"
#include "server_fixture.hpp"

namespace ostrel::parkour {
namespace {

namespace fs = std::filesystem;
using server_proc::PaperServer;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::MatchesRegex;
using testing::read_file;
using ::testing::StartsWith;
using testing::write_file;

// Open descriptors of this process that name `file`.
int open_handles(const fs::path& file) {
    // The kernel shows each descriptor as a link to a resolved absolute path, so `file` must be
    // absolute and free of links to match. A file deleted while open reads with " (deleted)"
    // appended and is not counted. An unreadable entry gives an empty path, and a directory that
    // cannot be opened gives 0.
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code lec;
        if (fs::read_symlink(e.path(), lec) == file) ++n;
    }
    return n;
}

// One folder goes through a first start, a repeated start, a start with a reduced
// server.properties, then a stop and a second run. The steps build on each other: the repeats need
// the first process alive, and the log comparison needs it ended.
TEST_F(ParkourServerTest, StartsAPreparedFolder) {
    auto srv = make("pp1");
    EXPECT_EQ(srv->status(), "not running");
    const std::string text = started(*srv);
    EXPECT_THAT(
        text,
        MatchesRegex(
            R"(Starting the Parkour server \(parkour_server/, pid [0-9]+\); the first start takes ~1 min)"));
    EXPECT_EQ(srv->status(), "starting");
    // start() returns while the new process is still coming up, so its argument file is waited for
    // before it is read.
    ASSERT_TRUE(testing::wait_until([&] { return fs::exists(sd / "fake_java_args.txt"); }));
    // The 1G and 3G come from server_ram_min and server_ram_max in config(), and the first entry
    // shows that the java placed under RUNTIME() was used.
    EXPECT_EQ(split_lines(read_file(sd / "fake_java_args.txt")),
              (std::vector<std::string>{java25.string(), "-Xms1G", "-Xmx3G", "-XX:+UseG1GC", "-jar",
                                        "paper.jar", "--nogui"}));
    // SetUp makes the jar at PLUGIN() and never copies it into the folder, so this copy is the
    // work of start().
    EXPECT_TRUE(fs::exists(sd / "plugins" / "VelmoraParkour.jar"));
    const std::string props = read_file(sd / "server.properties");
    EXPECT_THAT(props, HasSubstr("level-name=pp1\n"));
    EXPECT_THAT(props, HasSubstr("server-port=" + std::to_string(game_port) + "\n"));
    EXPECT_THAT(props, HasSubstr("rcon.port=" + std::to_string(parkour_rcon) + "\n"));
    EXPECT_TRUE(fs::exists(sd / "pp1/datapacks/velmora_clean_chat/pack.mcmeta"));
    EXPECT_TRUE(fs::exists(sd / "pp1/datapacks/velmora_compat/pack.mcmeta"));
    EXPECT_TRUE(fs::exists(sd / "pp1/velmora_levels.json"));
    // The pid file, the process object and the text shown to the user must name the same process.
    // The file is compared as a whole record, not just by its number.
    const std::string pid = std::to_string(ownership::read_pid_file(srv->pid_file()).pid());
    EXPECT_EQ(ownership::read_pid_file(srv->pid_file()), ownership::record_of(srv->proc()->pid()));
    EXPECT_THAT(text, HasSubstr("pid " + pid + ")"));
    // Up to here status() answers "starting"; the repeated start below expects "already running".
    ASSERT_TRUE(testing::wait_until([&] { return srv->running(); }));

    // Started again: nothing new, also when server.properties lost its level-name.
    EXPECT_EQ(srv->start(), "The Parkour server is already running");
    EXPECT_EQ(srv->status(), "already running");
    // A file without its port lines is read with the launch ports, not Paper's default 25565,
    // which another program may hold (held here, by whoever).
    const int paper_port = 25565;
    // The bind may fail because some other program has the port. Either outcome serves: with bound
    // true this socket is the holder, otherwise ownership::held must confirm another one.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(paper_port);
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bound = ::bind(held, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(held, 4) == 0;
    ASSERT_TRUE(bound || ownership::held(paper_port)) << "25565 neither free nor held";
    // The rewritten file has neither level-name nor server-port, so the game port can come only
    // from the launch ports that make() sets.
    write_file(sd / "server.properties", "rcon.port=" + std::to_string(parkour_rcon) + "\n");
    auto second = make("pp1");
    EXPECT_EQ(second->start(), "The Parkour server is already running");
    // The process belongs to srv; the second object found it running and launched none of its own.
    EXPECT_EQ(second->proc(), nullptr);
    ::close(held);

    // The log grows across two runs.
    parkour::write_properties(sd, "pp1", ports());
    // The log is named after the folder: "server_" plus "parkour_server" plus ".log". Both runs
    // therefore write to the same file.
    const fs::path log = ROOT() / "logs" / "server_parkour_server.log";
    // The stop comes before the size is taken, so the first process can add nothing afterwards. It
    // is also needed for the next start, which would otherwise answer "already running".
    ASSERT_TRUE(srv->stop_and_wait(30));
    const auto first_size = fs::file_size(log);
    EXPECT_GT(first_size, 0u);
    auto again = make("pp1");
    EXPECT_THAT(started(*again), StartsWith("Starting the Parkour server"));
    ASSERT_TRUE(testing::wait_until([&] { return fs::file_size(log) > first_size; }));
}

// Both maps share one folder and one pair of ports, so starting pp3 has to end the process that
// runs pp1 and then rewrite level-name.
TEST_F(ParkourServerTest, AnotherMapsServerIsStoppedFirst) {
    testing::LogLines log("parkour", true);
    auto pp1 = make("pp1");
    started(*pp1);
    ASSERT_TRUE(up(*pp1));
    // A handle to the first process is kept so that its end can be checked after the second start.
    const auto old = pp1->proc();
    auto pp3 = make("pp3");
    EXPECT_THAT(started(*pp3), StartsWith("Starting the Parkour server"));
    EXPECT_TRUE(
        log.has("INFO The Parkour server is still running Parkour Paradise 1; stopping it to start Parkour "
                "Paradise 3"));
    // poll() is false once the process has ended.
    EXPECT_FALSE(old->poll());
    // The level name is the map's world folder, not its id: pp1 uses "pp1", while pp3 uses
    // "parkour".
    EXPECT_THAT(read_file(sd / "server.properties"), HasSubstr("level-name=parkour\n"));
}

// The running map is named from level-name in server.properties. A value that belongs to no known
// map is shown as it stands, here "custom".
TEST_F(ParkourServerTest, AWorldNoMapOwnsIsNamedByItsFolder) {
    testing::LogLines log("parkour", true);
    auto pp1 = make("pp1");
    started(*pp1);
    ASSERT_TRUE(up(*pp1));
    std::string props = read_file(sd / "server.properties");
    // 14 is the length of "level-name=pp1", so exactly that text is replaced and the newline after
    // it stays. Were the line absent, find would give npos and replace would throw.
    props.replace(props.find("level-name=pp1"), 14, "level-name=custom");
    write_file(sd / "server.properties", props);
    auto pp3 = make("pp3");
    started(*pp3);
    EXPECT_TRUE(
        log.has("INFO The Parkour server is still running custom; stopping it to start Parkour Paradise 3"));
}

// Two starts meet a server that ignores the stop: in the first, ending it by force fails too, and
// in the second it works.
TEST_F(ParkourServerTest, AServerThatDoesNotStopIsEnded) {
    testing::LogLines log("parkour", true);
    // Written before the start, so that the process launched next takes up the setting.
    write_file(sd / "fake_java.json", R"({"ignore_stop": true})");
    auto pp1 = make("pp1");
    started(*pp1);
    ASSERT_TRUE(up(*pp1));

    auto failing = make("pp3");
    // The wait for an orderly stop is cut to 1, which keeps the test short; the replaced force_end
    // then reports that the process could not be ended.
    failing->refresh_stop_s = 1;
    failing->force_end = [](PaperServer&) { return false; };
    // The failure comes back as text for the user and not as an exception, and pp1's process goes
    // on running for the second half.
    EXPECT_EQ(failing->start(),
              "The Parkour server with Parkour Paradise 1 could not be stopped. Restart your PC, then open "
              "Velmora again.");
    EXPECT_EQ(failing->status(), "missing");

    // Removed so that pp3's own process obeys a stop. The pp1 process, started earlier, still
    // ignores it, as the warning below shows.
    fs::remove(sd / "fake_java.json");
    auto pp3 = make("pp3");
    // force_end keeps its default here, so the process is really ended.
    pp3->refresh_stop_s = 1;
    EXPECT_THAT(started(*pp3), StartsWith("Starting the Parkour server"));
    // The warning's "2.5 minutes" is fixed wording: it reads the same although refresh_stop_s is 1
    // here.
    EXPECT_TRUE(log.has(
        "WARNING The Parkour server with Parkour Paradise 1 did not stop within 2.5 minutes: ending it"));
    EXPECT_FALSE(pp1->proc()->poll());
}

// The two servers share the game port, so Survival must be gone before Parkour can listen on it.
TEST_F(ParkourServerTest, TheSurvivalServerIsStoppedFirst) {
    testing::LogLines log("parkour", true);
    PaperServer survival(cfg);
    survival.java_search = [&] { return std::optional<std::string>(java.string()); };
    EXPECT_THAT(survival.start(), StartsWith("Starting the Minecraft server"));
    track(survival.proc());
    // Parkour's start is tried once Survival holds the shared port, which is the conflict under
    // test.
    ASSERT_TRUE(testing::wait_until([&] { return server_proc::port_open(game_port); }));
    auto srv = make("pp1");
    EXPECT_THAT(started(*srv), StartsWith("Starting the Parkour server"));
    EXPECT_TRUE(log.has(
        "INFO Velmora's Survival server (server/) is still running; stopping it for Parkour (it saves "
        "the world first)"));
    EXPECT_FALSE(survival.proc()->poll());
}

// Its text names the port and its holder, and moves no port: the Parkour server's are fixed. The
// Survival folder's look, made for Parkour's sake, says nothing of its own.
TEST_F(ParkourServerTest, ATestListenerOnTheGamePortIsLeftAlone) {
    testing::LogLines log("server", true);
    // The holder of the port is the test process itself, a program that the server object did not
    // start and must not end.
    const Listener listener(game_port);
    ASSERT_TRUE(listener.ok());
    auto srv = make("pp1");
    const std::string text = srv->start();
    EXPECT_THAT(text, StartsWith("Port " + std::to_string(game_port) + " is taken by "));
    EXPECT_THAT(text, HasSubstr("Velmora neither plays on it nor stops it."));
    EXPECT_THAT(text, HasSubstr("Stop that server where it runs: the Parkour server always runs on ports " +
                                std::to_string(game_port) + " and " + std::to_string(parkour_rcon) + "."));
    EXPECT_THAT(text, Not(HasSubstr("other ports")));
    EXPECT_THAT(text, Not(HasSubstr("Survival?")));
    // "taken" is a status of its own, apart from "missing" for an unprepared folder and "not
    // running" for a prepared one.
    EXPECT_EQ(srv->status(), "taken");
    EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("give server/ other ports"))));
    // The listener still accepts connections, so the refused start did not close it.
    EXPECT_TRUE(server_proc::port_open(game_port));
    EXPECT_EQ(srv->proc(), nullptr);
}

// server.properties as a link to a private file outside the folder: every Parkour and Dropper start
// refuses it with words before anything is written, so the file's lines (a token among them) are
// never copied into the folder. A private file of the folder's own keeps its mode when rewritten.
TEST_F(ParkourServerTest, ALinkAtTheSettingsFileIsNotReadThrough) {
    const std::filesystem::path file = sd / "server.properties";
    const std::filesystem::path secret = root() / "elsewhere" / "secret.properties";
    testing::write_file(secret, "token=s3cret\n");
    // Owner read and write is mode 0600, which makes the target a private file.
    std::filesystem::permissions(secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::remove(file);
    std::filesystem::create_symlink(secret, file);
    // The dropper world is not installed in this folder, yet its start gives the link's words and
    // not "not prepared yet": the link is refused before that check.
    for (const char* map : {"pp1", "dropper"}) {
        SCOPED_TRACE(map);
        auto srv = make(map);
        // started() and not start(), so that a process launched against expectation would still be
        // tracked.
        const std::string text = started(*srv);
        EXPECT_NE(text.find(file.string() + " is a link to " + secret.string() +
                            ": Velmora writes this file only as a file of its own in " + sd.string() +
                            ", never through a link."),
                  std::string::npos)
            << text;
        EXPECT_EQ(srv->proc(), nullptr);
        EXPECT_TRUE(std::filesystem::is_symlink(file));
        EXPECT_EQ(testing::read_file(secret), "token=s3cret\n");
        // Called directly, the writer throws UserError; start() gives the same refusal as its
        // returned text.
        EXPECT_THROW(parkour::write_properties(sd, map, ports()), UserError);
    }
    // This removes the link itself; the file it points to stays.
    std::filesystem::remove(file);
    testing::write_file(file, "rcon.password=mine\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    parkour::write_properties(sd, "pp1", ports());
    // The mask keeps the permission bits alone for the comparison, which must still give 0600
    // after the rewrite.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Rewriting sets the map and port lines and keeps lines it does not manage, such as this
    // password.
    EXPECT_NE(testing::read_file(file).find("rcon.password=mine\n"), std::string::npos);
}

// With server_dir set to "server", the Parkour folder and the Survival folder are the same.
// stop_survival() must then return false and leave the process alone, since it would be stopping
// the server of its own folder.
TEST_F(ParkourServerTest, AParkourFolderNamedServerSkipsItself) {
    PaperServer survival(cfg);
    survival.java_search = [&] { return std::optional<std::string>(java.string()); };
    survival.start();
    track(survival.proc());
    ASSERT_TRUE(testing::wait_until([&] { return server_proc::port_open(game_port); }));
    auto srv = make("pp1", "server");
    EXPECT_FALSE(srv->stop_survival());
    EXPECT_TRUE(survival.proc()->poll());
}

// Every case takes one needed piece away from a complete folder and expects the same words, the
// status "missing" and no process.
TEST_F(ParkourServerTest, NotPreparedAsOneTable) {
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"no java", [&] { fs::remove_all(RUNTIME()); }},
        {"no paper", [&] { fs::remove(sd / "paper.jar"); }},
        {"no world", [&] { fs::remove_all(sd / "parkour"); }},
        {"no plugin copy", [&] { fs::remove_all(sd / "plugins"); }},
        {"no properties", [&] { fs::remove(sd / "server.properties"); }},
        {"no eula", [&] { fs::remove(sd / "eula.txt"); }},
    };
    // The copy is made before the plugin is installed, so each round restores the folder and then
    // calls install_plugin again.
    const std::string backup = (root() / "backup").string();
    fs::copy(sd, backup, fs::copy_options::recursive);
    install_plugin(sd);
    // Something answers on the RCON port a folder without server.properties would fall back to
    // (the Survival server's): no server of this folder.
    const Listener survival_rcon(0);
    ASSERT_TRUE(survival_rcon.ok());
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(sd);
        fs::copy(backup, sd, fs::copy_options::recursive);
        install_plugin(sd);
        // The Java runtime lies outside the copied folder. Once the "no java" round has deleted
        // it, restoring the folder does not bring it back, so it is placed again here.
        if (!fs::exists(java25)) {
            testing::place_program(testing::fake_java_binary(), java25);
            write_file(java25.parent_path() / "java-version.txt", testing::java_answer(25));
        }
        // The finder remembers its result, so without this a round could be answered from the
        // state of an earlier one.
        java_finder::clear_cache_for_tests();
        spoil();
        // pp3 fits the "no world" case, which deletes "parkour", the world folder of that map.
        auto srv = make("pp3");
        // Nothing listens on this fallback game port, while the fallback RCON port does answer. An
        // answering RCON port must not be enough to count as this folder's server.
        srv->default_game_port = game_port;
        srv->default_rcon_port = survival_rcon.port();
        // The plugin would be copied by refresh_plugins: its copy stays missing only without the jar.
        if (name == "no plugin copy") fs::rename(PLUGIN(), root() / "plugin.jar");
        EXPECT_EQ(srv->start(),
                  "Parkour Paradise 3 is not prepared yet: click 'Prepare Parkour' on the Dashboard");
        EXPECT_EQ(srv->status(), "missing");
        EXPECT_EQ(srv->proc(), nullptr);
        // The jar goes back to its place, since the later rounds install the plugin from it.
        if (name == "no plugin copy") fs::rename(root() / "plugin.jar", PLUGIN());
    }
    // The Dropper's words name the Dropper dashboard's button.
    auto dropper = make("dropper", "dropper_server");
    // No dropper_server folder was made, so this object finds nothing prepared at all.
    dropper->default_game_port = game_port;
    dropper->default_rcon_port = survival_rcon.port();
    EXPECT_EQ(dropper->start(), "Dropper is not prepared yet: click 'Prepare Dropper' on the Dashboard");
    EXPECT_EQ(dropper->proc(), nullptr);
}

// The folder already holds a plugin copy, so it counts as prepared; what is missing is the jar
// that start() refreshes the copy from. This case throws SetupError, whereas a folder lacking both
// copy and jar gets the "not prepared yet" text.
TEST_F(ParkourServerTest, AMissingPluginFailsBeforeTheLaunch) {
    install_plugin(sd);
    fs::remove(PLUGIN());
    auto srv = make("pp1");
    try {
        srv->start();
        ADD_FAILURE() << "no error";
    } catch (const server_setup::SetupError& e) {
        EXPECT_STREQ(e.what(),
                     "The VelmoraParkour plugin is missing from the app folder. Reinstall Velmora.");
    }
    EXPECT_EQ(srv->proc(), nullptr);
    EXPECT_EQ(srv->status(), "not running");
    // The failed start must leave no descriptor of the server log open in this process.
    EXPECT_EQ(open_handles(ROOT() / "logs" / "server_parkour_server.log"), 0);
}

// Both threads use the same object. One call must launch, and the other must see that launch and
// not begin a second.
TEST_F(ParkourServerTest, TwoStartsAtOnceLaunchOneProcess) {
    auto srv = make("pp1");
    std::string a, b;
    std::thread t1([&] { a = srv->start(); });
    std::thread t2([&] { b = srv->start(); });
    t1.join();
    t2.join();
    if (auto p = srv->proc()) track(p);
    // Each comparison adds 0 or 1: one "Starting" text and one "already running" text give 1, and
    // two launches would give 2.
    const int starts = (a.rfind("Starting", 0) == 0) + (b.rfind("Starting", 0) == 0);
    EXPECT_EQ(starts, 1) << a << " / " << b;
    EXPECT_THAT(a + b, HasSubstr("The Parkour server is already running"));
}

// needs_restart() is decided here from files alone, as no server is started: level-name tells the
// world, and dropper_levels.json holds the key of the design it was built from.
TEST_F(ParkourServerTest, NeedsRestartAsOneTable) {
    const auto key = dropper::world::design_key("dropper");
    struct Case {
        std::string map, level, levels, want;
    };
    // An empty `levels` means no file, and an empty `want` means no restart. In the second row the
    // key differs but the level is pp1, so it does not count. Missing or unparsable tables give no
    // reason either. The last row has the right level, valid JSON and another key, and so asks for
    // a restart.
    const std::vector<Case> cases = {
        {"pp1", "pp1", "", ""},
        {"dropper", "pp1", R"({"key": "0000"})", ""},
        {"dropper", "dropper", "", ""},
        {"dropper", "dropper", "not json", ""},
        {"dropper", "dropper", R"({"key": ")" + key + R"("})", ""},
        {"dropper", "dropper", R"({"key": "0123456789abcdef"})",
         "the Dropper levels were changed by the update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map + " " + c.level + " " + c.levels);
        write_file(sd / "server.properties", "level-name=" + c.level + "\n");
        // Without this the tables of the row before would still be there for a row that wants
        // none.
        fs::remove(sd / "dropper" / "dropper_levels.json");
        if (!c.levels.empty()) write_file(sd / "dropper" / "dropper_levels.json", c.levels);
        EXPECT_EQ(make(c.map)->needs_restart(), c.want);
    }
}

// Map and folder stay the same between the two starts, so the differing key is the sole reason to
// stop the first server.
TEST_F(ParkourServerTest, ADropperServerOnOldLevelsIsRestartedWithNewTables) {
    testing::ship_dropper("dropper");
    ASSERT_THAT(install_map(sd, {}, {}, "dropper"), StartsWith("Dropper: 3 levels"));
    parkour::write_properties(sd, "dropper", ports());
    auto srv = make("dropper");
    srv->refresh_stop_s = 10;
    started(*srv);
    ASSERT_TRUE(up(*srv));
    // Kept so that the end of this process can be checked after the second start.
    const auto first = srv->proc();
    // The running world's tables are of an older design.
    Json old = parse_json(read_file(sd / "dropper" / "dropper_levels.json"));
    old["key"] = "0123456789abcdef";
    write_file(sd / "dropper" / "dropper_levels.json", dump_line(old));
    auto next = make("dropper");
    next->refresh_stop_s = 10;
    EXPECT_THAT(started(*next), StartsWith("Starting the Parkour server"));
    EXPECT_FALSE(first->poll());
    // The second start has written the tables again with the current design's key, so a further
    // start finds nothing outdated.
    EXPECT_EQ(parse_json(read_file(sd / "dropper" / "dropper_levels.json"))["key"],
              dropper::world::design_key("dropper"));
}

// Time is a manual clock, so the guard's limit of 10 passes without waiting. Two starts hang in a
// row, the world is made again, and the third start completes.
TEST_F(ParkourServerTest, TheStartGuardRepairsAStuckDropperWorld) {
    testing::ship_dropper("dropper");
    ASSERT_THAT(install_map(sd, {}, {}, "dropper"), StartsWith("Dropper: 3 levels"));
    parkour::write_properties(sd, "dropper", ports());
    auto srv = make("dropper");
    const fs::path next = sd / "fake_java_next.json";
    // The file applies to one start: the process that takes it up also removes it, so a hang has
    // to be queued anew for every start that should get stuck.
    const auto hang_next_start = [&] { write_file(next, R"({"hang_at": "Preparing spawn area: 16%"})"); };
    // The start has taken the hang and stands at its line.
    const auto hanging = [&] {
        // Both conditions are needed. The hang file being gone shows that the newest process took
        // it, and the 16% line shows that it has reached the point where it stands still.
        return testing::wait_until([&] {
            return !fs::exists(next) &&
                   server_proc::start_progress(*srv).last_line.find("16%") != std::string::npos;
        });
    };
    ManualClock clock;
    server_proc::StartGuard guard(
        *srv, [] { return false; }, [](PaperServer& s) { return repair_world(s); }, 10, clock);
    log::Capture cap;
    hang_next_start();
    started(*srv);
    ASSERT_TRUE(hanging());
    // Queued before the guard acts, because the restart happens inside check() and the new process
    // must find the file already there.
    hang_next_start();
    // The first look at a line cannot be a hang yet. After 11 on the clock with the same line, the
    // limit of 10 is exceeded and check() restarts the server.
    EXPECT_EQ(guard.check(), std::nullopt);
    clock.advance(11);
    EXPECT_EQ(guard.check(), "restarted");
    // A restart replaces the process, so the new one has to be tracked as well.
    if (auto p = srv->proc()) track(p);
    ASSERT_TRUE(hanging());
    EXPECT_EQ(guard.check(), std::nullopt);
    clock.advance(11);
    EXPECT_EQ(guard.check(), "restarted");
    if (auto p = srv->proc()) track(p);
    EXPECT_TRUE(cap.contains(log::Level::WARNING,
                             "The Dropper world was set aside and made again; the server builds "
                             "the levels on this start (about a minute)."));
    bool started_logged = false;
    for (const auto& r : cap.records())
        if (r.level == log::Level::INFO && r.message().rfind("Starting the Parkour server", 0) == 0)
            started_logged = true;
    EXPECT_TRUE(started_logged);
    // No hang was queued for this third start, so it runs to its end.
    EXPECT_TRUE(testing::wait_until([&] { return server_proc::start_progress(*srv).done; }));
}

// The repair touches Dropper maps alone: for pp3 it returns nothing and changes neither the
// settings nor the world.
TEST_F(ParkourServerTest, RepairWorld) {
    ManualClock clock;
    auto pp3 = make("pp3");
    const auto before = read_file(sd / "server.properties");
    EXPECT_EQ(repair_world(*pp3, clock), std::nullopt);
    EXPECT_EQ(read_file(sd / "server.properties"), before);
    EXPECT_TRUE(fs::exists(sd / "parkour" / "level.dat"));

    testing::ship_dropper("dropper");
    auto drop = make("dropper");
    // This belongs to another map, whose name also begins with "dropper". Clearing old set-aside
    // folders of "dropper" must not take it along.
    fs::create_directories(sd / "dropper_short_stuck_20200101_000000");
    const std::string text =
        "The Dropper world was set aside and made again; the server builds the levels on this start (about a "
        "minute).";
    EXPECT_EQ(repair_world(*drop, clock), text);
    EXPECT_TRUE(map_installed(sd, "dropper"));
    // SetUp left level-name at pp1; the repair also points the settings at the world it has made.
    EXPECT_THAT(read_file(sd / "server.properties"), HasSubstr("level-name=dropper\n"));
    std::vector<std::string> stuck;
    for (int i = 0; i < 3; ++i) {
        // The set-aside folder carries a time stamp, so the clock moves on by a second to give
        // each repair its own name.
        clock.advance(1.0);
        EXPECT_EQ(repair_world(*drop, clock), text);
    }
    for (const auto& e : fs::directory_iterator(sd))
        if (e.path().filename().string().find("_stuck_") != std::string::npos)
            stuck.push_back(e.path().filename().string());
    std::sort(stuck.begin(), stuck.end());
    // Three repairs of an existing world leave one set-aside folder, the newest, beside the other
    // map's. "dropper_short" sorts before "dropper_stuck", hence the fixed indexes.
    ASSERT_EQ(stuck.size(), 2u);
    EXPECT_EQ(stuck[0], "dropper_short_stuck_20200101_000000");
    // The clock has not moved since the last repair, so its present time gives that repair's
    // stamp.
    EXPECT_EQ(stuck[1], "dropper_stuck_" + detail::local_stamp(clock.wall()));
}

// A world folder moves (the map install's leftover set aside, the Dropper world set aside by the
// repair) only under the folder's change lock: held by another program or by a change in this one,
// the move is refused with the change's words and nothing moves. Once the other program has ended,
// the lock file it left is taken over and the move runs once.
TEST_F(ParkourServerTest, WorldMovesTakeTheFoldersChangeLock) {
    ManualClock clock;
    testing::ship_dropper("dropper");
    auto drop = make("dropper");
    ASSERT_THAT(install_map(sd, {}, {}, "dropper"), StartsWith("Dropper: 3 levels"));
    const fs::path zip = root() / "pp2.zip";
    write_file(zip, testing::map_zip("pp2"));
    const fs::path lock = sd / world::CHANGE_LOCK;
    // Directory order is unspecified, so the names are sorted to make two listings comparable.
    const auto entries = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(sd)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Move {
        std::string name;
        std::string map;    // its world folder is set aside as <world><aside><stamp>
        std::string aside;
        std::function<void()> run;
    };
    const std::vector<Move> moves = {
        {"map install", "pp2", "_leftover_", [&] { install_map(sd, {}, {}, "pp2", "", zip); }},
        {"dropper repair", "dropper", "_stuck_", [&] { repair_world(*drop, clock); }},
    };
    const std::string busy_here = "The world of " + sd.string() + " is being changed already; nothing was changed.";
    const auto busy_there = [&](pid_t pid) {
        return "A world change of " + sd.string() + " runs in another program (process " + std::to_string(pid) +
               "); nothing was changed. Try again once it has ended.";
    };
    for (const Move& m : moves) {
        const std::string world = map_info(m.map).world;
        // For pp2 this creates the world folder, which makes it a leftover without a finished
        // install; for the Dropper it marks the installed world. The text lets the folder be
        // recognised after the move.
        write_file(sd / world / "streamer.txt", m.name);
        const auto refused = [&](const std::string& words) {
            // Listed while the lock is already held, so a lock file appears in both listings and
            // does not count as a change.
            const auto before = entries();
            try {
                m.run();
                ADD_FAILURE() << m.name << ": not refused";
            } catch (const world::ChangeBusy& e) {
                EXPECT_EQ(std::string(e.what()), words) << m.name;
            }
            EXPECT_EQ(entries(), before) << m.name;
            EXPECT_EQ(read_file(sd / world / "streamer.txt"), m.name);
        };
        {
            // The lock is released at the end of this block, before the other program takes its
            // turn.
            const world::ChangeLock change(sd);
            refused(busy_here);
        }
        {
            // Here the holder is a separate process, and the refusal names its pid.
            testing::LockHolder other(lock);
            refused(busy_there(other.pid()));
        }
        ASSERT_TRUE(fs::exists(lock)) << "as a killed holder leaves it";
        clock.advance(1.0);
        m.run();
        std::vector<std::string> aside;
        // For the repair the prefix is "dropper" plus "_stuck_", which matches the set-aside
        // folder whatever its stamp.
        for (const auto& name : entries())
            if (name.rfind(world + m.aside, 0) == 0) aside.push_back(name);
        // One folder shows that the move ran once and that neither refused attempt had set
        // anything aside.
        ASSERT_EQ(aside.size(), 1u) << m.name;
        EXPECT_EQ(read_file(sd / aside[0] / "streamer.txt"), m.name);
        EXPECT_TRUE(map_installed(sd, m.map)) << m.name;
        // The lock file left by the ended holder was taken over and then removed with the finished
        // move.
        EXPECT_FALSE(fs::exists(lock)) << m.name;
    }
}

// The bridge in the Parkour mode starts the real server object with the fake java, its controller
// reaches the server over the RCON port and password the server object wrote, and the close stops it.
TEST_F(ParkourServerTest, TheBridgeRunsTheModeOnItsOwnServer) {
    // The fake server reports Steve as online, which lets the controller find its player further
    // down.
    write_file(sd / "fake_java.json", R"({"players": ["Steve"]})");
    testing::LogLines gui("gui", true);
    testing::LogLines parkour_log("parkour", true);
    // The registry's own factory with the test's free ports; registries and bridges are never
    // destroyed (the controller thread is detached).
    auto* registry = kept_for_life(new ModeRegistry());
    registry->set_server(
        "parkour",
        [this](const Json& c) -> std::unique_ptr<ServerObject> {
            // This does what make() does, but with the configuration that the bridge passes in, so
            // the ports and polling are the test's and the rest is the mode's.
            auto srv = std::make_unique<ParkourServer>(c);
            srv->set_launch_ports(ports());
            srv->places = testing::no_places();
            srv->poll_s = 0.1;
            return srv;
        },
        true, [](ServerObject& s) { return repair_world(s); });
    Json cfg = default_config(load_config(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
    cfg["parkour"]["map"] = "pp1";
    BackendOptions o;
    o.mode = "parkour";
    o.start_server = true;
    o.modes = registry;
    auto* bridge = kept_for_life(new Backend(cfg, o));
    bridge->start();
    ASSERT_TRUE(bridge->wait_ready(60.0));
    // Being ready is not taken as success: a startup that failed would show its reason here.
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    // The cast is to a reference, so a server of another type would throw and not give a null
    // pointer.
    auto& srv = dynamic_cast<ParkourServer&>(bridge->server());
    if (auto p = srv.proc()) track(p);
    EXPECT_THAT(gui.lines(), ::testing::Contains(MatchesRegex(
                                 R"(INFO Starting the Parkour server \(parkour_server/, pid [0-9]+\); )"
                                 R"(the first start takes ~1 min)")));
    // This line proves the whole path: the server came up, RCON accepted the written port and
    // password, and the player was resolved.
    ASSERT_TRUE(testing::wait_until([&] { return parkour_log.has("INFO Parkour player: Steve"); }, 60.0));

    ASSERT_TRUE(bridge->call(ops::engine::shutdown(true)).wait_ready(60.0));
    EXPECT_TRUE(gui.has("INFO Asked the Minecraft server to stop (it saves the world first)"));  // over RCON
    // The shutdown call asks the server to stop, and the process may take longer to end, so its
    // end is waited for separately.
    EXPECT_TRUE(testing::wait_until([&] { return !srv.running(); }, 60.0));
}

}  // namespace
}  // namespace ostrel::parkour
