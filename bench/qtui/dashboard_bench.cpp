// One refresh of the Survival dashboard on the GUI thread with a full Survival snapshot: live, a
// round with seven mobs, a pool generating, six latest gifts. "steady" refreshes with the same
// snapshot (the common poll); "changing" alternates two snapshots whose votes, pool and subtitle
// differ, so the change-only setters write every time.

#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "ostrel/qtui/pages/dashboard.hpp"
#include "sample_data.hpp"
#include "still_services.hpp"

namespace {

using namespace ostrel;

Json full_snap(int k) {
    Json s = testing::survival_live_snapshot();
    s["error"] = "";
    s["votes"]["open"]["bee"] = 0;
    s["votes"]["open"]["pig"] = 1 + 10 * k;
    s["votes"]["next_s"] = 7.3 - 3 * k;
    s["pool"]["ready"] = 2 + k;
    s["paused"] = k == 1;
    return s;
}

std::vector<GiftEntry> gifts() {
    std::vector<GiftEntry> g;
    for (int i = 0; i < 6; ++i)
        g.push_back(GiftEntry{"viewer" + std::to_string(i), "Rose", "gift", 100.0 - i,
                              i ? "Delivered" : "Waiting", i + 1});
    return g;
}

void run(benchmark::State& state, bool changing) {
    testing::StillServices services({}, {}, true);
    qtui::pages::DashboardHost host;
    host.game_title = [] { return QString("Survival"); };
    host.can_next_world = [](const Json&) { return true; };
    const auto g = gifts();
    host.latest = [&g] { return g; };
    qtui::pages::Dashboard page(services, std::move(host));
    page.resize(1300, 900);
    page.show();
    const Json a = full_snap(0), b = full_snap(1);
    page.refresh(a);
    int i = 0;
    for (auto _ : state) page.refresh(changing && (++i & 1) ? b : a);
}

void BM_DashboardRefreshSteady(benchmark::State& state) { run(state, false); }
void BM_DashboardRefreshChanging(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_DashboardRefreshSteady)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DashboardRefreshChanging)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
