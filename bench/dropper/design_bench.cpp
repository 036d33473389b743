// The designer's steps: one opening search, the decoration and the emission of a large level, and
// whole levels of the plan.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "ostrel/dropper/decorate.hpp"
#include "ostrel/dropper/design.hpp"
#include "ostrel/dropper/emit.hpp"
#include "ostrel/dropper/flight.hpp"
#include "ostrel/dropper/floors.hpp"
#include "ostrel/dropper/levels.hpp"
#include "ostrel/dropper/params.hpp"
#include "ostrel/dropper/search.hpp"

namespace {

using namespace ostrel::dropper;

Level design_bench_start(const Params& p) {
    Level lv(1, "bench", PALETTES().at("lavender_peach"), p, ostrel::py::Random(7936));
    for (int x = -1; x <= 1; ++x)
        for (int z = -p.R; z <= -p.R + 2; ++z) lv.put(x, TOP_Y - 1, z, lv.pal.floor);
    lv.route.push_back(State{0.5, TOP_Y, (-p.R + 3) + HALF_W + 0.01, 0.0, 0.0, 0.16});
    return lv;
}

void BM_DesignSearchOneFloor(benchmark::State& st) {
    const Params p = params_for(0.3, 700);
    Level lv = design_bench_start(p);
    for (auto _ : st) {
        auto best = search_opening(lv.route.back(), 970, 4, false, false, {0.5, -5.5}, Hole{-1, -7, 3}, {},
                                   {1.0, 0.0}, p.R, p, lv, lv.rng);
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_DesignSearchOneFloor)->Unit(benchmark::kMillisecond);

// 15 floors 110 apart (a drop of 1,650, as the longest levels have), each opening on the route
// flown through the one before: about 500 route states.
Level design_bench_floors() {
    const Params p = params_for(0.45, 900);
    Level lv = design_bench_start(p);
    int fy = TOP_Y - 1;
    for (int f = 0; f < 15; ++f) {
        fy -= 110;
        const bool last = f == 14;
        const double aim = f % 2 == 0 ? -3.5 : 4.5;
        const Flight flight = fly(lv.route.back(), aim, aim * (f % 3 == 0 ? 1 : -1), fy, p.effort, last);
        const auto [px, pz] = crossing(flight.path, fy + 1.5);
        const int size = last ? p.portal : 4;
        const Hole h{static_cast<int>(std::floor(px - size / 2.0 + 0.5)),
                     static_cast<int>(std::floor(pz - size / 2.0 + 0.5)), size};
        lv.route.insert(lv.route.end(), flight.path.begin() + 1, flight.path.end());
        lv.floors.push_back(Floor{fy, h, last, ""});
        floor_solids(lv, fy, h, last);
    }
    return lv;
}

void BM_DesignDecorate15Floors(benchmark::State& st) {
    st.counters["route_states"] = static_cast<double>(design_bench_floors().route.size());
    for (auto _ : st) {
        st.PauseTiming();
        Level lv = design_bench_floors();
        st.ResumeTiming();
        decorate(lv);
        benchmark::DoNotOptimize(lv.notes.data());
    }
}
BENCHMARK(BM_DesignDecorate15Floors)->Unit(benchmark::kMillisecond);

// arg 0: 10,000 cells scattered one by one (every cell its own run, the worst case); arg 1: the
// same count in rows along z, as floors and obstacles lie.
void BM_DesignEmit10000Cells(benchmark::State& st) {
    Level lv = design_bench_floors();
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> xz(-7, 7);
    std::uniform_int_distribution<int> y(lv.floors.back().y + 2, 998);
    while (lv.solids.cell_count() < 10000) {
        const int x = xz(gen);
        const int yy = y(gen);
        if (st.range(0) == 0)
            lv.put(x, yy, xz(gen), "stone");
        else
            for (int z = -7; z <= 7; ++z) lv.put(x, yy, z, "stone");
    }
    for (auto _ : st) benchmark::DoNotOptimize(emit(lv));
}
BENCHMARK(BM_DesignEmit10000Cells)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Levels of the Classic plan; the counter `emit_share` is the share of the design time that
// emitting the finished level again takes.
void BM_DesignPlanLevel(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const LevelEntry e = level_list()[static_cast<std::size_t>(n - 1)];
    const Params p = params_for(e.d, e.drop, e.extra);
    double emit_ms = 0;
    double design_ms = 0;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        LevelSpec spec = design(n, e.pal, p, e.name, std::nullopt, true);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(emit(*spec.level));
        const auto t2 = std::chrono::steady_clock::now();
        design_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        emit_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    st.counters["emit_share"] = emit_ms / design_ms;
}
BENCHMARK(BM_DesignPlanLevel)->Arg(1)->Arg(2)->Arg(26)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
