// The world pool's costs: how long jobs posted to the controller loop wait while the pool deletes
// a world group of 2,000 files and 200 MB on the worker pool, and how long a Next World switch
// takes against the simulated server (the result "DONE" at the first poll, the player alive).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/sim/mock_pool.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/world/worldpool.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;
using Steady = std::chrono::steady_clock;

// The least a pool needs to run outside the controller. The switching flag, the world lock and the
// task group are real, while the nuke, vote, job and mob hooks do nothing or report nothing. The
// gateway and clock are held by reference and belong to the caller.
class Host : public worldpool::PoolHost {
public:
    Host(Minecraft& mc, Clock& clock, Executor ex) : mc_(mc), clock_(clock), tasks(std::move(ex), clock) {}
    Minecraft& pool_gateway() override { return mc_; }
    Clock& pool_clock() override { return clock_; }
    TaskHandle pool_spawn(Awaitable<void> task, std::string name) override {
        return tasks.spawn(std::move(task), std::move(name));
    }
    bool pool_nuke_running() override { return false; }
    void pool_clear_end_destroyed() override {}
    bool pool_switching() override { return switching; }
    void pool_set_switching(bool on) override { switching = on; }
    AsyncLock& pool_world_lock() override { return lock; }
    void pool_wake_jobs() override {}
    void pool_discard_votes() override {}
    Awaitable<int> pool_remove_mobs() override { co_return 0; }

    bool switching = false;
    AsyncLock lock;

private:
    Minecraft& mc_;
    Clock& clock_;

public:
    // Declared last, so it is destroyed first, while the lock and the switching flag still exist.
    TaskGroup tasks;
};

// The "server" subfolder matches the server_dir that both benchmarks put in their configuration.
// The caller removes the folder.
fs::path temp_root() {
    std::mt19937_64 rng(std::random_device{}());
    auto dir = fs::temp_directory_path() / ("velmora-pool-bench-" + std::to_string(rng()));
    fs::create_directories(dir / "server");
    return dir;
}

// Takes the list by value, so sorting leaves the caller's order alone. The index is q times the
// size, rounded down and clamped: of 20 values, 0.5 picks index 10, and 1.0 gives 20, clamped to
// 19, the largest.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// The loop runs on a second thread while this one posts a small job about every 5 ms until the
// deletion reports done. A job's wait is the time from its posting to its start on the loop, so a
// deletion that blocked the loop would show up as long waits.
void BM_LoopWhileDeleting(benchmark::State& state) {
    const fs::path root = temp_root();
    set_root_for_tests(root);
    MockPaperServer server;
    server.start();
    auto mc = std::make_unique<Minecraft>(std::make_shared<RconClient>("127.0.0.1", server.port(), server.password()));
    boost::asio::io_context ctx;
    Host host(*mc, default_clock(), ctx.get_executor());
    Json cfg = parse_json(R"({"minecraft": {"server_dir": "server"}})");
    worldpool::WorldPool pool(cfg, host, root / "state");
    const std::string block(100'000, 'x');
    std::vector<double> waits;
    double delete_s = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& f : worldpool::WorldPool::_folders(pool.main_dir, "ttw_bench")) {
            fs::create_directories(f / "region");
            // Across three folders, 667 files of 100,000 bytes come to 2,001 region files and
            // about 200 MB.
            for (int i = 0; i < 667; ++i) std::ofstream(f / "region" / ("r." + std::to_string(i) + ".mca")) << block;
            std::ofstream(f / "level.dat") << "x";
        }
        ::sync();
        state.ResumeTiming();
        std::atomic<bool> done{false};
        std::mutex mu;
        // Keeps run() from returning while the context has nothing queued, such as before the
        // coroutine is spawned.
        auto guard = boost::asio::make_work_guard(ctx);
        std::thread loop([&] { ctx.run(); });
        const auto t0 = Steady::now();
        boost::asio::co_spawn(
            ctx,
            [&]() -> Awaitable<void> {
                co_await pool.delete_async(pool.main_dir, "ttw_bench", "bench");
                // Overwritten in each iteration, so the counter shows the last deletion, while the
                // waits add up over all of them.
                delete_s = std::chrono::duration<double>(Steady::now() - t0).count();
                done = true;
            },
            [](std::exception_ptr) {});
        while (!done) {
            const auto posted = Steady::now();
            // The posting time is captured by value because the job may run after this pass of the
            // while loop has ended.
            boost::asio::post(ctx, [&, posted] {
                std::lock_guard lock(mu);
                waits.push_back(std::chrono::duration<double, std::milli>(Steady::now() - posted).count());
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Dropping the guard lets run() return once the remaining jobs are done, and the join
        // makes their waits complete before they are read. A context that ran out of work stays
        // stopped, so without the restart the next iteration's run() would return at once.
        guard.reset();
        loop.join();
        ctx.restart();
    }
    state.counters["p99_wait_ms"] = percentile(waits, 0.99);
    state.counters["max_wait_ms"] = percentile(waits, 1.0);
    state.counters["delete_s"] = delete_s;
    state.counters["jobs"] = static_cast<double>(waits.size());
    mc.reset();
    fs::remove_all(root);
}
// Wall time, because the deletion happens on other threads and this one mostly sleeps.
BENCHMARK(BM_LoopWhileDeleting)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TwentySwitches(benchmark::State& state) {
    const fs::path root = temp_root();
    set_root_for_tests(root);
    MockPaperServer server;
    auto plugin = mock_pool::install_pool_handlers(server);
    server.start();
    server.world().add_player("Streamer");
    auto mc = std::make_unique<Minecraft>(std::make_shared<RconClient>("127.0.0.1", server.port(), server.password()));
    boost::asio::io_context ctx;
    Host host(*mc, default_clock(), ctx.get_executor());
    Json cfg = parse_json(R"({"minecraft": {"server_dir": "server"}})");
    worldpool::WorldPool pool(cfg, host, root / "state");
    run_sync(ctx, mc->resolve_player(""));
    std::vector<double> took;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            state.PauseTiming();
            // Registers one ready world per switch, ttw_bench_100 to ttw_bench_119, with the timer
            // paused.
            pool._set("ttw_bench_" + std::to_string(100 + i), "ready");
            state.ResumeTiming();
            const auto [ok, text] = run_sync(ctx, pool.next_world());
            if (!ok) state.SkipWithError(text.c_str());
            // The pool's own measure in seconds, turned into milliseconds; a missing value counts
            // as 0.
            took.push_back(pool.last_switch_s.value_or(0.0) * 1000.0);
        }
    }
    // Tasks the pool spawned through the host may still use the gateway, so they are cancelled and
    // joined before mc is destroyed.
    host.tasks.cancel();
    run_sync(ctx, host.tasks.join());
    state.counters["median_switch_ms"] = percentile(took, 0.5);
    state.counters["max_switch_ms"] = percentile(took, 1.0);
    mc.reset();
    fs::remove_all(root);
}
// The single iteration holds all twenty switches, so the reported time is their sum; the counters
// give the time per switch.
BENCHMARK(BM_TwentySwitches)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
