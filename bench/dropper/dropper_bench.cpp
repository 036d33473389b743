// The designer's hot paths: one fly through a floor about 30 blocks down, the clearance of a long
// route against a crowded level, the correctly rounded hypotenuse, and the straight-fall check.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "ostrel/dropper/clearance.hpp"
#include "ostrel/dropper/flight.hpp"
#include "ostrel/dropper/floors.hpp"
#include "ostrel/dropper/params.hpp"
#include "ostrel/dropper/shapes.hpp"
#include "ostrel/dropper/straight.hpp"

namespace {

using ostrel::dropper::Cell;
using ostrel::dropper::State;

void BM_FlyThirtyBlocks(benchmark::State& st) {
    const State start{0.5, 1000, -3.6900000000000004, 0.0, 0.0, 0.16};
    for (auto _ : st) {
        auto f = ostrel::dropper::fly(start, 3.0, 2.0, 970, 0.812, false);
        benchmark::DoNotOptimize(f.path.data());
    }
}
BENCHMARK(BM_FlyThirtyBlocks);

void BM_Clearance500States10000Cells(benchmark::State& st) {
    // 500 ticks of a weaving fall and 10,000 cells spread over the heights it passes.
    std::vector<State> route;
    State s{0.5, 1000, 0.5};
    for (int i = 0; i < 500; ++i) {
        route.push_back(s);
        s = ostrel::dropper::step(s, 0.01 * std::sin(i * 0.1), 0.01 * std::cos(i * 0.07));
    }
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> xz(-7, 7);
    std::uniform_int_distribution<int> y(static_cast<int>(route.back().y), 1000);
    std::vector<Cell> cells;
    for (int i = 0; i < 10000; ++i) cells.push_back(Cell{xz(gen), y(gen), xz(gen), "stone"});
    for (auto _ : st)
        benchmark::DoNotOptimize(ostrel::dropper::clearance(route, std::span<const Cell>(cells), 7));
}
BENCHMARK(BM_Clearance500States10000Cells)->Unit(benchmark::kMillisecond);

// Lengths of random pairs of the sizes control meets.
template <double (*Hypot)(double, double)>
void hypot_pairs(benchmark::State& st) {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    std::vector<double> xs(4096);
    for (auto& x : xs) x = d(gen);
    std::size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(Hypot(xs[i], xs[i + 1]));
        i = (i + 2) & 4095;
    }
}
double libm_hypot(double a, double b) { return std::hypot(a, b); }

void BM_HypotCr(benchmark::State& st) { hypot_pairs<ostrel::dropper::hypot_cr>(st); }
BENCHMARK(BM_HypotCr);
// The C library's hypot on the same pairs, for scale.
void BM_HypotLibm(benchmark::State& st) { hypot_pairs<libm_hypot>(st); }
BENCHMARK(BM_HypotLibm);

}  // namespace

namespace {

// The straight-fall check on an R 9 level of 20 floors with obstacles between them (about 270
// layers with cells), as the decoration calls it up to 81 times per level.
void BM_StraightRunsR9(benchmark::State& st) {
    using namespace ostrel::dropper;
    Params p = params_for(0.45, 900);
    p.R = 9;
    Level lv(1, "bench", PALETTES().at("finale"), p, ostrel::py::Random(7936));
    int fy = TOP_Y - 40;
    for (int f = 0; f < 20; ++f, fy -= 44) {
        const bool last = f == 19;
        lv.floors.push_back(Floor{fy, {-1 + f % 3, -2 + f % 4, 3}, last, ""});
        floor_solids(lv, fy, lv.floors.back().hole, last);
        if (last) break;
        const char* kinds[] = {"beam_x", "beam_z", "cross", "block", "ledge", "hang"};
        for (int k = 0; k < 6; ++k)
            for (const auto& c : obstacle(kinds[k], fy - 6 - 6 * k, 9, lv.rng, lv.pal, fy))
                lv.put(c.x, c.y, c.z, c.block);
    }
    st.counters["layers"] = static_cast<double>(lv.solids.layers().size());
    for (auto _ : st) benchmark::DoNotOptimize(straight_runs(lv).size());
}
BENCHMARK(BM_StraightRunsR9)->Unit(benchmark::kMillisecond);

}  // namespace
