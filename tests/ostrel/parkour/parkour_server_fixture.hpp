#pragma once

// The Parkour server object's tests: a prepared Parkour server folder (paper.jar, an accepted EULA,
// the worlds of pp1 and pp3, the plugin) beside the Survival folder of ServerTest, the fake `java`
// as the program's own Java 25, and free ports: the Survival server's game port (the two share it)
// and an RCON port of Parkour's own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "java_script.hpp"
#include "ostrel/parkour/parkour_server.hpp"
#include "ostrel/util/json.hpp"
#include "parkour_maps.hpp"
#include "plugin_jar.hpp"
#include "server_fixture.hpp"

namespace ostrel::parkour {

// A listener of the test's own on a loopback port.
class Listener {
public:
    explicit Listener(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0;
    }
    ~Listener() { ::close(fd_); }
    bool ok() const { return ok_; }
    // The port it listens on (the system's choice for port 0).
    int port() const {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

class ParkourServerTest : public testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        parkour_rcon = testing::free_port();
        sd = root() / "parkour_server";
        java25 = RUNTIME() / "bin" / "java";
        testing::place_program(testing::fake_java_binary(), java25);
        testing::write_file(java25.parent_path() / "java-version.txt", testing::java_answer(25));
        testing::make_jar(PLUGIN(), {{"plugin.yml", "name: VelmoraParkour\nversion: 1.0.0\nmain: x.Main\n"}});
        testing::ship_tables();
        testing::write_file(sd / "paper.jar", "jar");
        accept_eula(sd);
        for (const char* id : {"pp1", "pp3"}) install_world(id);
        parkour::write_properties(sd, "pp1", ports());
    }

    // The game port is the Survival server's; RCON is the Parkour server's own.
    ServerPorts ports() const { return {game_port, parkour_rcon}; }

    // The map's world as its archive holds it, with the AFK pack of the clean-chat pack.
    void install_world(const std::string& id) {
        const std::filesystem::path world = sd / map_info(id).world;
        const std::string top = map_info(id).zip_top + "/";
        for (const auto& m : testing::map_members(id))
            if (m.kind == testing::Member::File) testing::write_file(world / m.name.substr(top.size()), m.data);
        testing::write_file(world / "datapacks/time/pack.mcmeta", R"({"pack": {"min_format": 88}})");
        testing::write_file(world / "datapacks/time/data/time/function/afk/set_afk.mcfunction",
                   "tellraw @a \"afk\"\n");
        testing::write_file(world / "datapacks/time/data/time/function/afk/unset_afk.mcfunction", "say back\n");
    }

    Json config(const std::string& map, const std::string& dir = "parkour_server") const {
        Json c = parse_json(R"({"minecraft": {"server_ram_min": "1G", "server_ram_max": "3G"}})");
        c["minecraft"]["server_dir"] = dir;
        c["parkour"] = Json::object({{"map", map}});
        return c;
    }

    std::unique_ptr<ParkourServer> make(const std::string& map, const std::string& dir = "parkour_server") {
        auto srv = std::make_unique<ParkourServer>(config(map, dir));
        srv->set_launch_ports(ports());
        srv->places = testing::no_places();
        srv->poll_s = 0.1;
        return srv;
    }

    // The server has finished its start: its log says so and its RCON port answers.
    bool up(ParkourServer& srv) {
        return testing::wait_until(
            [&] { return server_proc::start_progress(srv).done && server_proc::port_open(parkour_rcon); });
    }

    std::string started(ParkourServer& srv) {
        const std::string text = srv.start();
        if (auto p = srv.proc()) track(p);
        return text;
    }

    std::filesystem::path sd, java25;
    int parkour_rcon = 0;
};

}  // namespace ostrel::parkour
