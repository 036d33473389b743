// The round clock's ranking as the controller's summary asks for it every 300 ms: the first eight
// of a round in which 500 distinct block keys were voted.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "ostrel/blocks/rounds.hpp"

namespace {

void BM_Ranking500Keys(benchmark::State& state) {
    ostrel::blocks::RoundClock clock(60.0);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> votes(1, 40);
    for (int k = 0; k < 500; ++k) {
        // Block keys are long enough to leave the small-string buffer.
        const std::string key = "deepslate_block_variant_" + std::to_string(k);
        for (int v = votes(rng); v > 0; --v) clock.add_vote(key);
    }
    for (auto _ : state) benchmark::DoNotOptimize(clock.ranking(8));
}
BENCHMARK(BM_Ranking500Keys)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
