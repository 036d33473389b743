// The window program with a game server it started itself (the fake `java` as its own Java 21):
// the close request (SIGTERM) stops the server, the run ends with exit code 0 and no server
// process is left.

#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <random>

#include "kit_test.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "program.hpp"
#include "server_fixture.hpp"

namespace fs = std::filesystem;
using namespace ostrel::testing;

namespace {

TEST(WindowProgramServer, CloseRequestStopsTheServerItStarted) {
    const int game_port = free_port();
    const int rcon_port = free_port();
    std::random_device rd;
    const std::string password = "pw" + std::to_string(rd()) + std::to_string(rd());
    nlohmann::ordered_json cfg =
        nlohmann::ordered_json::parse(read_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
    cfg["world_pool"]["enabled"] = false;
    cfg["minecraft"]["rcon_port"] = rcon_port;
    cfg["minecraft"]["rcon_password"] = password;
    Program p(cfg.dump(2));
    struct Cleanup {
        fs::path root;
        ~Cleanup() { kill_servers_under(root); }
    } cleanup{p.root()};
    link_binary(fake_java_binary(), p.root() / "runtime" / "java21" / "bin" / "java");
    const fs::path server = p.root() / "server";
    write_file(server / "paper.jar", "not really a jar");
    write_file(server / "eula.txt", "eula=true\n");
    write_file(server / "server.properties",
               "#Minecraft server properties\nserver-port=" + std::to_string(game_port) +
                   "\nenable-rcon=true\nrcon.port=" + std::to_string(rcon_port) + "\nrcon.password=" + password +
                   "\nlevel-name=world\n");
    auto answers = [&] {
        try {
            ostrel::RconClient rcon("127.0.0.1", rcon_port, password, 5.0);
            rcon.command("list");
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };

    p.start({"--simulate"});
    ASSERT_TRUE(wait_until(answers, START_S)) << p.log("app.log") << p.err();
    const long pid = std::stol(read_file(server / "ostrel_server.pid"));
    ASSERT_GT(pid, 0);

    p.signal(SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.log("app.log");
    EXPECT_FALSE(answers());
    // The server's process is gone (a zombie left for init to reap has no working folder).
    EXPECT_TRUE(wait_until([&] { return !ostrel::platform::pid_cwd(static_cast<pid_t>(pid)).has_value(); }, 10.0));
    EXPECT_FALSE(ostrel::server_proc::port_open(game_port));
}

}  // namespace
