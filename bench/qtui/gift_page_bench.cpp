// The gift page's fill over a full-size catalogue (1,000 gifts, every one assigned), as on one
// keystroke in the search field: the search text changes (both texts find every gift), fill
// rebuilds the records and hands them over, and the list view runs its layout pass. Counters give
// the median and the worst in ms.

#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "ostrel/gifts/catalog.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/util/files.hpp"
#include "sample_data.hpp"
#include "still_services.hpp"

namespace {

using namespace ostrel;

constexpr int GIFTS = 1000;

void BM_FillOnKeystroke(benchmark::State& state) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    Json gifts = Json::array();
    Json assigned = Json::object();
    for (int i = 1; i <= GIFTS; ++i) {
        gifts.push_back(Json{{"id", i},
                             {"name", "Gift number " + std::to_string(i)},
                             {"coins", i},
                             {"image", "http://127.0.0.1:9/" + std::to_string(i) + ".png"}});
        // Half by name, half by id; one or two actions.
        const std::string key = i % 2 ? "Gift number " + std::to_string(i) : std::to_string(i);
        assigned[key] = i % 3 ? Json("golden_apples") : Json::array({"god_kit", "totem"});
    }
    write_atomic(folder / gift_catalog::CATALOG_FILE, Json{{"fetched_at", 1.7e9}, {"gifts", gifts}}.dump());
    testing::StillServices services(std::make_shared<const Json>(testing::shipped_actions_with(assigned)),
                                    folder);
    qtui::gifts::GiftsPage page(services);
    page.resize(1440, 900);
    page.show();

    std::vector<double> ms;
    bool flip = false;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        page.search->setText(flip ? "gift" : "gift number");
        page.view->doItemsLayout();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        flip = !flip;
    }
    if (page.model->rowCount() != GIFTS) state.SkipWithError("the search lost gifts");
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
    page.shutdown();
}
BENCHMARK(BM_FillOnKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
