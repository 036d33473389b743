// One refresh of the Murkfall dashboard on the GUI thread with a started horror snapshot: live,
// the game playing with a SAVE ME countdown, three latest gifts. "steady" refreshes with the same
// snapshot (the common poll: nothing re-styled, nothing set); "changing" alternates two snapshots
// whose level, countdown, queue and pause differ, so the change-only setters write every time.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "horror_sample.hpp"
#include "ostrel/qtui/horror/horror_dashboard.hpp"
#include "still_services.hpp"

namespace {

using namespace ostrel;

Json snap(int k) {
    Json s = testing::horror_live_snapshot();
    s["horror"]["level"] = 12 + k;
    s["horror"]["reset"]["remaining"] = 23.4 - 5 * k;
    s["queue"]["give"] = 2 - k;
    s["paused"] = k == 1;
    return s;
}

void run(benchmark::State& state, bool changing) {
    testing::StillServices services({}, {}, true);
    qtui::horror::HorrorDashboardHost host;
    host.game_title = [] { return QString("Murkfall"); };
    const auto g = testing::horror_latest_gifts();
    host.latest = [&g] { return g; };
    qtui::horror::HorrorDashboard page(services, std::move(host));
    page.resize(1300, 900);
    page.show();
    const Json a = snap(0), b = snap(1);
    page.refresh(a);
    int i = 0;
    for (auto _ : state) page.refresh(changing && (++i & 1) ? b : a);
}

void BM_HorrorDashboardRefreshSteady(benchmark::State& state) { run(state, false); }
void BM_HorrorDashboardRefreshChanging(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_HorrorDashboardRefreshSteady)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HorrorDashboardRefreshChanging)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
