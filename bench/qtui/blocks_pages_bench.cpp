// The Block Destruction pages on the GUI thread: building the Blocks page (once per window), one
// dashboard and one Blocks page refresh with a full Block Destruction snapshot (every poll), the
// try-out at a keystroke with an 1,100-id block list, and the Lucky Blocks card's chances and grid.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/qtui/blocks/blocks_dashboard.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "sample_data.hpp"
#include "still_services.hpp"

namespace {

using namespace ostrel;

// Takes the live Survival snapshot, clears its error and adds a `blocks` object for a voting
// round. The callers build it once before their loops, so parsing the JSON is not measured.
Json blocks_snap() {
    Json s = testing::survival_live_snapshot();
    s["error"] = "";
    s["blocks"] =
        Json::parse(R"({"t": 5.0, "remaining": 42.3, "duration": 60.0, "phase": "voting", "round": 5,
        "paused": false, "reasons": [], "manual": false, "menu_open": false, "menu_reason": "",
        "ranking": [["stone", "Stone", 9], ["diamond_ore", "Diamond Ore", 6], ["water", "Water", 2],
                    ["dirt", "Dirt and Grass", 2], ["sand", "Sand", 1], ["oak_log", "Oak Log", 1],
                    ["tnt", "Tnt", 1], ["glass", "Glass", 1]],
        "round_votes": 23, "last": {"key": "dirt", "name": "Dirt and Grass", "found": 312, "round": 4,
                                    "votes": 4, "total": 6, "size": 16, "ms": 2300},
        "deleting": null, "where": {"world": "w", "cx": -3, "cz": 12, "env": "NORMAL", "dead": false},
        "plugin_ok": true, "lucky": [], "stats": {"rounds": 4, "empty": 0, "removed": 1210, "votes": 57},
        "ignored_paused": 0, "warn_s": 10.0, "danger_s": 5.0, "auto_menu": true, "test_mode": false,
        "types": 1200})");
    return s;
}

// Services whose block list is long, as with a running controller.
class ListServices : public testing::StillServices {
public:
    using StillServices::StillServices;
    // Returns a copy, so every call by the page pays for copying the whole list, here 1,100
    // strings.
    std::vector<std::string> block_types() const override { return ids; }
    std::vector<std::string> ids;
};

std::shared_ptr<const Json> config() { return std::make_shared<const Json>(Json{{"mode", "blocks"}}); }

void BM_BlocksPageBuild(benchmark::State& state) {
    testing::StillServices services(config());
    for (auto _ : state) {
        // Kept on the heap so that the page can be destroyed at a chosen point, outside the
        // timing.
        auto page = std::make_unique<qtui::blocks::BlocksPage>(services);
        benchmark::DoNotOptimize(page.get());
        state.PauseTiming();
        page.reset();
        QCoreApplication::sendPostedEvents();
        // No event loop runs here, so objects handed to deleteLater stay alive until
        // DeferredDelete is sent by name; the plain call before it does not cover them. Without
        // this, old widgets would pile up from pass to pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BlocksPageBuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BlocksDashboardRefresh(benchmark::State& state) {
    testing::StillServices services({}, {}, true);
    qtui::blocks::BlocksDashboard page(services, {}, {}, {});
    page.resize(1300, 900);
    page.show();
    const Json s = blocks_snap();
    // The first refresh fills the empty page and is left out of the timing. The loop then measures
    // the repeated poll with an unchanged snapshot.
    page.refresh(s);
    for (auto _ : state) page.refresh(s);
}
BENCHMARK(BM_BlocksDashboardRefresh)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_BlocksPageRefresh(benchmark::State& state) {
    testing::StillServices services(config());
    qtui::blocks::BlocksPage page(services);
    const Json s = blocks_snap();
    // As on the dashboard, the first fill stays outside the loop. This page is never shown, so the
    // figure stands for a refresh of a hidden page.
    page.refresh(s);
    for (auto _ : state) page.refresh(s);
}
BENCHMARK(BM_BlocksPageRefresh)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BlocksTryOut(benchmark::State& state) {
    ListServices services(config());
    // The list is filled before the page is built, so the page finds all 1,100 ids whenever it
    // first asks for them.
    for (int i = 0; i < 1100; ++i) services.ids.push_back("block_" + std::to_string(i));
    qtui::blocks::BlocksPage page(services);
    int i = 0;
    // i is raised before the test, so odd passes try "stone please" and even ones "block_77". Each
    // call thus gets another text than the one before, as with a keystroke. Only the second is an
    // id from the list.
    for (auto _ : state) page._try((++i & 1) ? QString("stone please") : QString("block_77"));
}
BENCHMARK(BM_BlocksTryOut)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LuckyPct(benchmark::State& state) {
    testing::StillServices services(config());
    qtui::blocks::BlocksPage page(services);
    // The configuration holds nothing but the mode, so the chances are worked out without any
    // Lucky Blocks settings from it.
    for (auto _ : state) page._lucky_pct();
}
BENCHMARK(BM_LuckyPct)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LuckyRows(benchmark::State& state) {
    testing::StillServices services(config());
    qtui::blocks::BlocksPage page(services);
    for (auto _ : state) {
        page._lucky_rows();
        // What the event loop does next: the posted events, then the old rows' deletion.
        QCoreApplication::sendPostedEvents();
        // Unlike in the page build, this stays inside the timing: removing the old rows is part of
        // the price of a new grid. It also keeps the number of waiting rows from growing with the
        // passes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_LuckyRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
