// One refresh of the Survival dashboard on the GUI thread with a full Survival snapshot: live, a
// round with seven mobs, a pool generating, six latest gifts. "steady" refreshes with the same
// snapshot (the common poll); "changing" alternates two snapshots whose votes, pool and subtitle
// differ, so the change-only setters write every time.

#include <benchmark/benchmark.h>

#include <QObject>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/pages/dashboard.hpp"

namespace {

using namespace ostrel;

class StillServices : public qtui::WindowServices {
public:
    StillServices() : jobs_(new qtui::Jobs(&owner_, qtui::QtScheduler::instance(), this)) {}
    qtui::Jobs& jobs() override { return *jobs_; }
    std::shared_ptr<const Json> snapshot() const override { return snap; }
    std::shared_ptr<const Json> config() const override { return cfg; }
    void info(const std::string&, const std::string&) override {}
    void error(const std::string&, const std::string&) override {}
    bool confirm(const std::string&, const std::string&, const std::string&) override { return false; }
    qtui::Scheduler& scheduler() override { return qtui::QtScheduler::instance(); }
    double now() const override { return 0.0; }
    Backend::SimLive* sim() const override { return nullptr; }
    std::shared_ptr<const Json> snap = std::make_shared<const Json>(Json::object());
    std::shared_ptr<const Json> cfg =
        std::make_shared<const Json>(Json::parse(R"({"tiktok": {"username": "anna"}})"));

protected:
    void dispatch_job(const std::string& name, std::function<void(Backend&)>, std::any) override {
        throw std::runtime_error("no job in the benchmark: " + name);
    }

private:
    QObject owner_;
    qtui::Jobs* jobs_;
};

Json full_snap(int k) {
    Json s = Json::parse(R"({
      "ready": true, "error": "",
      "tiktok": {"state": "CONNECTED", "username": "anna", "detail": ""},
      "mc": {"online": true, "player": "Anna", "server_running": true},
      "end_destroyed": false, "paused": false, "block": null,
      "pool": {"ready": 2, "generating": 1, "error": "", "switching": false, "switch_status": ""},
      "votes": {"open": {"zombie": 14, "creeper": 9, "skeleton": 5, "ender_dragon": 2, "pig": 1, "cow": 1, "bee": 0},
                "next_s": 7.3, "last": null, "stats": {"votes": 64, "comments": 120, "rounds_won": 6}}
    })");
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
    StillServices services;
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
