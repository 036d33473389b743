// The activity page's worst single tick and its full re-render. "EditBlock": one add_lines call with
// 400 lines into a view that already holds 2000 paragraphs (the page's own path, one edit block);
// "AppendHtml": the same 400 lines appended one appendHtml each, for comparison; "Render": the view
// rebuilt from 2000 stored lines (a filter change, a theme switch).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/pages/activity_page.hpp"
#include "still_services.hpp"

namespace {

using namespace ostrel;
using qtui::pages::ActivityLine;

std::vector<ActivityLine> burst(int n, int round) {
    std::vector<ActivityLine> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const log::Level level = i % 50 == 0 ? log::Level::WARNING : log::Level::INFO;
        const char* name = i % 3 == 0 ? "gifts" : "app";
        out.push_back({level, name,
                       "20:14:" + std::to_string(10 + i % 50) + "  Comment from viewer" + std::to_string(i) +
                           ": hello " + std::to_string(round)});
    }
    return out;
}

// The page follows the theme manager; the bench program has none until the first page asks.
void ensure_theme() {
    if (qtui::theme::manager()) return;
    static QTemporaryDir dir;
    static QSettings settings(dir.filePath("bench.ini"), QSettings::IniFormat);
    qtui::theme::install(*qobject_cast<QApplication*>(QCoreApplication::instance()), &settings);
}

struct Page {
    bool themed = (ensure_theme(), true);
    testing::StillServices services{{}, {}, true};
    qtui::pages::ActivityPage page{services, {"survival", {}}};
    Page() {
        page.resize(1200, 760);
        page.show();
        page.add_lines(burst(2000, 0));
    }
};

void BM_ActivityBurstEditBlock(benchmark::State& state) {
    Page p;
    const auto lines = burst(400, 1);
    for (auto _ : state) p.page.add_lines(lines);
}

void BM_ActivityBurstAppendHtml(benchmark::State& state) {
    Page p;
    const auto lines = burst(400, 1);
    std::vector<QString> html;
    for (const auto& l : lines) html.push_back(p.page._html(l.level, l.text));
    for (auto _ : state)
        for (const QString& h : html) p.page.view->appendHtml(h);
}

void BM_ActivityRender(benchmark::State& state) {
    Page p;
    for (auto _ : state) p.page.render();
}

BENCHMARK(BM_ActivityBurstEditBlock)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ActivityBurstAppendHtml)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ActivityRender)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
