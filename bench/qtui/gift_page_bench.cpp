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
#include "ostrel/qtui/bridge/jobs.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/util/files.hpp"

namespace {

using namespace ostrel;

constexpr int GIFTS = 1000;

// Services with no engine: the page reads the configuration and the state folder only.
class StillServices : public QObject, public qtui::WindowServices {
public:
    StillServices(std::shared_ptr<const Json> c, std::filesystem::path state)
        : cfg_(std::move(c)),
          state_(std::move(state)),
          jobs_(new qtui::Jobs(this, qtui::QtScheduler::instance(), this)) {}
    qtui::Jobs& jobs() override { return *jobs_; }
    std::shared_ptr<const Json> snapshot() const override {
        return std::make_shared<const Json>(Json::object());
    }
    std::shared_ptr<const Json> config() const override { return cfg_; }
    void info(const std::string&, const std::string&) override {}
    void error(const std::string&, const std::string&) override {}
    bool confirm(const std::string&, const std::string&, const std::string&) override { return false; }
    qtui::Scheduler& scheduler() override { return never_; }
    double now() const override { return 0.0; }
    Backend::SimLive* sim() const override { return nullptr; }
    std::filesystem::path gift_state_dir() const override { return state_; }

protected:
    void dispatch_job(const std::string&, std::function<void(Backend&)>, std::any) override {}

private:
    struct Never : qtui::Scheduler {
        void single_shot(int, QObject*, std::string, std::function<void()>) override {}
    } never_;
    std::shared_ptr<const Json> cfg_;
    std::filesystem::path state_;
    qtui::Jobs* jobs_;
};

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
    const Json shipped =
        parse_json(read_text(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
    Json cfg = Json::object();
    cfg["actions"] = shipped["actions"];
    cfg["gifts"] = assigned;
    StillServices services(std::make_shared<const Json>(cfg), folder);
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
