// The Block Destruction controller's hot paths on the loop: a chat vote, the pause reasons, the
// summary of every snapshot, one pass of the round loop without a round end and a burst of
// simulated votes; and the narrator's say() as its caller sees it.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/blocks/app.hpp"
#include "ostrel/blocks/narrator.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/sim/mock_blocks.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/sim/mock_survival.hpp"
#include "ostrel/util/async.hpp"

namespace {

using namespace ostrel;

// Reaches the controller's own records to fill them as a long stream would.
class BenchApp : public blocks::BlockApp {
public:
    using BlockApp::BlockApp;
    void fill_records() {
        for (int i = 0; i < 30; ++i)
            lucky_events_.push_back(Json{{"seq", i},
                                         {"key", "tnt"},
                                         {"title", "TNT"},
                                         {"tone", "bad"},
                                         {"viewer", "Sam"},
                                         {"t", 1.0}});
        for (int i = 0; i < 200; ++i)
            rounds_.push_back(Json{{"round", i}, {"key", "stone"}, {"name", "Stone"}, {"found", 100}});
        last_round_ = rounds_.back();
    }
};

struct World {
    World() {
        dir = std::filesystem::temp_directory_path() / ("bench_blocks_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "state");
        Json ids = Json::array();
        for (int i = 0; i < 1100; ++i) ids.push_back("bench_block_" + std::to_string(i));
        std::ofstream(dir / "state" / "block_types.json") << ids.dump();
        std::filesystem::copy_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json",
                                   dir / "config.json", std::filesystem::copy_options::overwrite_existing);
        cfg = blocks::default_config(load_config(dir / "config.json"));
        cfg["world_pool"]["enabled"] = false;
        rcon = std::make_shared<RconClient>("127.0.0.1", 9, "x");
        mc = std::make_unique<Minecraft>(rcon, clock);
        app = std::make_unique<BenchApp>(ctx.get_executor(), cfg, *mc, dir / "state", false, false, clock);
    }
    ~World() {
        app.reset();
        mc.reset();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    boost::asio::io_context ctx;
    ManualClock clock;
    Json cfg;
    std::shared_ptr<RconClient> rcon;
    std::unique_ptr<Minecraft> mc;
    std::unique_ptr<BenchApp> app;
};

void BM_OnCommentExactVote(benchmark::State& state) {
    World w;
    for (auto _ : state) w.app->on_comment("v", "anna", "Stone");
}
BENCHMARK(BM_OnCommentExactVote)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_PauseReasons(benchmark::State& state) {
    World w;
    for (auto _ : state) benchmark::DoNotOptimize(w.app->pause_reasons());
}
BENCHMARK(BM_PauseReasons)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_RoundTickWithoutEnd(benchmark::State& state) {
    World w;
    for (auto _ : state) {
        w.app->round_clock().remaining = 60.0;
        benchmark::DoNotOptimize(w.app->round_clock().tick(0.1, w.app->pause_reasons()));
    }
}
BENCHMARK(BM_RoundTickWithoutEnd)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_Summary(benchmark::State& state) {
    World w;
    w.app->fill_records();
    const char* keys[] = {"stone", "dirt", "sand", "gravel", "lava", "water", "ice", "snow", "moss", "glass"};
    for (int i = 0; i < 10; ++i)
        for (int k = 0; k <= i; ++k) w.app->round_clock().add_vote(keys[i]);
    for (auto _ : state) benchmark::DoNotOptimize(w.app->summary());
}
BENCHMARK(BM_Summary)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_Simulate500Votes(benchmark::State& state) {
    World w;
    for (auto _ : state) benchmark::DoNotOptimize(w.app->simulate_votes("stone", 500));
}
BENCHMARK(BM_Simulate500Votes)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_NarratorSayReturns(benchmark::State& state) {
    // An engine list without programs: the thread fails its rendering quickly and logs nothing here.
    blocks::narrator::Config c;
    c.engines = {};
    c.board = [] { return std::shared_ptr<sounds::SoundBoard>(); };
    blocks::narrator::configure(c);
    const auto folder = std::filesystem::temp_directory_path() / "bench_narrator";
    for (auto _ : state) blocks::narrator::say("Stone", 80.0, folder);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_NarratorSayReturns)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A started controller idling against the simulated server on the real clock for 60 s (round loop,
// position loop, pause-menu loop and Survival's loops; no votes): the CPU share of the process
// (the simulated server included), as the counter "cpu_percent".
void BM_IdleController60s(benchmark::State& state) {
    for (auto _ : state) {
        MockPaperServer server;
        mock_survival::install_survival_handlers(server);
        mock_blocks::install_blocks_handlers(server);
        server.start();
        server.world().add_player("Alex");
        World w;
        auto rcon = std::make_shared<RconClient>("127.0.0.1", server.port(), server.password());
        Minecraft mc(rcon);
        BenchApp app(w.ctx.get_executor(), w.cfg, mc, w.dir / "state", true, false, default_clock());
        run_sync(w.ctx, app.start(), 30.0);
        w.ctx.run_for(std::chrono::seconds(2));  // settle: connection, plugin-ready work, first pushes
        const double cpu0 = cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        w.ctx.run_for(std::chrono::seconds(60));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["cpu_percent"] = 100.0 * (cpu_seconds() - cpu0) / wall;
        run_sync(w.ctx, app.shutdown(false), 30.0);
    }
}
BENCHMARK(BM_IdleController60s)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
