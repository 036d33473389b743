#pragma once

// New World and restore tests against a stand-in game server: a ResetServer whose "process" is
// the simulated server in this test process, taken off line while the stand-in is stopped. Its
// starts generate a world folder the way the game does (a level.dat and a seed, random unless
// server.properties fixes one) and can be told to fail the way a real start fails: the process
// ends while starting, RCON never opens, the old seed comes back, or no level.dat is written.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "ostrel/config/config.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/world/folder_move.hpp"
#include "ostrel/world/world_change.hpp"
#include "ostrel/world/world_reset.hpp"
#include "server_fixture.hpp"  // free_port
#include "temp_root.hpp"

namespace ostrel::testing {

namespace fs = std::filesystem;

// A listening TCP socket on 127.0.0.1 (port 0: a free one), closed on destruction.
class Listener {
public:
    explicit Listener(int port = 0) {
        fd_ = loopback_socket(port);
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

enum class StartFault { NONE, EXIT_WHILE_STARTING, NEVER_OPEN_RCON, KEEP_OLD_SEED, NO_LEVEL_DAT };

class FakeServer : public world::ResetServer {
public:
    FakeServer(MockPaperServer& mock, fs::path dir)
        : game_port(free_port()), mock_(mock), dir_(std::move(dir)) {}

    fs::path dir() const override { return dir_; }
    std::map<std::string, std::string> props() const override {
        const fs::path file = dir_ / "server.properties";
        return fs::exists(file) ? read_server_properties(file) : std::map<std::string, std::string>{};
    }
    bool running() override { return up || server_proc::port_open(game_port); }
    std::string start() override {
        ++starts;
        if (up) return "already running";
        if (refuse_with) return *refuse_with;
        StartFault fault = every_start;
        if (!next_start.empty()) {
            fault = next_start.front();
            next_start.pop_front();
        }
        ended = false;
        switch (fault) {
            case StartFault::EXIT_WHILE_STARTING:
                ended = true;
                return "started (it will exit)";
            case StartFault::NEVER_OPEN_RCON:
                up = true;
                return "started (no RCON)";
            default:
                break;
        }
        const long long old = mock_.world().with([](MockWorldState& w) { return w.seed; });
        long long seed = old;
        const auto p = props();
        const auto fixed = p.find("level-seed");
        const fs::path world = dir_ / level();
        if (fault == StartFault::KEEP_OLD_SEED) {
            seed = old;
        } else if (fs::exists(world / "level.dat")) {
            seed = std::stoll(read_file(world / "level.dat"));  // the game loads the world it finds
        } else if (fixed != p.end() && !fixed->second.empty()) {
            seed = std::stoll(fixed->second);
        } else {
            seed = static_cast<long long>(rng_() >> 1);
        }
        for (const char* suffix : {"", "_nether", "_the_end"})
            fs::create_directories(dir_ / (level() + suffix));
        if (fault != StartFault::NO_LEVEL_DAT && !fs::exists(world / "level.dat"))
            write_file(world / "level.dat", std::to_string(seed));
        mock_.world().with([&](MockWorldState& w) {
            w.seed = seed;
            stops_seen_ = w.stops;
        });
        up = true;
        mock_.set_online(true);
        return "Starting the Minecraft server (stand-in)";
    }
    void stop_via_stdin() override { ++stdin_stops; }
    // How many "stop" commands had reached the game each time the end was announced.
    void expect_end() override { ends_expected_at.push_back(mock_.world().with([](MockWorldState& w) { return w.stops; })); }
    bool wait_stopped(double) override {
        const int stops = mock_.world().with([](MockWorldState& w) { return w.stops; });
        const bool asked = stops > stops_seen_ || stdin_stops > stdin_seen_;
        if (up && asked && !ignore_stop) go_down();
        return !running();
    }
    void kill() override {
        ++kills;
        go_down();
    }
    bool launched_process_ended() override { return ended; }
    bool start_refused() override { return refuse_with && !up; }

    // Starts it as if it had been running before the test.
    void bring_up() {
        up = true;
        mock_.set_online(true);
        stops_seen_ = mock_.world().with([](MockWorldState& w) { return w.stops; });
    }
    void go_down() {
        up = false;
        mock_.set_online(false);
        stops_seen_ = mock_.world().with([](MockWorldState& w) { return w.stops; });
        stdin_seen_ = stdin_stops;
    }
    std::string level() const {
        const auto p = props();
        const auto it = p.find("level-name");
        return it == p.end() || it->second.empty() ? "world" : it->second;
    }

    bool up = false;
    bool ended = false;
    bool ignore_stop = false;
    std::optional<std::string> refuse_with;  // starts launch nothing and give this text
    std::deque<StartFault> next_start;
    StartFault every_start = StartFault::NONE;
    int starts = 0;
    int stdin_stops = 0;
    int kills = 0;
    std::vector<int> ends_expected_at;
    int game_port;

private:
    MockPaperServer& mock_;
    fs::path dir_;
    std::mt19937_64 rng_{std::random_device{}()};
    int stops_seen_ = 0;
    int stdin_seen_ = 0;
};

// A running server folder with an old world (seed 111, a marker file in each dimension), the
// simulated server answering for it, and a WorldReset whose waits run on a manual clock.
class WorldTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        world::fail_folder_ops_for_tests(std::nullopt);
        mock.start();
        dir = root() / "server";
        write_file(dir / "server.properties",
                   "#Minecraft server properties\nlevel-name=world\nlevel-seed=111\n");
        for (const char* suffix : {"", "_nether", "_the_end"})
            write_file(dir / (std::string("world") + suffix) / "marker.txt",
                       std::string("old world") + suffix);
        write_file(dir / "world" / "level.dat", "111");
        mock.world().with([](MockWorldState& w) { w.seed = 111; });
        server.bring_up();
        cfg = Json{
            {"minecraft",
             {{"rcon_host", "127.0.0.1"}, {"rcon_port", mock.port()}, {"rcon_password", mock.password()}}}};
        reset = std::make_unique<world::WorldReset>(
            cfg, server, [this](const std::string& text) { progress.push_back(text); }, 300.0, clock);
        reset->sleep = [this](double s) {
            slept.push_back(s);
            clock.advance(s);
            if (on_sleep) on_sleep(s);
        };
    }
    void TearDown() override { world::fail_folder_ops_for_tests(std::nullopt); }

    fs::path backups() const { return root() / "backups" / "server"; }
    std::string stamp() const { return world::local_stamp(clock.wall()); }
    std::vector<std::string> commands_like(const std::vector<std::string>& wanted) const {
        std::vector<std::string> out;
        for (const auto& c : mock.commands())
            for (const auto& w : wanted)
                if (c == w) out.push_back(c);
        return out;
    }
    // True when the stand-in runs and the simulated server answers for it.
    bool serving() {
        if (!server.up) return false;
        try {
            RconClient rcon("127.0.0.1", mock.port(), mock.password(), 5.0);
            rcon.command("list");
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    MockPaperServer mock;
    fs::path dir;
    FakeServer server{mock, root() / "server"};  // the base (and its folder) is made first
    Json cfg;
    ManualClock clock;
    std::vector<std::string> progress;
    std::vector<double> slept;
    std::function<void(double)> on_sleep;
    std::unique_ptr<world::WorldReset> reset;
};

}  // namespace ostrel::testing
