// The update package download from a local HTTPS server: 200 MB streamed, held to the signed size,
// hashed and written. Reports the throughput and how far the process's resident memory rose above
// its size before the download (the package must never be held in memory).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "https_server.hpp"
#include "ostrel/updater/download.hpp"
#include "temp_root.hpp"

namespace {

namespace fs = std::filesystem;
namespace ss = ostrel::server_setup;

constexpr std::uint64_t PACKAGE_SIZE = 200'000'000;

void package_piece(std::uint64_t offset, char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(((offset + i) * 2654435761u) >> 13);
}

// The resident set now (statm), and its high-water mark so far (getrusage, in bytes).
std::int64_t rss_now() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

std::int64_t rss_peak() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<std::int64_t>(use.ru_maxrss) * 1024;
}

void BM_UpdatePackage200MB(benchmark::State& state) {
    ostrel::testing::HttpsServer server;
    ostrel::testing::TempDir dir;
    ostrel::testing::HttpsServer::Reply package;
    package.generator = package_piece;
    package.generated_size = PACKAGE_SIZE;
    server.set("/setup.exe", package);

    ss::Sha256 digest;
    std::string piece(1 << 20, '\0');
    for (std::uint64_t off = 0; off < PACKAGE_SIZE; off += piece.size()) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), PACKAGE_SIZE - off));
        package_piece(off, piece.data(), n);
        digest.update(piece.data(), n);
    }
    const ostrel::updater::Release rel{"1.3.16", "", "setup.exe", static_cast<std::int64_t>(PACKAGE_SIZE),
                                       digest.hex(), 0, server.base_url() + "/setup.exe", "{}"};
    const ss::Opener opener = ss::curl_opener(server.ca_file());

    const std::int64_t before = std::max(rss_now(), rss_peak());
    for (auto _ : state) {
        ostrel::updater::download(rel, {}, opener, dir.path());
        state.PauseTiming();
        fs::remove_all(dir.path() / "1.3.16");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PACKAGE_SIZE));
    // The high-water mark covers the server's thread too, which shares the process.
    state.counters["rss_growth_MB"] = static_cast<double>(rss_peak() - before) / (1 << 20);
}
BENCHMARK(BM_UpdatePackage200MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
