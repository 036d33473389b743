// The Paper download from a local HTTPS server: a 64 MB file read, hashed and written in pieces of
// 65,536 bytes with a progress call after each. Reports the throughput and how far the process's
// resident memory grew while the download ran (the body must never be held whole).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "https_server.hpp"
#include "ostrel/server/server_setup.hpp"
#include "temp_root.hpp"

namespace {

namespace fs = std::filesystem;
namespace ss = ostrel::server_setup;

constexpr std::uint64_t SIZE = 64ull << 20;

// Deterministic bytes for any offset, so the server makes the body as it sends it.
void fill(std::uint64_t offset, char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t x = (offset + i) * 0x9E3779B97F4A7C15ull;
        out[i] = static_cast<char>(x >> 56);
    }
}

std::int64_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

void BM_PaperDownload64MB(benchmark::State& state) {
    ostrel::testing::HttpsServer server;
    ostrel::testing::TempDir dir;
    ss::Sha256 digest;
    std::string piece(1 << 16, '\0');
    for (std::uint64_t off = 0; off < SIZE; off += piece.size()) {
        fill(off, piece.data(), piece.size());
        digest.update(piece.data(), piece.size());
    }
    ostrel::testing::HttpsServer::Reply file;
    file.generator = fill;
    file.generated_size = SIZE;
    server.set("/files/paper.jar", file);
    nlohmann::json build = {{"id", 1},
                            {"downloads",
                             {{"server:default",
                               {{"url", server.base_url() + "/files/paper.jar"},
                                {"checksums", {{"sha256", digest.hex()}}},
                                {"size", SIZE}}}}}};
    server.json("/v3/projects/paper/versions/1.21.11/builds/latest", build.dump());
    ss::Endpoints ep;
    ep.paper_service = server.base_url();
    ep.ca_file = server.ca_file();

    std::int64_t growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir.path() / "server");
        const std::int64_t before = resident_bytes();
        std::int64_t peak = before;
        int calls = 0;
        state.ResumeTiming();
        ss::download_paper(
            dir.path() / "server",
            [&](std::int64_t, std::int64_t) {
                if (++calls % 64 == 0) peak = std::max(peak, resident_bytes());
            },
            {}, ep);
        growth = std::max(growth, std::max(peak, resident_bytes()) - before);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SIZE));
    state.counters["rss_growth_MB"] = static_cast<double>(growth) / (1 << 20);
}
BENCHMARK(BM_PaperDownload64MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
