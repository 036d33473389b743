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

#include "ostrel/blocks/setup.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/paths.hpp"

namespace {

// Three costs around the server folder are measured here: asking whether a stopped server runs,
// preparing a block-mode folder from a large source, and reading start progress from a long log.
// Each benchmark makes its own temporary root and registers it before using the server code, fills
// in the files it needs, runs its loop and deletes the root. The ports written for the stopped
// server come from sockets that are closed again, so nothing of this process listens on them.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    // sin_port stays 0, which lets the kernel choose a free port at bind; getsockname then reads
    // back which one it was.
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
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/ostrel-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(tmpl);
    ostrel::set_root_for_tests(root);
    std::filesystem::create_directories(root / "server");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the server object is built.
    std::ofstream(root / "server" / "server.properties")
        << "server-port=" << free_port() << "\nrcon.port=" << free_port() << "\n";
    ostrel::server_proc::PaperServer srv(nlohmann::ordered_json::parse(R"({"minecraft": {}})"));
    for (auto _ : state) benchmark::DoNotOptimize(srv.running());
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_RunningWhileOffline)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

namespace {

// The caller must delete the returned folder once its loop is over.
std::filesystem::path bench_root() {
    char tmpl[] = "/tmp/ostrel-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(tmpl);
    ostrel::set_root_for_tests(root);
    return root;
}

// The block-mode folder made from a Survival server whose library folders hold 5,000 files.
void BM_PrepareBlocksFolder(benchmark::State& state) {
    const auto root = bench_root();
    const auto src = root / "server";
    std::filesystem::create_directories(src);
    std::ofstream(src / "paper.jar") << "jar";
    std::ofstream(src / "eula.txt") << "eula=true\n";
    std::ofstream(src / "server.properties") << "motd=x\nlevel-name=world\n";
    for (int i = 0; i < 5000; ++i) {
        // Spreads the files over 50 groups of 100: file 4999 lands in group49/lib4999.
        const auto dir = src / "libraries" / ("group" + std::to_string(i / 100)) / ("lib" + std::to_string(i));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "lib.jar") << i;
    }
    int n = 0;
    for (auto _ : state) {
        // Every iteration gets a destination that does not exist yet, blocks_server0 to
        // blocks_server4, so no pass finds the result of an earlier one. They all lie under root
        // and go with it at the end.
        const auto dst = root / ("blocks_server" + std::to_string(n++));
        benchmark::DoNotOptimize(ostrel::blocks::prepare(src, dst));
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_PrepareBlocksFolder)->Unit(benchmark::kMillisecond)->Iterations(5);

// The start progress of a 10 MB log: only its tail is read.
void BM_StartProgressOfALongLog(benchmark::State& state) {
    const auto root = bench_root();
    std::filesystem::create_directories(root / "server" / "logs");
    {
        // The inner scope closes the log, so all of it is written out before the first read.
        std::ofstream log(root / "server" / "logs" / "latest.log");
        const std::string line = "[12:34:56] [Server thread/INFO]: Preparing spawn area: 16%\n";
        // The line is 59 bytes, so the loop stops after 169,492 lines, at 10,000,028 bytes. As all
        // lines are alike, any tail of the log holds a progress line.
        for (std::size_t written = 0; written < 10'000'000; written += line.size()) log << line;
    }
    ostrel::server_proc::PaperServer srv(nlohmann::ordered_json::parse(R"({"minecraft": {}})"));
    for (auto _ : state) benchmark::DoNotOptimize(ostrel::server_proc::start_progress(srv));
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_StartProgressOfALongLog)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
