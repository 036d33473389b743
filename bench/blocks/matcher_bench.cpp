// The chat matcher: built at every keystroke of the Blocks page's try-out field, asked for every
// comment of the stream. The server list is about 1,100 generated block ids.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/blocks/block_matcher.hpp"
#include "ostrel/config/modes/blocks.hpp"

namespace {

using ostrel::Json;
using ostrel::blocks::BlockMatcher;

// Joins each word, stem and tail in a fixed order, so "polished", "andesite" and "_slab" give
// polished_andesite_slab. Nothing is random, so each run builds its matcher from the same list.
std::vector<std::string> server_ids() {
    static const char* words[] = {"polished", "mossy",     "cracked",  "chiseled", "smooth",   "cut",
                                  "waxed",    "weathered", "oxidized", "exposed",  "stripped", "infested"};
    static const char* stems[] = {"andesite", "granite", "diorite", "blackstone", "copper", "sandstone",
                                  "brick",    "tuff",    "basalt",  "prismarine", "purpur", "quartz"};
    static const char* tails[] = {"", "_slab", "_stairs", "_wall", "_block", "_pillar", "_tiles", "_bricks"};
    std::vector<std::string> ids{"stone", "dirt", "grass_block", "sand", "gold_ore", "oak_log"};
    for (const char* w : words)
        for (const char* s : stems)
            for (const char* t : tails) ids.push_back(std::string(w) + "_" + s + t);
    return ids;  // 6 + 12 * 12 * 8 = 1,158
}

// Starts from the default settings and replaces two entries: the match mode, and the extra
// aliases, where ten keys from "alias number 0" to "alias number 9" all lead to stone.
Json bench_settings(const char* mode) {
    Json s = ostrel::blocks::DEFAULT_SETTINGS();
    s["match_mode"] = mode;
    Json aliases = Json::object();
    for (int i = 0; i < 10; ++i) aliases["alias number " + std::to_string(i)] = "stone";
    s["extra_aliases"] = aliases;
    return s;
}

void BM_BuildMatcher(benchmark::State& state) {
    const auto ids = server_ids();
    const Json s = bench_settings("exact");
    // The ids and settings are made before the loop, so the time covers building the matcher and
    // destroying the temporary, not generating its input.
    for (auto _ : state) benchmark::DoNotOptimize(BlockMatcher(s, ids));
}
BENCHMARK(BM_BuildMatcher)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_ContainsNoBlock200Chars(benchmark::State& state) {
    const BlockMatcher m(bench_settings("contains"), server_ids());
    std::string msg;
    while (msg.size() < 200) msg += "what a wonderful stream today hello everyone ";
    // The phrase has 45 characters: four copies make 180, a fifth makes 225, and the cut to 200
    // leaves the message ending mid-word in "what a wonderful str".
    msg.resize(200);
    for (auto _ : state) benchmark::DoNotOptimize(m.match(msg));
}
BENCHMARK(BM_ContainsNoBlock200Chars)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_ExactOneWord(benchmark::State& state) {
    const BlockMatcher m(bench_settings("exact"), server_ids());
    // The matcher is built once outside the loop. "Diamond" is neither one of the generated ids
    // nor one of the ten extra aliases.
    for (auto _ : state) benchmark::DoNotOptimize(m.match("Diamond"));
}
BENCHMARK(BM_ExactOneWord)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
