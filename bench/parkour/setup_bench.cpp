// The Parkour dashboard asks `ready` while the streamer watches: on a prepared folder whose own
// Java 25 runtime was probed once, it must stay under 2 ms at the median.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bench_files.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/util/paths.hpp"

namespace {

using ostrel::bench::put;
using ostrel::bench::resident_bytes;

namespace fs = std::filesystem;

void BM_ReadyOnAPreparedFolder(benchmark::State& state) {
    char tmpl[] = "/tmp/ostrel-bench-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    ostrel::set_root_for_tests(root);
    const fs::path java = ostrel::parkour::RUNTIME() / "bin" / "java";
    put(java,
        "#!/bin/sh\necho 'openjdk version \"25.0.1\" 2025-10-21' >&2\necho 'OpenJDK 64-Bit Server VM' >&2\n");
    ::chmod(java.c_str(), 0755);
    const fs::path sd = ostrel::parkour::server_dir();
    for (const char* f :
         {"paper.jar", "parkour/level.dat", "plugins/VelmoraParkour.jar", "server.properties"})
        put(sd / f, "x");
    put(sd / "eula.txt", "#By changing the setting below to TRUE\neula=true\n");
    put(sd / "velmora_parkour.json", R"({"map": "Parkour Paradise 3", "minecraft": "26.2"})");
    // Nothing of this machine's: only the own runtime is a candidate.
    ostrel::java_finder::Places places;
    places.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    if (!ostrel::parkour::ready(std::nullopt, ostrel::parkour::DEFAULT, places))
        throw std::runtime_error("the prepared folder is not ready");  // the one probe happens here
    for (auto _ : state)
        benchmark::DoNotOptimize(ostrel::parkour::ready(std::nullopt, ostrel::parkour::DEFAULT, places));
    fs::remove_all(root);
}
BENCHMARK(BM_ReadyOnAPreparedFolder)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
