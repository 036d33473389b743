// The Chunk Replacement pages on the GUI thread: building the page with all its cards (once per
// window), one dashboard and one page refresh with a full Chunk Replacement snapshot (every poll
// while shown) and the try-out at a keystroke with a 1,100-id block list (a new matcher each time).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/qtui/replace/replace_dashboard.hpp"
#include "ostrel/qtui/replace/replace_page.hpp"
#include "sample_data.hpp"
#include "still_services.hpp"

namespace {

using namespace ostrel;

Json replace_snap() {
    Json s = testing::survival_live_snapshot();
    s["error"] = "";
    s["blocks"] = Json::parse(R"({"t": 5.0, "remaining": 3.2, "duration": 5.0, "phase": "voting", "round": 12,
        "paused": false, "reasons": [], "manual": false, "menu_open": false, "menu_reason": "",
        "ranking": [["water", "Water", 9], ["honey_block", "Honey Block", 6], ["turtle_egg", "Turtle Egg", 2],
                    ["stone", "Stone", 2], ["sand", "Sand", 1], ["oak_log", "Oak Log", 1],
                    ["slime_block", "Slime Block", 1], ["glass", "Glass", 1]],
        "round_votes": 23, "last": {"round": 11, "key": "stone", "name": "Stone", "votes": 4, "total": 6,
                                    "found": 1024, "size": 16, "ms": 812, "error": ""},
        "replacing": {"name": "Stone", "set": 640, "found": 1024}, "deleting": null,
        "where": {"world": "w", "cx": -3, "cz": 12, "env": "NORMAL", "dead": false}, "plugin_ok": true,
        "black_hole": null, "stats": {"rounds": 11, "empty": 0, "votes": 12800, "replaced": 1204},
        "auto_menu": true, "test_mode": false, "mode": "replace", "area_size": 16, "narrator": true,
        "worlds": {"ready": ["world_2", "world_3"], "generating": ["world_4"], "active": "world",
                   "switching": false, "switch_status": ""}})");
    return s;
}

std::shared_ptr<const Json> config() { return std::make_shared<const Json>(Json{{"mode", "replace"}}); }

void BM_ReplaceDashboardRefresh(benchmark::State& state) {
    testing::StillServices services(config(), {}, true);
    qtui::replace::ReplaceDashboard page(services, {}, {}, {});
    page.resize(1300, 900);
    page.show();
    const Json s = replace_snap();
    page.refresh(s);
    for (auto _ : state) page.refresh(s);
}
BENCHMARK(BM_ReplaceDashboardRefresh)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ReplacePageRefresh(benchmark::State& state) {
    testing::StillServices services(config());
    qtui::replace::ReplacePage page(services);
    const Json s = replace_snap();
    page.refresh(s);
    for (auto _ : state) page.refresh(s);
}
BENCHMARK(BM_ReplacePageRefresh)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Services with a running Chunk Replacement controller and its long block list.
class ListServices : public testing::StillServices {
public:
    using StillServices::StillServices;
    std::vector<std::string> block_types() const override { return ids; }
    std::optional<qtui::ControllerInfo> controller_info() const override {
        return qtui::ControllerInfo{"replace"};
    }
    std::vector<std::string> ids;
};

void BM_ReplaceTryOut(benchmark::State& state) {
    ListServices services(config());
    for (int i = 0; i < 1100; ++i) services.ids.push_back("block_" + std::to_string(i));
    services.ids.push_back("water");
    qtui::replace::ReplacePage page(services);
    int i = 0;
    for (auto _ : state) page._try((++i & 1) ? QString("watter please") : QString("block_77"));
}
BENCHMARK(BM_ReplaceTryOut)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReplacePageBuild(benchmark::State& state) {
    testing::StillServices services(config());
    for (auto _ : state) {
        auto page = std::make_unique<qtui::replace::ReplacePage>(services);
        benchmark::DoNotOptimize(page.get());
        state.PauseTiming();
        page.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReplacePageBuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
