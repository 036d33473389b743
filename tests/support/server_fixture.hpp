#pragma once

// The fixture of every test that starts a game server: a fresh ROOT (set once, in process),
// a Survival server folder with paper.jar, an accepted EULA and a server.properties on two free
// loopback ports with a random RCON password, the fake `java` hard-linked as the program's own
// Java 21 runtime, and a configuration with the world pool off. Servers start detached (a
// session of their own) and would outlive the test binary, so the teardown kills, by process
// group, every process the test started: the handles it registered and every pid found in
// ROOT/**/ostrel_*.pid whose working folder lies inside ROOT (the generator's ostrel_gen.pid too).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "free_port.hpp"
#include "java_script.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/server/java_finder.hpp"
#include "ostrel/util/json.hpp"
#include "place_program.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

// The built fake java.
inline std::filesystem::path fake_java_binary() {
    return std::filesystem::path(OSTREL_BINARY_DIR) / "tests" / "fake_java" / "java";
}

// Polls `cond` every 50 ms for at most `timeout_s` (a bound for a loaded 2-core machine).
inline bool wait_until(const std::function<bool()>& cond, double timeout_s = 30.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Kills, by process group, every server whose ostrel_*.pid file lies under `root` and whose
// working folder is inside `root` (the generator's ostrel_gen.pid too).
inline void kill_servers_under(const std::filesystem::path& root) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("ostrel_", 0) != 0 || it->path().extension() != ".pid") continue;
        long pid = 0;
        try {
            pid = std::stol(read_file(it->path()));
        } catch (...) {
            continue;
        }
        const auto cwd = platform::pid_cwd(static_cast<pid_t>(pid));
        if (!cwd) continue;
        const auto rel = cwd->lexically_relative(root);
        if (rel.empty() || rel.begin()->string() == "..") continue;
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

class ServerTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        ::signal(SIGPIPE, SIG_IGN);
        game_port = free_port();
        rcon_port = free_port();
        gen_port = free_port();
        gen_rcon_port = free_port();
        std::random_device rd;
        password = "pw" + std::to_string(rd()) + std::to_string(rd());
        server_dir = root() / "server";
        std::filesystem::create_directories(server_dir);
        write_file(server_dir / "paper.jar", "not really a jar");
        write_file(server_dir / "eula.txt", "#By changing the setting below to TRUE...\neula=true\n");
        write_properties();
        java = root() / "runtime" / "java21" / "bin" / "java";
        place_program(fake_java_binary(), java);
        cfg = parse_json(R"({"minecraft": {"server_dir": "server"}, "world_pool": {"enabled": false}})");
        // The generator's default ports would clash between tests running side by side.
        cfg["world_pool"]["gen_port"] = gen_port;
        cfg["world_pool"]["gen_rcon_port"] = gen_rcon_port;
    }

    void TearDown() override { kill_servers(); }

    // Kills every process the test started (see above).
    void kill_servers() {
        for (const auto& p : handles_)
            if (p) p->kill();
        kill_servers_under(root());
        for (const auto& p : handles_)
            if (p) wait_until([&] { return !p->poll(); }, 10.0);
    }

    // Writes server.properties of the server folder (with `extra` lines appended).
    void write_properties(const std::string& extra = "") {
        write_file(server_dir / "server.properties",
                   "#Minecraft server properties\nserver-port=" + std::to_string(game_port) +
                       "\nenable-rcon=true\nrcon.port=" + std::to_string(rcon_port) + "\nrcon.password=" + password +
                       "\nlevel-name=world\n" + extra);
    }

    // Keeps a launched process for the teardown.
    void track(std::shared_ptr<platform::ServerProcess> p) { handles_.push_back(std::move(p)); }

    int game_port = 0;
    int rcon_port = 0;
    int gen_port = 0;
    int gen_rcon_port = 0;
    std::string password;
    std::filesystem::path server_dir;
    std::filesystem::path java;
    Json cfg;

private:
    std::vector<std::shared_ptr<platform::ServerProcess>> handles_;
};

}  // namespace ostrel::testing
