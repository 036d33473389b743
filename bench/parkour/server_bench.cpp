// The Parkour server object: `running` with no pid file and both ports refused stays under 1 ms
// at the median (the snapshot asks it every 300 ms while the server is offline), and the folder's
// update before a start (plugin, settings, companion packs, level table) for a map of 3,000
// function files stays under 500 ms.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "bench_files.hpp"
#include "ostrel/parkour/parkour_server.hpp"
#include "ostrel/util/paths.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::bench::put;

// Finds a loopback port on which nothing listens. Binding with port 0 lets the kernel pick a free
// one, getsockname reads which one it was, and the socket is closed without ever listening. A
// connection to it is then refused for as long as no other process takes the port.
int refused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The port is stored in network byte order: the bytes 0x1F 0x90 mean 8080.
    return ntohs(addr.sin_port);
}

// Makes an empty temporary folder and sets it as the root for the whole process, so a benchmark
// must be done with its folder before the next one calls this. The caller removes the folder.
fs::path fresh_root() {
    char tmpl[] = "/tmp/ostrel-bench-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    ostrel::set_root_for_tests(root);
    return root;
}

void BM_RunningWhileOffline(benchmark::State& state) {
    const fs::path root = fresh_root();
    // Only the settings file is written, with no pid file beside it, so `running` has just these
    // two ports to go by. The file is in place before the server object is made.
    put(root / "parkour_server" / "server.properties", "server-port=" + std::to_string(refused_port()) +
                                                           "\nrcon.port=" + std::to_string(refused_port()) +
                                                           "\n");
    ostrel::parkour::ParkourServer srv(
        nlohmann::ordered_json::parse(R"({"minecraft": {"server_dir": "parkour_server"}})"));
    for (auto _ : state) benchmark::DoNotOptimize(srv.running());
    fs::remove_all(root);
}
// Five repetitions are needed for a median, and with aggregates only the report shows that instead
// of the single runs.
BENCHMARK(BM_RunningWhileOffline)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FolderUpdateBeforeAStart(benchmark::State& state) {
    namespace pk = ostrel::parkour;
    const fs::path root = fresh_root();
    const fs::path sd = root / "parkour_server";
    const fs::path world = sd / "pp1";
    std::string levels, starts = R"({"starts": [)";
    // Level lines and starts grow in the same loop, so both have exactly 100 entries in the same
    // order.
    for (int level = 1; level <= 100; ++level) {
        levels += "execute as @a[x=" + std::to_string(level * 11) +
                  ",y=64,z=0,dx=9,dy=5,dz=9] run scoreboard players set @s level " + std::to_string(level) +
                  "\n";
        starts += (level > 1 ? ", " : "") + std::string(R"({"x": 1, "y": 64, "z": 0, "yaw": 90})");
    }
    put(pk::MAPS_DIR() / "pp1.json", starts + "]}");
    put(world / "datapacks/main/data/main/function/setlevel.mcfunction", levels);
    std::string body;
    while (body.size() < 2000) body += "execute as @a[tag=runner] at @s run tp @s ~ ~1 ~\n";
    // i % 30 puts 100 files in each of 30 folders. i % 75 == 0 holds for 0, 75, ... 2925, which
    // gives 40 files with the old rule name.
    for (int i = 0; i < 3000; ++i)
        put(world / "datapacks/main/data/game/function" / ("d" + std::to_string(i % 30)) /
                ("f" + std::to_string(i) + ".mcfunction"),
            i % 75 == 0 ? body + "gamerule doFireTick false\n" : body);
    put(world / "datapacks/time/pack.mcmeta", R"({"pack": {"min_format": 88, "max_format": 88}})");
    put(world / "datapacks/time/data/time/function/afk/set_afk.mcfunction", "tellraw @a \"afk\"\n");
    put(world / "datapacks/time/data/time/function/afk/unset_afk.mcfunction", "say back\n");
    put(pk::PLUGIN(), std::string(2'000'000, 'j'));
    // The folder is not reset between passes, so from the second pass on the steps run over what
    // the pass before left there. That matches a server started again and again from one folder.
    for (auto _ : state) {
        pk::install_plugin(sd);
        pk::write_properties(sd, "pp1");
        pk::install_clean_chat(sd, "pp1");
        pk::install_compat(sd, "pp1");
        pk::write_tables("pp1", world);
    }
    fs::remove_all(root);
}
BENCHMARK(BM_FolderUpdateBeforeAStart)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
