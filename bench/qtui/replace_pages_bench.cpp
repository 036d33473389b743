// The Chunk Replacement pages on the GUI thread: building the page with all its cards (once per
// window) and one dashboard refresh with a full Chunk Replacement snapshot (every poll while shown).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>
#include <nlohmann/json.hpp>

#include "ostrel/qtui/replace/replace_dashboard.hpp"
#include "ostrel/qtui/replace/replace_page.hpp"
#include "sample_data.hpp"
#include "still_services.hpp"

namespace {

using namespace ostrel;

// Lays a voting round over the shared survival snapshot: eight ranked blocks, a previous round, a
// replacement at 640 of 1024 blocks and a world still generating. A refresh therefore has values
// for these parts at the same time, while the deletion and the black hole stay null.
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
    // Parsed once outside the loop, so the timings hold no JSON parsing.
    const Json s = replace_snap();
    // The first fill of the page is left out of the timing. Each timed refresh then gets the same
    // snapshot again, so the figure is for a poll in which no value has changed.
    page.refresh(s);
    for (auto _ : state) page.refresh(s);
}
BENCHMARK(BM_ReplaceDashboardRefresh)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Only the construction is timed. The page is never shown, so layout and painting on a first show
// are not part of the figure.
void BM_ReplacePageBuild(benchmark::State& state) {
    testing::StillServices services(config());
    for (auto _ : state) {
        auto page = std::make_unique<qtui::replace::ReplacePage>(services);
        // Keeps the compiler from treating the new page as unused.
        benchmark::DoNotOptimize(page.get());
        // Destroying the page and clearing its events happen with the clock stopped.
        state.PauseTiming();
        page.reset();
        QCoreApplication::sendPostedEvents();
        // No event loop runs here, and the plain call above does not deliver deferred deletions in
        // that case, so they are asked for by type. It comes second to catch objects that the
        // first pass hands to deleteLater. Without it they would pile up from one iteration to the
        // next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReplacePageBuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
