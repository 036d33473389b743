// The window program with a game server it started itself (the fake `java` as its own Java 21):
// the close request (SIGTERM) stops the server, the run ends with exit code 0 and no server
// process is left.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "kit_test.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "plugin_jar.hpp"
#include "program.hpp"
#include "server_fixture.hpp"

namespace fs = std::filesystem;
using namespace ostrel::testing;

namespace {

// A program folder whose own Java 21 is the fake `java`, with a Survival server folder on free
// loopback ports; every server started under it is killed at the end.
struct ServerProgram {
    int game_port = free_port();
    int rcon_port = free_port();
    std::string password;
    std::unique_ptr<Program> p;
    fs::path server;

    ServerProgram() {
        std::random_device rd;
        password = "pw" + std::to_string(rd()) + std::to_string(rd());
        nlohmann::ordered_json cfg =
            nlohmann::ordered_json::parse(read_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
        cfg["world_pool"]["enabled"] = false;
        cfg["minecraft"]["rcon_port"] = rcon_port;
        cfg["minecraft"]["rcon_password"] = password;
        p = std::make_unique<Program>(cfg.dump(2));
        place_program(fake_java_binary(), p->root() / "runtime" / "java21" / "bin" / "java");
        server = p->root() / "server";
        ostrel::testing::server_jar(server / "paper.jar");
        write_file(server / "eula.txt", "eula=true\n");
        write_file(server / "server.properties",
                   "#Minecraft server properties\nserver-port=" + std::to_string(game_port) +
                       "\nenable-rcon=true\nrcon.port=" + std::to_string(rcon_port) +
                       "\nrcon.password=" + password + "\nlevel-name=world\n");
    }
    ~ServerProgram() { kill_servers_under(p->root()); }

    bool answers() const {
        try {
            ostrel::RconClient rcon("127.0.0.1", rcon_port, password, 5.0);
            rcon.command("list");
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    long server_pid() const {
        try {
            return std::stol(read_file(server / "ostrel_server.pid"));
        } catch (const std::exception&) {
            return 0;
        }
    }
    // The close request; then exit code 0 and no server process or port left. The program writes
    // the pid file once the launch has returned, which can be after the server answers.
    void close_and_expect_no_server() {
        ASSERT_TRUE(wait_until([&] { return server_pid() > 0; }, START_S)) << p->log("app.log");
        const long pid = server_pid();
        p->signal(SIGTERM);
        EXPECT_EQ(p->wait_exit(), 0) << p->log("app.log");
        EXPECT_FALSE(answers());
        // The server's process is gone (a zombie left for init to reap has no working folder).
        EXPECT_TRUE(wait_until(
            [&] { return !ostrel::platform::pid_cwd(static_cast<pid_t>(pid)).has_value(); }, 10.0));
        EXPECT_FALSE(ostrel::server_proc::port_open(game_port));
    }
};

TEST(WindowProgramServer, CloseRequestStopsTheServerItStarted) {
    ServerProgram s;
    s.p->start({"--simulate"});
    ASSERT_TRUE(wait_until([&] { return s.answers(); }, START_S)) << s.p->log("app.log") << s.p->err();
    s.close_and_expect_no_server();
}

TEST(WindowProgramServer, CloseRequestWhileTheServerIsStillStarting) {
    ServerProgram s;
    // The server takes its time before it opens its ports: the close comes before it answers.
    write_file(s.server / "fake_java.json", R"({"start_delay_s": 3.0})");
    s.p->start({"--simulate"});
    ASSERT_TRUE(wait_until([&] { return s.server_pid() > 0; }, START_S)) << s.p->log("app.log") << s.p->err();
    EXPECT_FALSE(s.answers());
    s.close_and_expect_no_server();
}

}  // namespace
