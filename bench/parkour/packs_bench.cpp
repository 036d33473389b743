// Both companion packs are made again before every start of the Parkour server: over a map of 3,000
// function files (6 MB, 40 of them with old game-rule names) they must take under 300 ms together.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench_files.hpp"
#include "ostrel/parkour/setup.hpp"

namespace {

using ostrel::bench::put;
using ostrel::bench::resident_bytes;

namespace fs = std::filesystem;

void BM_CompanionPacksOfALargeMap(benchmark::State& state) {
    char tmpl[] = "/tmp/ostrel-bench-XXXXXX";
    const fs::path sd = ::mkdtemp(tmpl);
    const fs::path world = sd / "l100_2" / "datapacks";
    std::string body;
    while (body.size() < 2000) body += "execute as @a[tag=runner] at @s run tp @s ~ ~1 ~\n";
    for (int i = 0; i < 3000; ++i) {
        const std::string text = i % 75 == 0 ? body + "gamerule doFireTick false\n" : body;
        put(world / "main/data/game/function" / ("d" + std::to_string(i % 30)) /
                ("f" + std::to_string(i) + ".mcfunction"),
            text);
    }
    put(world / "time/pack.mcmeta", R"({"pack": {"min_format": 88, "max_format": 88, "description": "t"}})");
    put(world / "time/data/time/function/afk/set_afk.mcfunction",
        "tellraw @a \"afk\"\nscoreboard players set @s afk 1\n");
    put(world / "time/data/time/function/afk/unset_afk.mcfunction", "tellraw @a \"back\"\n");
    for (auto _ : state) {
        if (!ostrel::parkour::install_clean_chat(sd, "l100_2"))
            throw std::runtime_error("no clean-chat pack");
        if (ostrel::parkour::install_compat(sd, "l100_2").size() != 40)
            throw std::runtime_error("wrong compat pack");
    }
    fs::remove_all(sd);
}
BENCHMARK(BM_CompanionPacksOfALargeMap)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
