// The Parkour pages' refresh on the GUI thread. The dashboard with a full parkour snapshot (live,
// Steve on Level 37, a SAVE ME countdown on hold), the four maps' worlds and run files on disk (the
// map line reads them at every refresh) and the readiness cached; the gameplay page's refresh (the
// Test Celebration button only).

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/parkour/maps.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/parkour/dashboard.hpp"
#include "ostrel/qtui/parkour/gameplay_page.hpp"
#include "still_services.hpp"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

class StateServices : public testing::StillServices {
public:
    using StillServices::StillServices;
    fs::path state_dir() const override { return state; }
    fs::path state;
};

void write(const fs::path& f, const std::string& text) {
    fs::create_directories(f.parent_path());
    std::ofstream(f) << text;
}

Json snapshot() {
    return Json::parse(R"({"ready": true, "paused": false, "error": "",
        "tiktok": {"state": "CONNECTED", "detail": "", "username": "anna", "busy": false},
        "mc": {"online": true, "player": "Steve", "server_running": true},
        "parkour": {"map": "pp3", "level": 37, "levels": 100, "completed": false, "best": 40,
                    "reset": {"remaining": 41.0, "total": 60.0, "viewer": "v", "gift": "g", "test": false,
                              "hold": "paused"},
                    "celebrating": false, "notes": []}})");
}

void BM_ParkourDashboardRefresh(benchmark::State& state) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    Json cfg = Json::parse(R"({"tiktok": {"username": "anna"}})");
    cfg["parkour"] = parkour::DEFAULT_SETTINGS();
    cfg["minecraft"] = Json{{"server_dir", (root / "server").string()}};
    for (auto id : parkour::ORDER) {
        write(root / "server" / parkour::map_info(id).world / "level.dat", "x");
        const std::string file =
            id == "pp3" ? "parkour_run.json" : "parkour_run_" + std::string(id) + ".json";
        write(root / "state" / file, "{\"level\": 12, \"completed\": false}");
    }
    StateServices services(std::make_shared<const Json>(cfg), {}, true);
    services.state = root / "state";
    qtui::parkour::ParkourDashboard page(services, "parkour");
    page.resize(1300, 900);
    page.show();
    page._ready = true;
    const Json s = snapshot();
    for (auto _ : state) {
        page._ready_at = qtui::motion::now();  // cached: no check starts
        page.refresh(s);
    }
}

void BM_ParkourGameplayRefresh(benchmark::State& state) {
    Json cfg = Json::object();
    cfg["parkour"] = parkour::DEFAULT_SETTINGS();
    testing::StillServices services(std::make_shared<const Json>(cfg), {}, true);
    qtui::parkour::ParkourGameplayPage page(services, "parkour");
    const Json s = snapshot();
    for (auto _ : state) page.refresh(s);
}

BENCHMARK(BM_ParkourDashboardRefresh)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ParkourGameplayRefresh)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
