// The Parkour setup's one streaming download from a local HTTPS server: 64 MB read, hashed and
// written in pieces of 65,536 bytes at 50 MB/s or more, with the process's resident memory growing
// by less than 8 MB (the body is never held whole).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_files.hpp"
#include "https_server.hpp"
#include "ostrel/parkour/setup.hpp"
#include "temp_root.hpp"

namespace {

using ostrel::bench::put;
using ostrel::bench::resident_bytes;

namespace fs = std::filesystem;
namespace ss = ostrel::server_setup;

// 64 << 20 is 67,108,864 bytes, exactly 1,024 pieces of 65,536, so the hashing loop below ends on
// SIZE without a short last piece.
constexpr std::uint64_t SIZE = 64ull << 20;

// Each byte depends only on its absolute offset, so the server may cut the body into other pieces
// than the hashing loop does and both still produce the same bytes. The product wraps at 64 bits
// and its top byte is kept: offset 0 gives 0x00, offset 1 gives 0x9E.
void fill(std::uint64_t offset, char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(((offset + i) * 0x9E3779B97F4A7C15ull) >> 56);
}

void BM_ParkourDownload64MB(benchmark::State& state) {
    ostrel::testing::HttpsServer server;
    ostrel::testing::TempDir dir;
    ss::Sha256 digest;
    std::string piece(1 << 16, '\0');
    for (std::uint64_t off = 0; off < SIZE; off += piece.size()) {
        fill(off, piece.data(), piece.size());
        digest.update(piece.data(), piece.size());
    }
    const std::string sha = digest.hex();
    ostrel::testing::HttpsServer::Reply file;
    file.generator = fill;
    file.generated_size = SIZE;
    server.set("/paper.jar", file);
    const ss::Opener opener = ss::curl_opener(server.ca_file());
    std::int64_t growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Done while the clock is paused, so each pass starts without a file at the destination
        // and the removal costs no measured time.
        fs::remove(dir.path() / "paper.jar");
        const std::int64_t before = resident_bytes();
        std::int64_t peak = before;
        int calls = 0;
        state.ResumeTiming();
        ostrel::parkour::_download(
            server.base_url() + "/paper.jar", dir.path() / "paper.jar", sha,
            [&](std::int64_t, std::int64_t) {
                // This callback runs inside the timed part, so memory is read on every 64th call
                // only.
                if (++calls % 64 == 0) peak = std::max(peak, resident_bytes());
            },
            opener, "Paper 26.2");
        // The reading after the download also covers a run with fewer than 64 progress calls. The
        // largest growth of the passes is kept, and it cannot fall below the initial 0.
        growth = std::max(growth, std::max(peak, resident_bytes()) - before);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SIZE));
    state.counters["rss_growth_MB"] = static_cast<double>(growth) / (1 << 20);
}
BENCHMARK(BM_ParkourDownload64MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
