// Whose server, front by front: another program's server that takes the folder's password gets no
// login, no command and no stop from any front, whether the streamer moved the folder's ports as
// the "taken" text advises (the password in config.json, the other server on config.json's old
// port) or the other server holds the folder's own port; where it holds it, the front's text names
// the port, the holder and what to do.
//
// Fronts: the windows (Qt and Tk both show the bridge's snapshot, its close is the bridge's), the
// console (its self-test), restore-world, New World and the world generator. Both cases run with
// the other server in this test process, which no folder's look takes for its own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include <sys/stat.h>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/bridge/snapshot.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/ownership.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/sim/mock_survival.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/leak_check.hpp"
#include "ostrel/world/world_reset.hpp"
#include "ostrel/world/worldpool.hpp"
#include "plugin_jar.hpp"
#include "program.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// MovedPorts: the streamer moved the folder's ports, the other server is on config.json's old one.
// TakenPort: the other server holds the folder's RCON port, nothing of the folder runs.
// TakenWhileStarting: the folder's own server runs (its pid file written, its game port open) but
// has not opened RCON yet, and the other server took that port meanwhile.
enum class Case { MovedPorts, TakenPort, TakenWhileStarting };
constexpr Case CASES[] = {Case::MovedPorts, Case::TakenPort, Case::TakenWhileStarting};

const char* name(Case c) {
    switch (c) {
        case Case::MovedPorts: return "moved ports, password in config.json";
        case Case::TakenPort: return "port taken";
        case Case::TakenWhileStarting: return "RCON port taken while the own server starts";
    }
    return "";
}

class WhoseFrontsTest : public ServerTest {
protected:
    // The server folder under `root` for the case, the other program's server, and for moved ports
    // the folder's own server (the fake java, in the folder, on the moved ports) with `players`
    // unless `own_server` is false.
    void arrange(const fs::path& root, Case c, const std::string& players = "[]", bool own_server = true) {
        other = std::make_unique<MockPaperServer>();
        other->as_other_program();
        other_port = free_port();
        own_rcon = c == Case::MovedPorts ? free_port() : other_port;
        const fs::path dir = root / "server";
        fs::create_directories(dir / "world");
        write_file(dir / "world" / "level.dat", "current");
        write_file(dir / "paper.jar", "x");
        write_file(dir / "eula.txt", "eula=true\n");
        write_file(dir / "server.properties", "server-port=" + std::to_string(free_port()) +
                                                  "\nenable-rcon=true\nrcon.port=" + std::to_string(own_rcon) +
                                                  "\nrcon.password=" + password + "\nlevel-name=world\n");
        write_file(dir / "fake_java.json", R"({"survival": true, "players": )" + players +
                                               (c == Case::TakenWhileStarting ? R"(, "never_open_rcon": true})" : "}"));
        other->start_on(other_port, password);
        if (c != Case::TakenPort && own_server) {
            platform::ServerProcess::Options o;
            o.cwd = dir;
            o.log_file = root / "own_java.log";
            own = platform::ServerProcess::start({fake_java_binary().string(), "-jar", "paper.jar", "--nogui"}, o);
            track(own);
            if (c == Case::TakenWhileStarting) {
                ownership::write_pid_file(dir / server_proc::PID_FILE, own->pid());
                ASSERT_TRUE(wait_until([&] { return server_proc::port_open(game_port_of(dir)); }));
            } else {
                ASSERT_TRUE(wait_until([&] { return server_proc::port_open(own_rcon); }));
            }
        }
    }

    static int game_port_of(const fs::path& dir) {
        return std::stoi(read_server_properties(dir / "server.properties").at("server-port"));
    }

    // The shipped configuration: the password in config.json, the port config.json names is the
    // other server's for moved ports, one nothing answers on otherwise.
    Json config(Case c) const {
        Json full = parse_json(read_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
        full["minecraft"]["rcon_port"] = c == Case::MovedPorts ? other_port : free_port();
        full["minecraft"]["rcon_password"] = password;
        full["world_pool"]["enabled"] = false;
        full["world_pool"]["gen_port"] = gen_port;
        full["world_pool"]["gen_rcon_port"] = gen_rcon_port;
        return full;
    }

    // The built program in a folder of its own, arranged for the case.
    std::unique_ptr<Program> program(Case c, const std::string& players) {
        auto p = std::make_unique<Program>();
        arrange(p->root(), c, players);
        write_file(p->root() / "config.json", dump_indented(config(c), 2));
        return p;
    }

    // Nothing of the front reached the other program's server; the row's own server ends.
    void untouched() {
        EXPECT_EQ(other->logins(), 0);
        EXPECT_EQ(other->failed_logins(), 0);
        EXPECT_TRUE(other->commands().empty()) << other->commands().front();
        if (own) own->kill();
        own.reset();
    }

    // What New World says when it refuses to start in case `c` (empty, and a failure, when it ran).
    std::string new_world_refusal(Case c) const {
        const Json cfg_c = config(c);
        server_proc::PaperServer paper(cfg_c);
        world::PaperResetServer target(paper);
        world::WorldReset reset(cfg_c, target);
        try {
            reset.run();
        } catch (const world::ResetError& e) {
            return e.what();
        }
        ADD_FAILURE() << "New World ran";
        return {};
    }

    // The taken text for the folder `folder` of `props`: port, holder (this process, where it works), advice.
    void names_port_holder_and_advice(const std::string& text, const std::string& folder) const {
        EXPECT_NE(text.find("Port " + std::to_string(other_port) + " is taken by " +
                            fs::read_symlink("/proc/self/exe").filename().string() + " (process " +
                            std::to_string(::getpid()) + ") working in " +
                            fs::weakly_canonical(fs::current_path()).string() +
                            ": Velmora neither plays on it nor stops it. Stop that server where it runs, or give " +
                            folder + "/ other ports (server-port and rcon.port in " + folder + "/server.properties)."),
                  std::string::npos)
            << text;
    }

    std::unique_ptr<MockPaperServer> other;
    std::shared_ptr<platform::ServerProcess> own;
    int other_port = 0;
    int own_rcon = 0;
};

// The bridge under both windows: its start-up's gateway, its snapshot and its close.
TEST_F(WhoseFrontsTest, TheWindowsBridge) {
    for (const Case c : CASES) {
        SCOPED_TRACE(name(c));
        arrange(root(), c);
        write_file(root() / "config.json", dump_indented(config(c), 2));
        auto* b = kept_for_life(new Backend(
            config(c), {.start_server = false, .mode = "survival", .modes = kept_for_life(new ModeRegistry())}));
        b->start();
        ASSERT_TRUE(b->wait_ready(60.0));
        ASSERT_EQ(b->error(), std::nullopt);
        const Json mc = (*b->call(ops::engine::snapshot()).wait_for(60.0))["mc"];
        if (c == Case::MovedPorts) {
            EXPECT_EQ(mc["online"], true);  // on the folder's own server, on its moved port
        } else {
            EXPECT_EQ(mc["online"], false);
            EXPECT_EQ(mc["server"]["state"], "other");
            names_port_holder_and_advice(mc["server"]["text"].get<std::string>(), "server");
        }
        ASSERT_TRUE(b->call(ops::engine::shutdown(true)).wait_ready(120.0));
        if (c == Case::MovedPorts) {
            EXPECT_TRUE(wait_until([&] { return !own->poll(); }));  // the close stopped its own
        }
        untouched();
    }
}

TEST_F(WhoseFrontsTest, TheConsole) {
    for (const Case c : CASES) {
        SCOPED_TRACE(name(c));
        const auto made = program(c, R"(["Streamer"])");
        Program& p = *made;
        const auto code = p.run({"selftest"});
        if (c == Case::MovedPorts) {
            EXPECT_NE(p.out().find("RconClient(127.0.0.1:" + std::to_string(own_rcon) + ")"), std::string::npos)
                << p.out();
        } else {
            EXPECT_EQ(code, 1);
            names_port_holder_and_advice(p.out(), "server");
        }
        untouched();
    }
}

TEST_F(WhoseFrontsTest, RestoreWorld) {
    for (const Case c : CASES) {
        SCOPED_TRACE(name(c));
        const auto made = program(c, R"(["Ann"])");
        Program& p = *made;
        write_file(p.root() / "backup" / "world" / "level.dat", "old");
        EXPECT_EQ(p.run({"restore-world", "--backup", "backup"}), 1);
        if (c == Case::MovedPorts) {
            // Asked its own server, on the moved port, who is online.
            EXPECT_EQ(p.out(), "Restore failed: Players are still connected.\n");
        } else {
            names_port_holder_and_advice(p.out(), "server");
            EXPECT_NE(p.out().find(" The backup was not restored."), std::string::npos) << p.out();
        }
        EXPECT_EQ(read_file(p.root() / "server" / "world" / "level.dat"), "current");
        untouched();
    }
}

TEST_F(WhoseFrontsTest, NewWorld) {
    for (const Case c : CASES) {
        SCOPED_TRACE(name(c));
        arrange(root(), c, R"(["Ann"])");
        const std::string why = new_world_refusal(c);
        if (c == Case::MovedPorts) {
            EXPECT_EQ(why, "Players are still connected: Ann. Leave the server first.");
        } else {
            names_port_holder_and_advice(why, "server");
            EXPECT_NE(why.find(" New World not started."), std::string::npos) << why;
        }
        untouched();
    }
}

// Beside another program's server the folder often has no world yet: what stands in the way is
// that server, and New World says so rather than "World folder ... not found".
TEST_F(WhoseFrontsTest, NewWorldWithoutAWorldNamesTheServerInTheWay) {
    arrange(root(), Case::TakenPort);
    fs::remove_all(root() / "server" / "world");
    const std::string why = new_world_refusal(Case::TakenPort);
    names_port_holder_and_advice(why, "server");
    EXPECT_EQ(why.find("not found"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(root() / "server" / "world"));
}

TEST_F(WhoseFrontsTest, TheWorldGenerator) {
    boost::asio::io_context ctx;
    for (const Case c : CASES) {
        SCOPED_TRACE(name(c));
        arrange(root(), c, "[]", false);
        // The generator's folder: its ports moved away from config.json's, or its own port taken.
        Json pc = worldpool::pool_cfg(config(c));
        pc["gen_rcon_port"] = other_port;
        const fs::path gen_dir = root() / "genserver";
        const int gen_game = free_port();
        write_file(gen_dir / "server.properties", "server-port=" + std::to_string(gen_game) +
                                                      "\nenable-rcon=true\nrcon.port=" + std::to_string(own_rcon) +
                                                      "\nrcon.password=" + password + "\n");
        if (c == Case::TakenWhileStarting) {
            // The generator's own server, started by an earlier run, loading without RCON yet.
            write_file(gen_dir / "fake_java.json", R"({"never_open_rcon": true})");
            write_file(gen_dir / "paper.jar", "x");
            platform::ServerProcess::Options o;
            o.cwd = gen_dir;
            o.log_file = root() / "gen_java.log";
            own = platform::ServerProcess::start({fake_java_binary().string(), "-jar", "paper.jar", "--nogui"}, o);
            track(own);
            ownership::write_pid_file(gen_dir / worldpool::GEN_PID_FILE, own->pid());
            ASSERT_TRUE(wait_until([&] { return server_proc::port_open(gen_game); }));
        }
        worldpool::GenServer gen(pc, server_dir);
        if (c == Case::MovedPorts) {
            EXPECT_NE(gen.whose().whose, ownership::Whose::OTHER);
        } else {
            EXPECT_EQ(gen.whose().whose, ownership::Whose::OTHER);
            try {
                gen.start();
                ADD_FAILURE() << "the generator started";
            } catch (const worldpool::GenPortTaken& e) {
                names_port_holder_and_advice(e.what(), "genserver");
            }
            EXPECT_THROW(run_sync(ctx, gen.client()->cmd("list")), NotOurServer);
        }
        untouched();
    }
}

// The window's own server still loading when another installation's server (the same user, the
// same password) takes its RCON port: held by a process the program can see, or, with the program
// in a PID namespace of its own that shares the host's network (a sandbox's or a container's
// form), by one it cannot see. The window names the holder (as a program it cannot see where it
// cannot) and sends it nothing, not even at the close; the close stops the server it launched
// through its console.
TEST_F(WhoseFrontsTest, TheOwnServerLoadingBesideAnotherOnItsPort) {
    const bool namespaces =
        std::system("/usr/bin/unshare --user --map-root-user --pid --fork --mount-proc true >/dev/null 2>&1") == 0;
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv no_intro("VELMORA_NO_INTRO", "1");
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "in a PID namespace of its own" : "beside it");
        if (inside && !namespaces) {
            ADD_FAILURE() << "no user and PID namespaces here: the unseen holder is not tried";
            continue;
        }
        Program p;
        other = std::make_unique<MockPaperServer>();
        other->as_other_program();
        other_port = free_port();
        const fs::path dir = p.root() / "server";
        const int game = free_port();
        place_program(fake_java_binary(), p.root() / "runtime" / "java21" / "bin" / "java");
        server_jar(dir / "paper.jar");
        write_file(dir / "eula.txt", "eula=true\n");
        write_file(dir / "server.properties", "server-port=" + std::to_string(game) +
                                                  "\nenable-rcon=true\nrcon.port=" + std::to_string(other_port) +
                                                  "\nrcon.password=" + password + "\nlevel-name=world\n");
        write_file(dir / "fake_java.json", R"({"survival": true, "never_open_rcon": true})");
        Json c = config(Case::TakenPort);
        c["minecraft"]["rcon_port"] = other_port;
        write_file(p.root() / "config.json", dump_indented(c, 2));

        if (inside)
            p.run_through({"/usr/bin/unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc"});
        p.start({"--simulate"});
        // The own server is launched and loading; then the other server takes its RCON port.
        ASSERT_TRUE(wait_until(
            [&] { return fs::exists(dir / server_proc::PID_FILE) && server_proc::port_open(game); }, START_S))
            << p.log("app.log") << p.err();
        other->start_on(other_port, password);
        const std::string named = inside ? "is taken by a program Velmora cannot see"
                                         : "is taken by " + fs::read_symlink("/proc/self/exe").filename().string();
        EXPECT_TRUE(wait_until(
            [&] { return other->logins() > 0 || p.log("app.log").find(named) != std::string::npos; }, START_S));
        EXPECT_NE(p.log("app.log").find(named), std::string::npos) << p.log("app.log");
        p.signal_group(SIGTERM);
        EXPECT_EQ(p.wait_exit(), 0) << p.err();
        // Stopped through its console at the close (the fake server ends on "stop"), never left.
        if (!inside) {
            EXPECT_NE(read_file(dir / "logs" / "latest.log").find("Stopping server"), std::string::npos);
        }
        EXPECT_TRUE(wait_until([&] { return !server_proc::port_open(game); }, 30.0));
        untouched();
        kill_servers_under(p.root());
    }
}

// The folder's own server from an earlier start, still loading (no RCON yet), and nothing else on
// its ports: the window names it as running, and its close stops it by the signal a server saves
// its world on, since its console is not this run's, instead of waiting for it to be ended.
TEST_F(WhoseFrontsTest, AnEarlierStartsServerStillLoadingIsStoppedAtTheClose) {
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv no_intro("VELMORA_NO_INTRO", "1");
    const auto made = program(Case::TakenWhileStarting, "[]");
    Program& p = *made;
    other->stop();
    place_program(fake_java_binary(), p.root() / "runtime" / "java21" / "bin" / "java");
    server_jar(p.root() / "server" / "paper.jar");
    p.start({"--simulate"});
    EXPECT_TRUE(wait_until([&] { return p.log("app.log").find("already running") != std::string::npos; }, START_S))
        << p.log("app.log");
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.err();
    EXPECT_TRUE(wait_until([&] { return !own->poll(); }, 30.0));
    const std::string log = p.log("app.log");
    EXPECT_NE(log.find("cannot be asked over RCON yet: asked it to stop with a signal"), std::string::npos) << log;
    EXPECT_EQ(log.find("did not stop"), std::string::npos) << log;
    untouched();
}

// The check before a command on an open connection looks at nothing again: what answers there
// cannot change while the connection stands. The own server's end closes it, so the next command
// connects anew and that connection's full check finds another program's server that took the
// port meanwhile: it gets no login and no command.
TEST_F(WhoseFrontsTest, AnOpenConnectionIsNeverHandedToAnotherProgram) {
    arrange(root(), Case::MovedPorts);
    const Json cfg_c = config(Case::MovedPorts);
    server_proc::PaperServer paper(cfg_c);
    const auto client = server_ports::client(server_ports::target(cfg_c, paper.ports()), paper);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client->command("list").rfind("There are", 0), 0u);
    own->kill();
    ASSERT_TRUE(wait_until([&] { return !server_proc::port_open(own_rcon); }));
    MockPaperServer taker;
    taker.as_other_program();
    taker.start_on(own_rcon, password);
    EXPECT_THROW(client->command("list"), NotOurServer);
    EXPECT_EQ(taker.logins(), 0);
    EXPECT_TRUE(taker.commands().empty());
    untouched();
}

// A server.properties that cannot be read (a pipe, a folder, a link to a device): the folder's ports
// are unknown, so the window launches nothing there and sends nothing, not even to config.json's
// port where another program's server takes the same password; it says why, and closes with 0.
TEST_F(WhoseFrontsTest, NoPortsKnownMeansNothingIsOurs) {
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv no_intro("VELMORA_NO_INTRO", "1");
    for (const std::string kind : {"pipe", "folder", "device"}) {
        SCOPED_TRACE(kind);
        Program p;
        other = std::make_unique<MockPaperServer>();
        other->as_other_program();
        other_port = free_port();
        other->start_on(other_port, password);
        const fs::path dir = p.root() / "server";
        place_program(fake_java_binary(), p.root() / "runtime" / "java21" / "bin" / "java");
        server_jar(dir / "paper.jar");
        write_file(dir / "eula.txt", "eula=true\n");
        const fs::path props = dir / "server.properties";
        if (kind == "pipe") {
            ASSERT_EQ(::mkfifo(props.c_str(), 0600), 0);
        } else if (kind == "folder") {
            fs::create_directories(props);
        } else {
            fs::create_symlink("/dev/zero", props);
        }
        Json c = config(Case::MovedPorts);  // config.json's port is the other server's
        write_file(p.root() / "config.json", dump_indented(c, 2));
        p.start({"--simulate"});
        const std::string words = "Without it Velmora does not know which ports the server in server/ uses";
        EXPECT_TRUE(wait_until([&] { return p.log("app.log").find(words) != std::string::npos; }, START_S))
            << p.log("app.log");
        EXPECT_FALSE(fs::exists(dir / server_proc::PID_FILE));
        p.signal(SIGTERM);
        EXPECT_EQ(p.wait_exit(), 0) << p.err();
        EXPECT_FALSE(fs::exists(dir / server_proc::PID_FILE));
        untouched();
        kill_servers_under(p.root());
    }
}

// A pid file that is no file names nothing, and reading it never waits: a FIFO (which would
// block an open for good), a link (the program's own files are never read through one, even to a
// record of a live server), a folder. The window's start goes on and launches the folder's own
// server; the generator's look answers at once.
TEST_F(WhoseFrontsTest, APidFileThatIsNoFileNamesNothing) {
    for (const char* kind : {"fifo", "link", "folder"}) {
        SCOPED_TRACE(kind);
        fs::remove_all(root() / "genserver");
        const auto put = [&](const fs::path& file) {
            fs::remove_all(file);
            fs::create_directories(file.parent_path());
            if (std::string(kind) == "fifo") {
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            } else if (std::string(kind) == "link") {
                ownership::write_pid_file(root() / "record.pid", ::getpid());
                fs::create_symlink(root() / "record.pid", file);
            } else {
                fs::create_directories(file);
            }
        };
        put(server_dir / server_proc::PID_FILE);
        put(root() / "genserver" / worldpool::GEN_PID_FILE);
        EXPECT_EQ(ownership::read_pid_file(server_dir / server_proc::PID_FILE).pid(), 0);

        worldpool::GenServer gen(worldpool::pool_cfg(cfg), server_dir);
        EXPECT_EQ(gen.whose().whose, ownership::Whose::NONE);

        server_proc::PaperServer paper(cfg);
        paper.java_search = [this] { return std::optional<std::string>(java.string()); };
        EXPECT_EQ(paper.whose().whose, ownership::Whose::NONE);
        if (std::string(kind) != "folder") {  // a folder in its place the launch cannot replace
            EXPECT_EQ(paper.start().rfind("Starting the Minecraft server", 0), 0u);
            ASSERT_NE(paper.proc(), nullptr);
            track(paper.proc());
            EXPECT_EQ(ownership::read_pid_file(server_dir / server_proc::PID_FILE).pid(), paper.proc()->pid());
            paper.kill();
            // The kill is a signal: the next kind's look must not meet this server on its way out,
            // still on the folder's port with its record gone.
            EXPECT_TRUE(wait_until([&] { return !paper.proc()->poll(); }));
        }
    }
}

// The streamer's own server, named in config.json by its password where the program keeps no
// server of its own: every front plays on it as named and none starts, stops, waits for or changes
// it. Situations: no server folder at all, and a folder that could start a server (jar, EULA, world,
// Java) but has no server.properties.
enum class Named { NoFolder, FolderWithoutProperties };

const char* name(Named n) { return n == Named::NoFolder ? "no server folder" : "a folder without server.properties"; }

class NamedServerTest : public ServerTest {
protected:
    // The named server (this test process, no folder's) and the program folder `root` for `n`.
    void arrange(const fs::path& root, Named n) {
        named = std::make_unique<MockPaperServer>();
        mock_survival::install_survival_handlers(*named);
        named->as_other_program();
        named->start_on(free_port(), password);
        named->world().add_player("Streamer");
        fs::remove_all(root / "server");
        if (n == Named::FolderWithoutProperties) {
            fs::create_directories(root / "server" / "world");
            write_file(root / "server" / "world" / "level.dat", "current");
            write_file(root / "server" / "paper.jar", "x");
            write_file(root / "server" / "eula.txt", "eula=true\n");
        }
        Json full = parse_json(read_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
        full["minecraft"]["rcon_host"] = "127.0.0.1";
        full["minecraft"]["rcon_port"] = named->port();
        full["minecraft"]["rcon_password"] = password;
        full["minecraft"]["player"] = "Streamer";
        // The pool would change the server's world: it must stay off by itself.
        full["world_pool"]["enabled"] = true;
        full["world_pool"]["gen_port"] = gen_port;
        full["world_pool"]["gen_rcon_port"] = gen_rcon_port;
        cfg = full;
        write_file(root / "config.json", dump_indented(full, 2));
    }

    std::string words() const {
        return "your server at 127.0.0.1:" + std::to_string(named->port()) +
               ", named in config.json: Velmora plays on it and never starts or stops it";
    }
    std::string refusal(const std::string& outcome) const {
        return "Y" + words().substr(1) + ". Its world is not Velmora's to change: " + outcome;
    }

    // Nothing was started in the folder and no "stop" reached the named server.
    void never_started_nor_stopped(const fs::path& root) const {
        EXPECT_FALSE(fs::exists(root / "server" / "ostrel_server.pid"));
        EXPECT_FALSE(fs::exists(root / "genserver" / "ostrel_gen.pid"));
        EXPECT_EQ(named->count("stop"), 0u);
        EXPECT_EQ(named->failed_logins(), 0);
    }

    std::unique_ptr<MockPaperServer> named;
};

// The server object every front holds: no start, no stop, no wait; the connection's check passes.
TEST_F(NamedServerTest, TheServerObject) {
    for (const Named n : {Named::NoFolder, Named::FolderWithoutProperties}) {
        SCOPED_TRACE(name(n));
        arrange(root(), n);
        server_proc::PaperServer paper(cfg);
        paper.java_search = [this] { return std::optional<std::string>(java.string()); };
        EXPECT_EQ(paper.named(), words());
        EXPECT_EQ(paper.start(), "Y" + words().substr(1) + ".");
        EXPECT_EQ(paper.status(), "named");
        EXPECT_EQ(paper.proc(), nullptr);
        EXPECT_EQ(paper.not_ours(named->port()), "");
        EXPECT_TRUE(paper.stop_and_wait(0.0));
        EXPECT_TRUE(paper.wait_stopped(0.0));
        never_started_nor_stopped(root());
        EXPECT_EQ(named->logins(), 0);
    }
}

// The bridge under both windows, with the server start on: it plays on the named server, names
// it, keeps the pool off and never stops it at the close.
TEST_F(NamedServerTest, TheWindowsBridge) {
    for (const Named n : {Named::NoFolder, Named::FolderWithoutProperties}) {
        SCOPED_TRACE(name(n));
        arrange(root(), n);
        auto* b = kept_for_life(
            new Backend(cfg, {.start_server = true, .mode = "survival", .modes = kept_for_life(new ModeRegistry())}));
        b->start();
        ASSERT_TRUE(b->wait_ready(60.0));
        ASSERT_EQ(b->error(), std::nullopt);
        Json snap;
        EXPECT_TRUE(wait_until([&] {
            snap = *b->call(ops::engine::snapshot()).wait_for(60.0);
            return snap["mc"]["online"] == true;
        }));
        EXPECT_EQ(snap["mc"]["server"]["state"], "named");
        EXPECT_EQ(snap["mc"]["server"]["text"], words());
        EXPECT_TRUE(snap["pool"].is_null());
        EXPECT_FALSE(close_asks_server_stop(*b, std::make_shared<const Json>(snap)));
        ASSERT_TRUE(b->call(ops::engine::shutdown(true)).wait_ready(120.0));
        EXPECT_GE(named->logins(), 1);
        EXPECT_GE(named->count("list"), 1u);
        never_started_nor_stopped(root());
    }
}

// The Qt window through its own entry, offscreen, with and without --no-server: it asks nothing of
// a server it will not run (no setup guide, no exit 4) and ends by TERM with exit 0, never starting
// or stopping the named server. Survival logs in there; the block modes, whose own server folders
// are made from Velmora's Survival server, open on their wait for one.
TEST_F(NamedServerTest, TheQtWindowsEntry) {
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv no_intro("VELMORA_NO_INTRO", "1");
    struct Case {
        Named n;
        std::vector<std::string> args;
        bool plays;  // logs in at the named server
    };
    const std::vector<Case> cases = {
        {Named::NoFolder, {"--simulate", "--mode", "survival"}, true},
        {Named::NoFolder, {"--simulate", "--no-server", "--mode", "survival"}, true},
        {Named::FolderWithoutProperties, {"--simulate", "--mode", "survival"}, true},
        {Named::NoFolder, {"--simulate", "--mode", "blocks"}, false},
        {Named::NoFolder, {"--simulate", "--no-server", "--mode", "replace"}, false},
        {Named::FolderWithoutProperties, {"--simulate", "--no-server", "--mode", "blocks"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.n)) + ", " + c.args[1] + " " + c.args.back());
        Program p;
        arrange(p.root(), c.n);
        p.start(c.args);
        EXPECT_TRUE(wait_until(
            [&] {
                const bool there = c.plays ? named->logins() >= 1
                                           : p.log("app.log").find("Waiting for ") != std::string::npos;
                return there || p.wait_exit(0.0).has_value();
            },
            START_S));
        ASSERT_EQ(p.wait_exit(0.0), std::nullopt) << p.err() << p.log("app.log");
        if (c.plays) {
            EXPECT_GE(named->logins(), 1);
        }
        p.signal(SIGTERM);
        EXPECT_EQ(p.wait_exit(), 0) << p.err();
        EXPECT_EQ(p.log("app.log").find("Setup guide"), std::string::npos) << p.log("app.log");
        never_started_nor_stopped(p.root());
        if (c.n == Named::NoFolder) {
            EXPECT_FALSE(fs::exists(p.root() / "server"));
        }
    }
}

// A password the named server refuses: the window names config.json's rcon_password and the server
// it was tried on; no folder of Velmora's is pointed at, and removing the password is not advised
// (it would leave none at all).
TEST_F(NamedServerTest, AWrongPasswordNamesConfigJsonAndTheServer) {
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv no_intro("VELMORA_NO_INTRO", "1");
    Program p;
    arrange(p.root(), Named::NoFolder);
    Json c = parse_json(read_file(p.root() / "config.json"));
    c["minecraft"]["rcon_password"] = "not-" + password;
    write_file(p.root() / "config.json", dump_indented(c, 2));
    p.start({"--simulate"});
    const std::string head = "refused the RCON password";
    EXPECT_TRUE(wait_until([&] { return p.log("app.log").find(head) != std::string::npos; }, START_S))
        << p.log("app.log");
    const std::string log = p.log("app.log");
    EXPECT_NE(log.find("The Minecraft server on port " + std::to_string(named->port()) +
                       " refused the RCON password set in config.json (rcon_password in the \"minecraft\" "
                       "section), tried on your server at 127.0.0.1:" +
                       std::to_string(named->port()) +
                       ". Make it the same as the rcon.password in that server's own server.properties."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("remove rcon_password"), std::string::npos) << log;
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.err();
    EXPECT_EQ(named->logins(), named->failed_logins());  // every attempt refused, nothing sent
    EXPECT_TRUE(named->commands().empty());
}

// The console's self-test logs in and runs its steps on the named server, naming it.
TEST_F(NamedServerTest, TheConsoleSelftest) {
    for (const Named n : {Named::NoFolder, Named::FolderWithoutProperties}) {
        SCOPED_TRACE(name(n));
        Program p;
        arrange(p.root(), n);
        EXPECT_EQ(p.run({"selftest"}), 0) << p.out();
        EXPECT_NE(p.out().find("Minecraft: " + words()), std::string::npos) << p.out();
        EXPECT_GE(named->logins(), 1);
        EXPECT_GE(named->count("list"), 1u);
        never_started_nor_stopped(p.root());
    }
}

// restore-world and New World refuse with words, before anything is asked or moved.
TEST_F(NamedServerTest, TheWorldChanges) {
    for (const Named n : {Named::NoFolder, Named::FolderWithoutProperties}) {
        SCOPED_TRACE(name(n));
        {
            Program p;
            arrange(p.root(), n);
            write_file(p.root() / "backup" / "world" / "level.dat", "old");
            EXPECT_EQ(p.run({"restore-world", "--backup", "backup"}), 1);
            EXPECT_EQ(p.out(), "Restore failed: " + refusal("The backup was not restored.") + "\n");
            if (n == Named::FolderWithoutProperties) {
                EXPECT_EQ(read_file(p.root() / "server" / "world" / "level.dat"), "current");
            }
            EXPECT_TRUE(named->commands().empty());
            never_started_nor_stopped(p.root());
        }
        arrange(root(), n);
        server_proc::PaperServer paper(cfg);
        world::PaperResetServer target(paper);
        world::WorldReset reset(cfg, target);
        try {
            reset.run();
            ADD_FAILURE() << "New World ran";
        } catch (const world::ResetError& e) {
            EXPECT_EQ(std::string(e.what()), refusal("New World not started."));
        }
        EXPECT_TRUE(named->commands().empty());
        never_started_nor_stopped(root());
    }
}

}  // namespace
}  // namespace ostrel::testing
