// The bridge's costs as the window meets them: one plain job handed to call() from another thread
// and awaited there; 10,000 calls from 4 threads at once; the snapshot with a full queue and the
// game server offline; the snapshot of the Parkour mode with its "parkour" section (a full ring of
// notes and a countdown); one poll's worth of log rows drained and fed to the latest-gift list.
// A Backend's thread is detached, so the program ends through the exit helper (its own main).

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vector>

#include "../support/bounded.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/latest_gifts.hpp"
#include "ostrel/bridge/log_queue.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/bridge/snapshot.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/parkour/app.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/sim/mock_parkour.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/process_exit.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::Backend;
using ostrel::Json;

// The game server object while the game is offline: the running test is asked at every snapshot.
class OfflineServer : public ostrel::ServerObject {
public:
    bool running() override { return false; }
    std::map<std::string, std::string> props() const override { return {}; }
    std::string status() const override { return "not running"; }
    std::string start() override { return "not started"; }
    bool stop_and_wait(double) override { return true; }
    bool wait_stopped(double) override { return true; }
};

// One bridge for every benchmark, against a simulated server that is then taken offline.
Backend& bridge() {
    static Backend* b = [] {
        const fs::path root =
            fs::temp_directory_path() / ("ostrel-bench-bridge-" + std::to_string(std::random_device()()));
        fs::create_directories(root);
        ostrel::set_root_for_tests(root);
        fs::copy_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json", root / "config.json");
        ostrel::log::set_level("", ostrel::log::Level::ERROR);
        auto* server = new ostrel::MockPaperServer();
        server->start();
        Json cfg = ostrel::load_config(root / "config.json");
        cfg["minecraft"]["rcon_port"] = server->port();
        cfg["minecraft"]["rcon_password"] = server->password();
        cfg["world_pool"]["enabled"] = false;
        auto* registry = new ostrel::ModeRegistry();
        registry->set_server(
            "survival", [](const Json&) { return std::make_unique<OfflineServer>(); }, false);
        auto* backend = new Backend(cfg, {.start_server = false, .modes = registry});
        backend->start();
        backend->wait_ready(60.0);
        server->set_online(false);
        // The gateway notices at its next command; pause so nothing is delivered.
        ostrel::bench::get_within(backend->call([backend] { backend->app()->set_paused(true); }),
                                  "the pause");
        return backend;
    }();
    return *b;
}

void BM_CallFromAnotherThread(benchmark::State& state) {
    Backend& b = bridge();
    for (auto _ : state)
        benchmark::DoNotOptimize(ostrel::bench::get_within(b.call([] { return 1; }), "a call"));
}
BENCHMARK(BM_CallFromAnotherThread)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TenThousandCallsFromFourThreads(benchmark::State& state) {
    Backend& b = bridge();
    for (auto _ : state) {
        std::atomic<int> done{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                std::vector<std::future<int>> results;
                results.reserve(2500);
                for (int i = 0; i < 2500; ++i) results.push_back(b.call([] { return 1; }));
                for (auto& r : results) done += ostrel::bench::get_within(r, "a call");
            });
        }
        for (auto& t : threads) t.join();
        if (done.load() != 10000) state.SkipWithError("not every call completed");
    }
}
BENCHMARK(BM_TenThousandCallsFromFourThreads)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SnapshotFullQueueServerOffline(benchmark::State& state) {
    Backend& b = bridge();
    ostrel::bench::get_within(b.call([&b] {
        auto& gifts = b.app()->gifts();
        gifts.give_jobs.clear();
        gifts.boss_jobs.clear();
        for (int i = 0; i < 1000; ++i) {
            ostrel::Job j;
            j.kind = "totem";
            j.viewer = "viewer" + std::to_string(i);
            j.gift = "Rose";
            gifts.give_jobs.push_back(j);
        }
        for (int i = 0; i < 50; ++i) {
            ostrel::Job j;
            j.kind = "boss";
            j.mob = "wither";
            j.viewer = "viewer" + std::to_string(i);
            j.gift = "Lion";
            gifts.boss_jobs.push_back(j);
        }
    }),
                              "the queue filled");
    // Timed on the loop itself: the build, not the hand-over.
    for (auto _ : state) {
        const double seconds = ostrel::bench::get_within(b.call([&b] {
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(ostrel::snapshot(b));
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }),
                                                         "a snapshot");
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_SnapshotFullQueueServerOffline)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A second bridge in the Parkour mode, against a simulated server with the parkour plugin and Steve.
Backend& parkour_bridge() {
    static Backend* b = [] {
        bridge();  // the ROOT and the log level
        auto* server = new ostrel::MockPaperServer();
        ostrel::mock_parkour::install_parkour_handlers(*server);
        server->start();
        server->world().add_player("Steve");
        Json cfg = ostrel::parkour::default_config(ostrel::load_config(ostrel::ROOT() / "config.json"));
        cfg["minecraft"]["rcon_port"] = server->port();
        cfg["minecraft"]["rcon_password"] = server->password();
        auto* registry = new ostrel::ModeRegistry();
        registry->set_server(
            "parkour", [](const Json&) { return std::make_unique<OfflineServer>(); }, false);
        auto* backend = new Backend(cfg, {.start_server = false, .mode = "parkour", .modes = registry});
        backend->start();
        backend->wait_ready(60.0);
        backend
            ->call([backend] {
                auto* app = dynamic_cast<ostrel::parkour::ParkourApp*>(backend->app());
                for (int i = 0; i < 25; ++i) app->note("+1 LEVEL", "green");
                app->request_reset("anna", "Rose", false);
            })
            .get();
        return backend;
    }();
    return *b;
}

void BM_SnapshotParkour(benchmark::State& state) {
    Backend& b = parkour_bridge();
    for (auto _ : state) {
        const double seconds = ostrel::bench::get_within(b.call([&b] {
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(ostrel::snapshot(b));
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }),
                                                         "a snapshot");
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_SnapshotParkour)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_DrainAndFeed400Rows(benchmark::State& state) {
    auto handler = std::make_shared<ostrel::QueueLogHandler>();
    ostrel::log::add_sink(handler);
    ostrel::log::set_level("gifts", ostrel::log::Level::INFO);
    const ostrel::log::Logger gifts("gifts");
    ostrel::LatestGifts latest;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 400; ++i)
            gifts.info("GIFT %s x%d from %s -> %s (%d job(s) queued; queue: %d item, %d boss)", "Rose", 5,
                       "anna", "totem", 5, i, 0);
        state.ResumeTiming();
        for (ostrel::LogRow& row : handler->drain()) latest.feed(row.fmt, row.args, row.t);
    }
    ostrel::log::remove_sink(handler);
}
BENCHMARK(BM_DrainAndFeed400Rows)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ostrel::exit_process(0);
}
