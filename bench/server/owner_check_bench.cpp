// The owner check on the command road: each gift's command asks, before it goes out on the open
// connection, whether what answers there is still the folder's own server. Three forms, in pairs in
// one run against the same simulated server (this process's, standing in for the folder's):
//   0  a plain client, no check at all;
//   1  the folder's full check before every command (the look's footing read anew each time:
//      the listening sockets, the pid file, server.properties);
//   2  the check of an open connection (ServerObject::still_ours): the kept verdict, nothing read.
// The ratio of 2 to 0 is the check's cost.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "free_port.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_ports.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/paths.hpp"

namespace {

void BM_CommandOwnerCheck(benchmark::State& state) {
    char tmpl[] = "/tmp/ostrel-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(tmpl);
    ostrel::set_root_for_tests(root);
    {
        ostrel::MockPaperServer server;
        server.start();
        std::filesystem::create_directories(root / "server");
        std::ofstream(root / "server" / "server.properties")
            << "server-port=" << ostrel::testing::free_port() << "\nenable-rcon=true\nrcon.port=" << server.port()
            << "\nrcon.password=" << server.password() << "\n";
        nlohmann::json cfg = nlohmann::json::parse(R"({"minecraft": {"server_dir": "server"}})");
        cfg["minecraft"]["rcon_port"] = server.port();
        cfg["minecraft"]["rcon_password"] = server.password();
        ostrel::server_proc::PaperServer paper(cfg);
        const ostrel::RconSettings to{"127.0.0.1", server.port(), server.password()};
        std::shared_ptr<ostrel::RconClient> client;
        switch (state.range(0)) {
            case 0: client = std::make_shared<ostrel::RconClient>(to.host, to.port, to.password); break;
            case 1:
                client = ostrel::server_ports::client(to, [&paper](int port) { return paper.not_ours(port); });
                break;
            default: client = ostrel::server_ports::client(to, paper); break;
        }
        client->command("list");  // the connection and its first check
        for (auto _ : state) benchmark::DoNotOptimize(client->command("list"));
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_CommandOwnerCheck)
    ->ArgNames({"check"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
