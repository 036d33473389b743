// The vote matcher runs for every chat comment and the mode's page builds one at every keystroke of
// its try-out field: per-message times (median and 99th percentile) in both modes, and the build
// from a server-sized block list.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/replace/matcher.hpp"
#include "ostrel/replace/vocabulary.hpp"

namespace {

using ostrel::Json;
using ostrel::replace::ReplaceMatcher;

// Chat messages from a fixed mix of 30 go through one ReplaceMatcher per mode, and every match()
// call is timed on its own, so slow messages show up in the 99th percentile instead of vanishing
// in an average. One library iteration covers the whole mix, so its own time is for 30 messages
// and the clock reads around them, while the counters are per message. A separate benchmark times
// only the construction of a matcher from a long id list.
const std::vector<std::string>& messages() {
    static const std::vector<std::string> mix{"stone",
                                              "Stone!!",
                                              "diamonds",
                                              "grass blocks",
                                              "watter",
                                              "galss",
                                              "sstone",
                                              "lava",
                                              "LAVA CHUNK",
                                              "jack o lantern",
                                              "hello everyone",
                                              "lol",
                                              "who is winning",
                                              "cobble",
                                              "tnt",
                                              "powder snow",
                                              "vote stone please",
                                              "I think we should all go for sand stone this time ok",
                                              "this stream is so much fun, greetings from the other side!!",
                                              "😀😀😀 sand",
                                              "ices",
                                              "turtle eggs",
                                              "honey",
                                              "xyzzy",
                                              "redstone",
                                              "gg",
                                              "lava stone",
                                              "delete chunk",
                                              "snow block",
                                              "sandstone"};
    return mix;
}

void run_messages(benchmark::State& state, const char* mode) {
    // tnt is disabled here and also appears in the mix, so the run covers a message that names a
    // disabled block.
    Json settings{{"match_mode", mode}, {"typo_tolerance", true}, {"disabled", {"tnt"}}};
    const ReplaceMatcher m(settings);
    std::vector<double> ns;
    for (auto _ : state) {
        for (const auto& msg : messages()) {
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(m.match(msg));
            // The end time is taken before push_back runs, so growth of the vector stays out of
            // the sample, though not out of the library's own iteration time.
            ns.push_back(
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::sort(ns.begin(), ns.end());
    state.counters["median_us"] = ns[ns.size() / 2] / 1000.0;
    // Multiplying before dividing keeps the integer index exact: 3,000 samples give index 2970,
    // and a single pass of 30 gives 29, the largest. Dividing by 1000 turns nanoseconds into
    // microseconds.
    state.counters["p99_us"] = ns[ns.size() * 99 / 100] / 1000.0;
}

void BM_MatchExact(benchmark::State& state) { run_messages(state, "exact"); }
void BM_MatchContains(benchmark::State& state) { run_messages(state, "contains"); }
BENCHMARK(BM_MatchExact);
BENCHMARK(BM_MatchContains);

void BM_Build1100Ids(benchmark::State& state) {
    std::vector<std::string> ids;
    for (auto id : ostrel::replace::FALLBACK) ids.emplace_back(id);
    // Pads the built-in ids up to 1,100. The suffix counts from 0 whatever the starting size, so
    // 400 built-in ids would get suffixes 0 to 699, and a list already that long gets none.
    for (int i = 0; ids.size() < 1100; ++i) ids.push_back("modded_block_variant_" + std::to_string(i));
    Json settings{
        {"match_mode", "contains"}, {"disabled", {"tnt", "grass"}}, {"extra_aliases", Json::object()}};
    // Ten different aliases, "alias 0" to "alias 9", all lead to the same block.
    for (int i = 0; i < 10; ++i) settings["extra_aliases"]["alias " + std::to_string(i)] = "stone";
    // The matcher is a temporary, so each iteration pays for its destruction as well as its
    // construction.
    for (auto _ : state) benchmark::DoNotOptimize(ReplaceMatcher(settings, ids));
}
BENCHMARK(BM_Build1100Ids)->Unit(benchmark::kMillisecond);

}  // namespace
