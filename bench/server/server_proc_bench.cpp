// The running test of an offline server: no pid file and both ports refused. The snapshot asks
// it every 300 ms while the server is down, so it must stay far below a millisecond.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/paths.hpp"

namespace {

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

void BM_RunningWhileOffline(benchmark::State& state) {
    char tmpl[] = "/tmp/ostrel-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(tmpl);
    ostrel::set_root_for_tests(root);
    std::filesystem::create_directories(root / "server");
    std::ofstream(root / "server" / "server.properties")
        << "server-port=" << free_port() << "\nrcon.port=" << free_port() << "\n";
    ostrel::server_proc::PaperServer srv(nlohmann::ordered_json::parse(R"({"minecraft": {}})"));
    for (auto _ : state) benchmark::DoNotOptimize(srv.running());
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_RunningWhileOffline)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
