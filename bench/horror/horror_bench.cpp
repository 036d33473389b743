// The Horror controller against the in-process fake game over loopback: from a gift event reaching
// on_gift to its "up" command arriving at the game (median and 99th percentile over 1,000 gifts),
// and the window's summary with 20 notes and a linked game.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vector>

#include "../support/on_loop.hpp"
#include "fake_game.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/horror.hpp"
#include "ostrel/horror/app.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using ostrel::bench::on_loop_value;

// A loop thread runs ctx for the controller while the benchmark's own thread drives the fake game
// and waits. The constructor returns only once the game has joined and the controller calls it
// ready, so a benchmark can send gifts straight away. Calls such as shutdown(), on_gift() and
// summary() are handed to the loop thread, where the controller does its work.
struct Rig {
    fs::path root;
    boost::asio::io_context ctx;
    // Keeps ctx.run() from returning while the loop has nothing queued, until the destructor
    // resets it.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{ctx.get_executor()};
    std::thread loop;
    ostrel::Json cfg;
    std::unique_ptr<ostrel::horror::HorrorApp> app;
    std::unique_ptr<ostrel::testing::FakeGame> game;

    Rig() {
        // The random suffix gives each rig a folder of its own, so a leftover or parallel run does
        // not share its state files.
        root = fs::temp_directory_path() / ("ostrel-bench-horror-" + std::to_string(std::random_device()()));
        fs::create_directories(root / "appdata");
        ostrel::set_root_for_tests(root);
        ::setenv("LOCALAPPDATA", (root / "appdata").c_str(), 1);
        fs::copy_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json", root / "config.json",
                      fs::copy_options::overwrite_existing);
        ostrel::log::set_level("", ostrel::log::Level::ERROR);
        cfg = ostrel::horror::default_config(ostrel::load_config(root / "config.json"));
        // The configured port is 0, so the game further down asks the bridge which port it has,
        // and does so after start() has finished.
        cfg["horror"]["bridge_port"] = 0;
        cfg["gifts"]["Rose"] = "vorn_up_1";
        // The thread has to be running before the first on_loop call below, which waits for work
        // done on ctx.
        loop = std::thread([this] { ctx.run(); });
        app = std::make_unique<ostrel::horror::HorrorApp>(ctx.get_executor(), cfg, root / "state" / "horror",
                                                          false);
        ostrel::bench::on_loop(ctx, app->start());
        game = std::make_unique<ostrel::testing::FakeGame>(
            ostrel::parse_json(R"({"answers": {"up": {"ok": true, "fields": {"msg": "2"}}}})"));
        game->connect(app->bridge().port(), app->bridge().token());
        game->wait_connected();
        // Being connected is not enough: the loop below waits until the controller has taken in
        // this state and reports game_ready().
        game->send_state({{"phase", "playing"}, {"level", 1}});
        while (!on_loop_value(ctx, [this] { return app->game_ready(); })) std::this_thread::yield();
    }
    // Shutdown and the controller's destruction both need a live loop, so they come before the
    // guard is reset and the thread joined. The folder goes last, when nothing on the loop can
    // still write to it.
    ~Rig() {
        ostrel::bench::on_loop(ctx, app->shutdown());
        game.reset();
        on_loop_value(ctx, [this] {
            app.reset();
            return 0;
        });
        work.reset();
        loop.join();
        // With an error code, a folder that cannot be removed does not throw out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Sorts its own copy, so the caller's order is kept. The index is p times the size, cut to a whole
// number and capped at the last element: 1,000 values at 0.99 give index 990. v must not be empty.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void BM_GiftToUpAtTheGame(benchmark::State& state) {
    Rig r;
    std::vector<double> ms;
    std::int64_t n = 0;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < 1000; ++i) {
            // Counted before the gift is posted, so waiting for before + 1 means waiting for a
            // command that came after it. One gift is in flight at a time.
            const std::size_t before = r.game->commands().size();
            std::promise<Clock::time_point> sent;
            auto sent_at = sent.get_future();
            ostrel::GiftInput gift{
                "bench-" + std::to_string(++n), "u1", "bob", 5655, "Rose", 1, true, false, 0};
            // The handler borrows sent and gift by reference, so both must outlive it.
            boost::asio::post(r.ctx, [&] {
                // The clock is read on the loop just before on_gift, which leaves the time the
                // handler spent queued out of the result.
                sent.set_value(Clock::now());
                r.app->on_gift(gift);
            });
            const Clock::time_point t0 = ostrel::bench::get_within(sent_at, "the gift on the loop");
            r.game->wait_commands(before + 1, 30.0);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_GiftToUpAtTheGame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Summary(benchmark::State& state) {
    Rig r;
    on_loop_value(r.ctx, [&] {
        for (int i = 0; i < 20; ++i) r.app->note("UP " + std::to_string(i), "white");
        return 0;
    });
    std::vector<double> us;
    for (auto _ : state) {
        // All 10,000 calls run inside one task on the loop, so the hop between threads is in none
        // of the samples.
        us = on_loop_value(r.ctx, [&] {
            std::vector<double> out;
            for (int i = 0; i < 10000; ++i) {
                const auto t0 = Clock::now();
                // Without this the compiler could drop work whose result nobody reads.
                benchmark::DoNotOptimize(r.app->summary());
                out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
            return out;
        });
    }
    state.counters["median_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
}
BENCHMARK(BM_Summary)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
