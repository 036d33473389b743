// The controller's per-round and per-snapshot costs: the round end with a winner against the
// simulated server over loopback (the next round's countdown loses exactly this time), without and
// with the action-bar title; and the summary the snapshot builds every 300 ms, with a world pool, a
// running replacement and a Black Hole record.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vector>

#include "../support/on_loop.hpp"
#include "../support/rig.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/replace.hpp"
#include "ostrel/replace/app.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::Json;

using ostrel::bench::on_loop;

// A connected controller (no loops) on its own loop thread.
struct Rig {
    // Each benchmark builds a Rig, which starts a simulated server, connects the game gateway to
    // it and sets a controller on top, then drives that controller with coroutines handed to the
    // loop thread through on_loop. The round benchmarks clock every round themselves and report
    // that time, while the summary benchmark prepares its state once and calls summary() straight
    // from the benchmark thread. The setup order matters: the server runs before its port is read,
    // the settings are complete before the controller is built, and the connection is tried before
    // setup and the player lookup.
    explicit Rig(bool world_pool, bool titles) {
        server.start();
        server.world().add_player("Streamer");
        cfg = ostrel::replace::default_config(ostrel::load_config(root.path / "config.json"));
        cfg["world_pool"]["enabled"] = world_pool;
        cfg["replace"]["announce_rounds"] = titles;
        cfg["replace"]["narrator"] = false;
        auto rcon = std::make_shared<ostrel::RconClient>("127.0.0.1", server.port(), server.password());
        mc = std::make_unique<ostrel::Minecraft>(rcon, clock);
        app = std::make_unique<ostrel::replace::ReplaceApp>(ctx.get_executor(), cfg, *mc, root.path / "state",
                                                            false, world_pool, clock);
        on_loop(ctx, mc->try_connect());
        on_loop(ctx, mc->setup());
        on_loop(ctx, mc->resolve_player(""));
    }

    // Members are destroyed in reverse order, so the controller goes before the gateway it refers
    // to, the gateway before the clock it was given, and the temporary folder last. The loop must
    // also stay above ctx, which is a reference into it.
    ostrel::bench::BenchRoot root{"replace"};
    ostrel::MockPaperServer server;
    Json cfg;
    ostrel::bench::LoopThread loop;
    boost::asio::io_context& ctx = loop.ctx;
    ostrel::RealClock clock;
    std::unique_ptr<ostrel::Minecraft> mc;
    std::unique_ptr<ostrel::replace::ReplaceApp> app;
};

void round_end(benchmark::State& state, bool titles) {
    Rig rig(false, titles);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The lambda captures nothing and takes the controller as a parameter, because a coroutine
        // keeps its parameters in its frame while captures would die with the temporary lambda.
        on_loop(rig.ctx, [](ostrel::replace::ReplaceApp& app) -> ostrel::Awaitable<void> {
            app.round_clock().paused_by.clear();
            // One vote gives the round its winner. It is cast inside the timed span, so its cost
            // counts towards the round.
            app.on_comment("u1", "ana", "stone");
            co_await app.finish_round();
        }(*rig.app));
        // The span runs from before the hand-off to the loop thread until the result is back, so
        // both thread switches are included.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    // With 300 sorted samples the median is ms[150] and the 90th percentile ms[270]. Both reads
    // need at least one sample.
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
}

void BM_RoundEndWithoutTitle(benchmark::State& state) { round_end(state, false); }
void BM_RoundEndWithTitle(benchmark::State& state) { round_end(state, true); }
// UseManualTime makes the library use the seconds given to SetIterationTime, and the fixed count
// gives the percentiles 300 samples.
BENCHMARK(BM_RoundEndWithoutTitle)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundEndWithTitle)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_SummaryWithPoolReplacementAndBlackHole(benchmark::State& state) {
    Rig rig(true, false);
    auto& app = *rig.app;
    // Votes, replacement, pool and Black Hole record are all put in place once, before the loop,
    // so only summary() is timed.
    on_loop(rig.ctx, [](ostrel::replace::ReplaceApp& a) -> ostrel::Awaitable<void> {
        for (const char* block : {"stone", "dirt", "sand", "ice", "mud", "clay", "gravel", "water", "glass"})
            a.on_comment("u", "ana", block);
        co_await a.replace_area("stone");
    }(app));
    // The pool's state is written by hand, so the benchmark does not wait for worlds to be
    // generated. This needs the rig built with world_pool true, as pool() is dereferenced here.
    app.pool()->state["active"] = "ttw_1";
    app.pool()->_set("ttw_2", "ready");
    app.set_bh_for_tests(ostrel::replace::BlackHole::running, Json{{"id", 3},
                                                                   {"world", "world"},
                                                                   {"viewer", "ana"},
                                                                   {"state", "consuming"},
                                                                   {"removed", 1200},
                                                                   {"total", 50000},
                                                                   {"t", 1.0},
                                                                   {"test", false}});
    for (auto _ : state) benchmark::DoNotOptimize(app.summary());
}
BENCHMARK(BM_SummaryWithPoolReplacementAndBlackHole)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
