// The game program (find, launch, status), the link-backed gateway and the fake game itself.

#include "ostrel/horror/game.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "horror_fixture.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/util/paths.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Puts a small file at `p`, making its parent folders first. That is enough where a program only
// has to exist: in the search rows, and in the launch test whose starter is replaced and runs
// nothing.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    write_file(p, "exe");
}

// The fields of /proc/<pid>/stat after the command: state, ppid, pgrp, session.
std::vector<std::string> stat_fields(pid_t pid) {
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command stands in parentheses and may itself hold spaces or a ')', so the split starts
    // after the last one; the 2 skips that ')' and the space behind it. "12 (a) b) S 1 12 12" thus
    // gives S, 1, 12, 12.
    std::istringstream in(text.substr(text.rfind(')') + 2));
    std::vector<std::string> out;
    for (std::string f; in >> f && out.size() < 4;) out.push_back(f);
    return out;
}

// Lists the open descriptors of a process as "number=target", such as "0=/dev/null". `proc` is a
// pid or "self". A process whose folder cannot be opened gives an empty set instead of an
// exception.
std::set<std::string> fd_targets(const std::string& proc) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + proc + "/fd", ec)) {
        // A descriptor can be closed between the listing and this read, so one that no longer
        // resolves is left out.
        std::error_code rec;
        const auto target = fs::read_symlink(e.path(), rec);
        if (!rec) out.insert(e.path().filename().string() + "=" + target.string());
    }
    return out;
}

TEST_F(HorrorTest, FindGameTakesTheFirstExistingProgramAfreshAtEveryCall) {
    // With ROOT one level down, the build beside the installation lies directly under root(), and
    // ROOT/games under root()/install.
    set_root_for_tests(root() / "install");
    const fs::path build = root() / "Murkfall/Build/Murkfall/Murkfall.exe";
    const fs::path games = root() / "install/games/Murkfall/Murkfall.exe";
    const fs::path installed = appdata / "Programs/Murkfall/Murkfall.exe";
    const fs::path own = root() / "elsewhere/game.bin";
    for (const auto& p : {build, games, installed, own}) touch(p);
    fs::create_directories(root() / "a folder");

    struct Case {
        Json game_path;
        std::vector<fs::path> removed;  // before this row, cumulative
        std::optional<fs::path> found;
    } cases[] = {
        {own.string(), {}, own},                         // configured, any name, wins
        {(root() / "a folder").string(), {}, build},     // a folder is skipped
        {(root() / "missing.exe").string(), {}, build},  // a missing file too
        {nullptr, {}, build},                            // the build beside the installation
        {"", {build}, games},                            // then ROOT/games
        {"", {games}, installed},                        // then the installed copy
        {"", {installed}, std::nullopt},                 // nowhere
        {own.string(), {}, own},                         // a changed game_path counts at once
    };
    // The rows share one disk and one configuration, so their order matters: each removal uncovers
    // the next place in the search. `own` is never removed, which lets the last row find it again
    // after the row that found nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(dump_line(c.game_path));
        for (const auto& r : c.removed) fs::remove(r);
        // A null row takes the key out altogether, while "" leaves it present but empty; both must
        // fall through to the default places.
        if (c.game_path.is_null())
            cfg["horror"].erase("game_path");
        else
            cfg["horror"]["game_path"] = c.game_path;
        EXPECT_EQ(horror::find_game(cfg), c.found);
    }
    // A configuration without a horror section must not throw. The three default places have been
    // emptied by the rows above, so nothing is found.
    EXPECT_EQ(horror::find_game(Json()), std::nullopt);

    // Without LOCALAPPDATA the installed copy is never looked for under the working folder.
    touch(root() / "cwd/Programs/Murkfall/Murkfall.exe");
    ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", (root() / "xdg").string());
    // The working folder belongs to the whole process, so it is put back at the end. The checks in
    // between are EXPECTs, which carry on after a failure and so still reach that line.
    const fs::path before = fs::current_path();
    fs::current_path(root() / "cwd");
    cfg["horror"]["game_path"] = "";
    // The only copy left in a default layout is the one under the working folder, which a relative
    // "Programs/..." path would hit. The XDG folder is still empty here and gets its copy only
    // afterwards.
    EXPECT_EQ(horror::find_game(cfg), std::nullopt);
    touch(root() / "xdg/Programs/Murkfall/Murkfall.exe");
    EXPECT_EQ(horror::find_game(cfg), root() / "xdg/Programs/Murkfall/Murkfall.exe");
    fs::current_path(before);
}

TEST_F(HorrorTest, PackageNamesTheGameAndLabelsEveryAction) {
    EXPECT_EQ(horror::GAME_NAME, "Murkfall");
    EXPECT_EQ(horror::EXE_NAME, "Murkfall.exe");
    std::vector<std::string> keys, labels;
    for (const auto& [k, v] : horror::LABELS().items()) {
        keys.push_back(k);
        labels.push_back(v.get<std::string>());
    }
    std::vector<std::string> action_keys;
    for (const auto& [k, v] : horror::ACTIONS().items()) action_keys.push_back(k);
    // Compared as lists, so the labels must have the same keys as the actions and also the same
    // order.
    EXPECT_EQ(keys, action_keys);
    EXPECT_EQ(labels, (std::vector<std::string>{"UP 1", "DOWN 1", "UP 5", "DOWN 5", "RESET", "SAVE RESET",
                                                "PUNCH (crow)"}));
}

TEST_F(HorrorTest, GatewayReportsTheLinkedGameAndSendsNothing) {
    horror::HorrorApp& a = make_app();
    run(a.bridge().start());
    started = true;
    Minecraft& mc = a.mc();  // what App and the snapshot see
    EXPECT_FALSE(mc.online());
    EXPECT_FALSE(run(mc.try_connect()));
    link_game();
    EXPECT_TRUE(mc.online());
    EXPECT_TRUE(run(mc.try_connect()));
    EXPECT_EQ(mc.player(), std::nullopt);  // connected, no state yet

    struct Case {
        Json state;
        bool in_run;
    } cases[] = {
        {{{"phase", "playing"}}, true}, {{{"phase", "dying"}}, true}, {{{"phase", "transition"}}, true},
        {{{"phase", "victory"}}, true}, {{{"phase", "menu"}}, false}, {{{"phase", "paused"}}, false},
        {{{"phase", "boot"}}, false},   {{{"level", 3}}, false},      {Json::object(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dump_line(c.state));
        Json st = c.state;
        // play() waits until the link's state carries the current seq_, so each row needs a new
        // number. Without it the wait could not tell this state from the one before, or would run
        // into its timeout.
        st["_seq"] = ++seq_;
        play(st);
        EXPECT_EQ(mc.player(), c.in_run ? std::optional<std::string>("Murkfall") : std::nullopt);
        EXPECT_EQ(a.game_ready(), c.in_run);
    }
    EXPECT_EQ(run(mc.cmd("say hello")), "");
    EXPECT_TRUE(mc.unknown_entities().empty());
    EXPECT_THROW(mc.rcon(), std::logic_error);

    // The last row above left no player, so a running phase is set first; otherwise the check for
    // no player after the disconnect would hold without proving anything.
    phase("playing");
    game->disconnect();
    // The link notices the closed connection only while the loop runs, so the loop is driven until
    // it has.
    until([&] { return !a.bridge().connected(); });
    EXPECT_EQ(a.bridge().state()["phase"], "disconnected");
    EXPECT_EQ(mc.player(), std::nullopt);
    EXPECT_FALSE(run(mc.try_connect()));
    EXPECT_TRUE(game->commands().empty());  // nothing ever reached the game
}

TEST_F(HorrorTest, LaunchStartsTheProgramDetachedWithThePortAndToken) {
    const fs::path exe = place_fake_game(root() / "games/Murkfall/Murkfall.exe");
    // It keeps trying to reach the link (nothing listens) until the test ends it.
    write_file(exe.parent_path() / FakeGame::CONTROL_FILE, R"({"reconnect": true})");
    horror::HorrorGame g(cfg);
    // start() only answers with a hint; the checks after it show that no process was made.
    EXPECT_EQ(g.start(), "Murkfall: start the game from the Dashboard (Launch game)");
    EXPECT_FALSE(g.running());
    EXPECT_EQ(g.status(), "not running");
    EXPECT_EQ(g.exe(), exe);

    const fs::path args = exe.parent_path() / FakeGame::ARGS_FILE;
    ASSERT_EQ(g.launch(8790, "tok-123"), "");
    const pid_t pid = *g.pid();
    // Noted directly after the launch, so that TearDown still kills the game's group when a later
    // ASSERT leaves the test early.
    groups.push_back(pid);
    EXPECT_EQ(g.status(), "starting");
    EXPECT_TRUE(log.has("INFO Started Murkfall (pid " + std::to_string(pid) + "): " + exe.string()));
    // The file can exist before its text is complete, so the wait is for the line end; parsing
    // earlier could meet half a line.
    ASSERT_TRUE(
        wait_until([&] { return fs::exists(args) && read_file(args).find('\n') != std::string::npos; }));
    const Json start = parse_json(read_file(args));
    EXPECT_EQ(start["argv"], (Json{exe.string(), "-velmora-port", "8790", "-velmora-token", "tok-123"}));
    EXPECT_EQ(start["cwd"], exe.parent_path().string());
    EXPECT_EQ(g.launch(8790, "tok-123"), "The game is already running.");

    // Once it has ended, a launch starts it again.
    write_file(exe.parent_path() / FakeGame::CONTROL_FILE, R"({"connect_wait": 0})");
    ::kill(-pid, SIGKILL);
    // The end of a killed process is not seen at once, and a launch before that would be refused
    // as already running.
    ASSERT_TRUE(wait_until([&] { return !g.running(); }));
    EXPECT_EQ(g.status(), "starting");  // kept after the end
    // The file of the first start would satisfy the wait below at once, so it goes before the
    // second start.
    fs::remove(args);
    ASSERT_EQ(g.launch(8790, "tok-123"), "");
    const pid_t second = *g.pid();
    groups.push_back(second);
    EXPECT_NE(second, pid);
    EXPECT_TRUE(wait_until([&] { return fs::exists(args); }));

    // A game_path elsewhere, under another name: started in its own folder.
    const fs::path other = place_fake_game(root() / "elsewhere/bin/TheGame");
    write_file(other.parent_path() / FakeGame::CONTROL_FILE, R"({"connect_wait": 0})");
    cfg["horror"]["game_path"] = other.string();
    // Nobody kills this run: it ends by itself, and the next launch has to wait for that.
    ASSERT_TRUE(wait_until([&] { return !g.running(); }));
    ASSERT_EQ(g.launch(8790, "t"), "");
    groups.push_back(*g.pid());
    const fs::path other_args = other.parent_path() / FakeGame::ARGS_FILE;
    ASSERT_TRUE(wait_until(
        [&] { return fs::exists(other_args) && read_file(other_args).find('\n') != std::string::npos; }));
    EXPECT_EQ(parse_json(read_file(other_args))["cwd"], other.parent_path().string());

    // No program anywhere: nothing starts.
    ASSERT_TRUE(wait_until([&] { return !g.running(); }));
    cfg["horror"]["game_path"] = "";
    // The copy in the other folder still exists, but with game_path empty that folder is no longer
    // searched.
    fs::remove(exe);
    // A launch that finds no program must leave the pid of the last run as it was.
    const pid_t last = *g.pid();
    EXPECT_EQ(g.launch(8790, "t"),
              "The Murkfall game was not found. Set its location on the Gameplay page (Game program).");
    EXPECT_EQ(*g.pid(), last);
}

TEST_F(HorrorTest, LaunchedGameHasNothingOfTheProgramAndIsNeverStopped) {
    const fs::path exe = place_fake_game(root() / "games/Murkfall/Murkfall.exe");
    write_file(exe.parent_path() / FakeGame::CONTROL_FILE, R"({"reconnect": true})");
    horror::HorrorGame g(cfg);
    // A listening socket of this process that the game must not hold.
    horror::HorrorApp& a = make_app(&g);
    // The link has to listen before the launch, so that there is an open socket the new process
    // could inherit.
    run(a.bridge().start());
    started = true;
    ASSERT_EQ(g.launch(free_port(), "t"), "");
    const pid_t pid = *g.pid();
    groups.push_back(pid);
    // Once this file exists the game program itself is running, so /proc shows its descriptors and
    // not those of a start still under way.
    ASSERT_TRUE(wait_until([&] { return fs::exists(exe.parent_path() / FakeGame::ARGS_FILE); }));

    const auto fields = stat_fields(pid);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[2], std::to_string(pid)) << "a process group of its own";
    EXPECT_EQ(fields[3], std::to_string(pid)) << "a session of its own";
    const auto mine = fd_targets("self");
    for (const auto& entry : fd_targets(std::to_string(pid))) {
        // The number before the first '=' holds digits only, so the split is right even when the
        // target has an '=' of its own.
        const std::string fd = entry.substr(0, entry.find('='));
        const std::string target = entry.substr(entry.find('=') + 1);
        if (fd == "0" || fd == "1" || fd == "2") {
            EXPECT_EQ(target, "/dev/null") << entry;
            continue;
        }
        // Socket targets carry an inode number and files a path, so equal text means the same
        // object. Others, such as "anon_inode:[eventpoll]", read alike in unrelated processes and
        // would give false matches.
        if (!target.starts_with("socket:") && !target.starts_with("/")) continue;
        for (const auto& m : mine) EXPECT_NE(m.substr(m.find('=') + 1), target) << "the game holds " << entry;
    }
    // Both calls must leave the game alone, although one reports success; afterwards it is checked
    // through the object and through the system.
    EXPECT_TRUE(g.wait_stopped(90.0));
    g.stop_via_stdin();
    EXPECT_TRUE(g.running());
    EXPECT_TRUE(platform::pid_running(pid));
}

TEST_F(HorrorTest, LaunchTriesOnceMoreAsAProcessGroupOnly) {
    touch(root() / "games/Murkfall/Murkfall.exe");
    std::vector<bool> sessions;
    // Counts the starts still to fail: the first call sees 1 and throws, the second sees 0 and
    // returns a pid.
    int fail = 1;
    horror::HorrorGame g(cfg,
                         [&](const std::vector<std::string>&, const fs::path&, bool new_session) -> pid_t {
                             sessions.push_back(new_session);
                             if (fail-- > 0) throw std::system_error(EPERM, std::generic_category(), "first");
                             return ::getpid();  // a process that runs
                         });
    EXPECT_EQ(g.launch(8790, "t"), "");
    // The first start asks for a new session and the second does without, after which launch()
    // reports success as if nothing had failed.
    EXPECT_EQ(sessions, (std::vector<bool>{true, false}));
    EXPECT_EQ(g.status(), "starting");

    // Both starts fail here, each with its own code, so the caught error tells which of the two
    // came through. No pid may remain from either.
    horror::HorrorGame both(
        cfg, [&](const std::vector<std::string>&, const fs::path&, bool new_session) -> pid_t {
            throw std::system_error(new_session ? EPERM : EACCES, std::generic_category(), "start");
        });
    try {
        both.launch(8790, "t");
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EACCES);  // the second start's
    }
    EXPECT_EQ(both.pid(), std::nullopt);
    EXPECT_EQ(both.status(), "not running");
}

TEST_F(HorrorTest, FakeGameAppliesEachCommandIdOnce) {
    horror::HorrorApp& a = make_app();
    run(a.bridge().start());
    started = true;
    // The script holds two answers for "up", a refusal and then a success, so a third answer can
    // only come from what the game remembers.
    link_game(parse_json(R"({"answers": {"up": [{"ok": false, "fields": {"msg": "busy"}}, {"ok": true,
        "fields": {"msg": "12"}}]}})"));
    EXPECT_EQ(game->welcomes(), 1);
    EXPECT_EQ(game->bad_proofs(), 0);
    link::GameBridge& l = a.bridge();

    // All three commands share this id, since a repeat is recognised by it. A refusal does not use
    // the id up: the second send is still applied, and only the third counts as a repeat.
    const std::int64_t id = l.new_id();
    EXPECT_EQ(run(l.command("up", {{"n", 1}}, 4.0, id))["ok"], false);  // refused: not applied
    EXPECT_EQ(run(l.command("up", {{"n", 1}}, 4.0, id))["msg"], "12");  // applied now
    EXPECT_EQ(run(l.command("up", {{"n", 1}}, 4.0, id))["msg"], "12");  // the first answer again
    EXPECT_EQ(game->applied("up"), 1);
    const auto records = game->commands();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2]["repeat"], true);
    EXPECT_EQ(records[2]["applied"], false);
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

TEST_F(HorrorTest, LaunchedGameOutlivesTheProcessThatStartedIt) {
    const fs::path exe = place_fake_game(root() / "games/Murkfall/Murkfall.exe");
    write_file(exe.parent_path() / FakeGame::CONTROL_FILE, R"({"reconnect": true})");
    const fs::path pid_file = root() / "game.pid";
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    // The child must leave through _exit: returning would run TearDown and the remaining tests a
    // second time, in a copy of the test process.
    if (launcher == 0) {
        horror::HorrorGame g(cfg);
        int code = 1;
        if (g.launch(free_port(), "t").empty()) {
            // The temporary stream closes at the end of this statement, so the pid is on disk
            // before _exit, which flushes no streams.
            std::ofstream(pid_file) << *g.pid();
            code = 0;
        }
        ::_exit(code);
    }
    int status = 0;
    // Waiting here makes sure the launcher has ended before the game is looked at.
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string pid_text = read_file(pid_file);
    pid_t game_pid = 0;
    const auto parsed = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), game_pid);
    // The pid must be above 0 before it joins `groups`: TearDown signals -pid, and with 0 that
    // would kill the test's own process group.
    ASSERT_TRUE(parsed.ec == std::errc() && game_pid > 0) << pid_text;
    groups.push_back(game_pid);
    ASSERT_TRUE(wait_until([&] { return fs::exists(exe.parent_path() / FakeGame::ARGS_FILE); }));
    EXPECT_TRUE(platform::pid_running(game_pid));
    // Field 1 is the parent's pid.
    EXPECT_NE(stat_fields(game_pid)[1], std::to_string(launcher));  // handed on, not ended with it
}

}  // namespace
}  // namespace ostrel::testing
