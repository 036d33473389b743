// One refresh of the Playrooms dashboard on the GUI thread with a full Playrooms snapshot: live,
// playing with a SAVE ME countdown, six latest gifts. "steady" refreshes with the same snapshot
// (the common poll, which should write nothing); "changing" alternates two snapshots whose ball
// count, countdown and pause differ.

#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/qtui/playrooms/playrooms_dashboard.hpp"
#include "still_services.hpp"

namespace {

using namespace ostrel;

Json playrooms_snap(int k) {
    Json s = Json::parse(R"({"t": 12.0, "simulate": false, "error": null, "ready": true,
        "tiktok": {"state": "CONNECTED", "detail": "", "username": "anna", "busy": false}})");
    s["paused"] = k == 1;
    s["playrooms"] =
        Json::parse(R"({"connected": true, "phase": "playing", "problem": "", "build": "26547504",
        "mod_version": "1.4.0", "game_dir": "C:/Program Files (x86)/Steam/steamapps/common/Playrooms",
        "game_running": true, "link_error": "",
        "mod": {"loader": true, "loader_version": "6.0.0-be.788", "plugin": true, "plugin_current": true,
                "other_plugins": [], "enabled": true}})");
    s["playrooms"]["remaining"] = 12480 - 500 * k;
    s["playrooms"]["reset"] = k == 1 ? Json() : Json{{"remaining", 41.0}, {"total", 60.0}};
    return s;
}

void run(benchmark::State& state, bool changing) {
    testing::StillServices services({}, {}, true);
    qtui::playrooms::PlayroomsHost host;
    host.game_title = [] { return QString("Playrooms Velmora"); };
    std::vector<GiftEntry> g;
    for (int i = 0; i < 6; ++i)
        g.push_back(GiftEntry{"viewer" + std::to_string(i), "Rose", "gift", 100.0 - i,
                              i ? "Delivered" : "Waiting", i + 1});
    host.latest = [&g] { return g; };
    qtui::playrooms::PlayroomsDashboard page(services, std::move(host));
    page.resize(1300, 900);
    page.show();
    const Json a = playrooms_snap(0), b = playrooms_snap(1);
    page.refresh(a);
    int i = 0;
    for (auto _ : state) page.refresh(changing && (++i & 1) ? b : a);
}

void BM_PlayroomsDashboardRefreshSteady(benchmark::State& state) { run(state, false); }
void BM_PlayroomsDashboardRefreshChanging(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_PlayroomsDashboardRefreshSteady)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PlayroomsDashboardRefreshChanging)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
