// The Dropper world's checks before every server start: the design key, write_tables on a world
// whose table is current at full size, and the independent check of a large level.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "ostrel/dropper/flight.hpp"
#include "ostrel/dropper/floors.hpp"
#include "ostrel/dropper/params.hpp"
#include "ostrel/dropper/verify.hpp"
#include "ostrel/dropper/world.hpp"
#include "ostrel/util/paths.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::Json;

// getrusage reports the highest resident size since the process began, so the figure never falls
// and includes whatever ran earlier in the same process. Linux gives it in kilobytes, hence the
// division by 1024.
double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_WorldDesignKey(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(ostrel::dropper::world::design_key("dropper_short"));
}
BENCHMARK(BM_WorldDesignKey)->Unit(benchmark::kMicrosecond);

// 100 levels of 1,000 "fill" operations each: about 6 MB of compact JSON.
std::vector<Json> world_bench_specs() {
    std::vector<Json> specs;
    for (int n = 1; n <= 100; ++n) {
        const int cx = 64 * n;
        Json ops = Json::array();
        // Each operation is a bar along z from -7 to 7; i % 15 picks its x and i / 15 its height,
        // so no two bars of a level coincide. For n = 1, cx is 64: i = 0 lies at x 57, y 300 and i
        // = 999 at x 66, y 366.
        for (int i = 0; i < 1000; ++i)
            ops.push_back(Json::array({"fill", cx - 7 + i % 15, 300 + i / 15, -7, cx - 7 + i % 15,
                                       300 + i / 15, 7, "white_terracotta"}));
        Json s = Json::object();
        s["n"] = n;
        s["name"] = "Level " + std::to_string(n);
        s["hash"] = "0123456789abcdef";
        s["start"] = Json::array({cx, 1000, -6, 0, 55});
        s["region"] = Json::array({cx - 8, 292, -8, 16, 719, 16});
        s["ops"] = std::move(ops);
        s["route_check"] = Json::object({{"ok", true}});
        specs.push_back(std::move(s));
    }
    return specs;
}

void BM_WorldWriteTablesCurrent(benchmark::State& st) {
    const fs::path root = fs::temp_directory_path() / ("ostrel_world_bench_" + std::to_string(::getpid()));
    ostrel::set_root_for_tests(root);
    const fs::path world = root / "parkour_server" / "dropper";
    // This untimed call puts the full table on disk; the timed calls below pass no specs and work
    // on the world it leaves.
    ostrel::dropper::world::write_tables(world, world_bench_specs());
    st.counters["table_MB"] = static_cast<double>(fs::file_size(world / "dropper_levels.json")) / 1e6;
    for (auto _ : st) benchmark::DoNotOptimize(ostrel::dropper::world::write_tables(world).size());
    // The peak also covers building the specs and the first write, not the timed calls alone.
    st.counters["peak_rss_MB"] = peak_rss_mb();
    fs::remove_all(root);
}
BENCHMARK(BM_WorldWriteTablesCurrent)->Unit(benchmark::kMillisecond);

// About 10,000 cells over the heights of a 500-tick route with one portal floor.
void BM_WorldVerify10000Cells(benchmark::State& st) {
    using namespace ostrel::dropper;
    Params p = params_for(0.3, 700);
    Level lv(1, "bench", PALETTES().at("lavender_peach"), p, ostrel::py::Random(7936));
    State s{0.5, 1000, 0.5};
    for (int i = 0; i < 500; ++i) {
        // The state is stored before the step, so the route starts at y 1000 and the state after
        // the 500th step is dropped.
        lv.route.push_back(s);
        s = step(s, 0.01 * std::sin(i * 0.1), 0.01 * std::cos(i * 0.07));
    }
    // The floor takes the block layer in which the route ends.
    const int fy = static_cast<int>(std::floor(lv.route.back().y));
    lv.floors.push_back(Floor{fy, {-1, -1, 3}, true, ""});
    floor_solids(lv, fy, lv.floors.back().hole, true);
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> xz(-7, 7);
    std::uniform_int_distribution<int> y(fy + 2, 998);
    while (lv.solids.cell_count() < 10000) lv.put(xz(gen), y(gen), xz(gen), "stone");
    for (auto _ : st) benchmark::DoNotOptimize(verify(lv));
}
BENCHMARK(BM_WorldVerify10000Cells)->Unit(benchmark::kMillisecond);

}  // namespace
