#pragma once

// The real main window over an engine that starts a real game-server process: the fake `java`
// (serving RCON through MockPaperServer) as the program's own Java 21 in the test's ROOT, a
// Survival server folder on free loopback ports with a random RCON password, the world pool off.
// The bridge's own Paper server object starts it (shorter polls); the teardown kills, by process
// group, every server started under ROOT. The window's single-shot delays are fired by hand.

#include <signal.h>

#include <memory>
#include <random>
#include <string>

#include "e2e_harness.hpp"
#include "fake_window_services.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/parkour/parkour_server.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/leak_check.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {

class ServerWindowTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        ::signal(SIGPIPE, SIG_IGN);
        game_port = free_port();
        rcon_port = free_port();
        std::random_device rd;
        password = "pw" + std::to_string(rd()) + std::to_string(rd());
        server_dir = root_.path() / "server";
        write_file(server_dir / "paper.jar", "not really a jar");
        write_file(server_dir / "eula.txt", "eula=true\n");
        write_properties();
        java = root_.path() / "runtime" / "java21" / "bin" / "java";
        place_program(fake_java_binary(), java);
        cfg["minecraft"]["server_dir"] = "server";
        cfg["minecraft"]["rcon_port"] = rcon_port;
        cfg["minecraft"]["rcon_password"] = password;
        cfg["world_pool"]["gen_port"] = free_port();
        cfg["world_pool"]["gen_rcon_port"] = free_port();
    }
    void TearDown() override {
        E2eTest::TearDown();
        kill_servers_under(root_.path());
    }

    void write_properties(const std::string& extra = "") {
        write_file(server_dir / "server.properties",
                   "#Minecraft server properties\nserver-port=" + std::to_string(game_port) +
                       "\nenable-rcon=true\nrcon.port=" + std::to_string(rcon_port) +
                       "\nrcon.password=" + password + "\nlevel-name=world\n" + extra);
    }

    // Starts the engine, which starts the game server of `mode` (its own server class), and builds
    // the window; waits until the start-up has ended and the server answers (without `java_found`
    // or `comes_up`, until the start-up ended).
    qtui::MainWindow& start_with_server(const std::string& mode = "survival") {
        auto* registry = kept_for_life(new ModeRegistry());  // never destroyed, like the bridge
        const ModeClasses own = registry->classes(mode);
        registry->set_server(
            mode,
            [this, make = own.server](const Json& c) {
                std::unique_ptr<ServerObject> s = make(c);
                auto* p = dynamic_cast<server_proc::PaperServer*>(s.get());
                EXPECT_NE(p, nullptr) << "the mode's server is no Paper server";
                if (p == nullptr) return s;
                p->java_search = [this] {
                    return java_found ? std::optional<std::string>(java.string()) : std::nullopt;
                };
                p->poll_s = 0.1;
                // The Parkour server writes its launch ports into its folder before each start and
                // look: the fixture's free ones, never the shipped pair another program may hold.
                if (auto* pk = dynamic_cast<parkour::ParkourServer*>(p)) pk->set_launch_ports({game_port, rcon_port});
                paper = p;
                return s;
            },
            true, own.repair);
        BackendOptions bo;
        bo.simulate = true;
        bo.start_server = true;
        bo.mode = mode;
        bo.modes = registry;
        bridge = kept_for_life(new Backend(cfg, bo));
        qtui::MainWindow::Options o;
        o.watchdog = false;
        o.poll_timer = false;
        o.scheduler = &sched;
        if (tune) tune(o);
        win = std::make_unique<qtui::MainWindow>(*bridge, std::move(o));
        bridge->start();
        EXPECT_TRUE(bridge->wait_ready(60.0)) << "the start-up did not end";
        if (java_found && comes_up) {
            EXPECT_TRUE(wait_until([this] { return answers(); }, 60.0)) << "the server did not come up";
        }
        return *win;
    }

    // The server answers over RCON.
    bool answers() {
        try {
            RconClient rcon("127.0.0.1", rcon_port, password, 5.0);
            rcon.command("list");
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // A server process of the folder is alive (by its pid file) or its ports are open.
    bool server_process_alive() {
        const std::string pid_text = read_or_empty(paper->pid_file());
        long pid = 0;
        try {
            pid = std::stol(pid_text);
        } catch (...) {
            pid = 0;
        }
        const bool alive =
            pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0 && platform::pid_cwd(pid).has_value();
        return alive || server_proc::port_open(game_port) || server_proc::port_open(rcon_port);
    }
    static std::string read_or_empty(const std::filesystem::path& p) {
        std::error_code ec;
        return std::filesystem::exists(p, ec) ? read_file(p) : std::string();
    }

    // After the window's close the engine is shut down: the teardown must not do it again.
    void forget_engine() { bridge = nullptr; }

    bool java_found = true;  // false: the search finds no Java 21 and the start fails
    bool comes_up = true;    // false: the server is not waited for (its start is to fail)
    int game_port = 0;
    int rcon_port = 0;
    std::string password;
    std::filesystem::path server_dir;
    std::filesystem::path java;
    server_proc::PaperServer* paper = nullptr;
    FakeScheduler sched;
};

}  // namespace ostrel::testing
