// The Lucky Block editor's cost per change (odds and problems of the built-in table) and the
// plugin file's write (payload, text, fsync and rename).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "ostrel/blocks/lucky.hpp"
#include "ostrel/util/json.hpp"

namespace {

namespace lucky = ostrel::blocks::lucky;

void BM_OddsAndProblems(benchmark::State& state) {
    const ostrel::Json tbl = lucky::defaults();
    const lucky::Shares sh{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(lucky::odds(tbl, sh));
        benchmark::DoNotOptimize(lucky::problems(tbl, sh));
    }
}
BENCHMARK(BM_OddsAndProblems)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_WritePluginFile(benchmark::State& state) {
    std::mt19937_64 rng(std::random_device{}());
    const auto dir =
        std::filesystem::temp_directory_path() / ("velmora-lucky-bench-" + std::to_string(rng()));
    const ostrel::Json cfg{{"minecraft", {{"server_dir", dir.string()}}}};
    for (auto _ : state) benchmark::DoNotOptimize(lucky::write_plugin_file(cfg));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WritePluginFile)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
