// From a gift reaching the Playrooms controller (on_gift on the controller loop) to its
// "add_balls" command arriving at the mod (FakeMod on real loopback) while the mod plays the run:
// the job loop is woken by the gift, not by its 0.5 s poll. One gift at a time: each is delivered
// (acknowledged) before the next is given.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "../support/on_loop.hpp"
#include "fake_mod.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/playrooms/app.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using ostrel::Json;
using ostrel::bench::get_within;
using ostrel::bench::on_loop;
using ostrel::bench::on_loop_value;
using ostrel::bench::poll_within;
using ostrel::bench::wait_within;

// Picks an existing sample and does not interpolate: with 1,000 samples p = 0.5 takes index 500
// and p = 0.99 index 990. The min keeps p = 1 on the last element. The input must be sorted and
// must not be empty, since size() - 1 would wrap around for an empty vector.
double percentile(const std::vector<double>& sorted, double p) {
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(sorted.size() * p))];
}

void BM_GiftToAddBallsAtTheMod(benchmark::State& state) {
    // The random suffix keeps two runs at the same time out of each other's folder.
    const fs::path root =
        fs::temp_directory_path() / ("ostrel-bench-playrooms-" + std::to_string(std::random_device()()));
    fs::create_directories(root / "local");
    ostrel::set_root_for_tests(root);
    ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
    ostrel::log::set_level("", ostrel::log::Level::ERROR);

    const Json survival = ostrel::load_config(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
    Json cfg = ostrel::playrooms::default_config(survival);
    // Port 0 leaves the choice to the system, so the real port has to be asked from the bridge
    // after the start.
    cfg["playrooms"]["bridge_port"] = 0;
    // The gift sent in the loop must carry this same name, otherwise no add_balls command follows
    // and the wait runs out.
    cfg["gifts"] = Json{{"Rose", "pr_add_balls"}};
    ostrel::playrooms::SteamPlaces places;
    // A Steam folder that was not created and an empty process list keep the result independent of
    // what is installed or running on this machine.
    places.steam = {root / "no-steam"};
    places.processes = [] { return std::vector<ostrel::platform::ProcessEntry>{}; };

    boost::asio::io_context ctx;
    // Without the guard ctx.run() would return as soon as it found nothing to do, possibly before
    // the first post, and later calls to the loop would never be answered.
    auto work = boost::asio::make_work_guard(ctx);
    std::thread loop([&] {
        ostrel::log::set_thread_name("controller");
        ctx.run();
    });
    // The app gets a pointer to this object, so the game must outlive it. The app is therefore
    // reset explicitly on the loop before this function ends.
    ostrel::playrooms::PlayroomsGame game(cfg, places);
    auto app = on_loop_value(ctx, [&] {
        return std::make_unique<ostrel::playrooms::PlayroomsApp>(ctx.get_executor(), cfg, root / "state",
                                                                 false, &game);
    });
    on_loop(ctx, app->start());

    std::mutex mu;
    std::condition_variable cv;
    std::optional<Clock::time_point> arrived;
    const auto [port, token] =
        on_loop_value(ctx, [&] { return std::make_pair(app->bridge().port(), app->bridge().token()); });
    ostrel::testing::FakeMod mod(port, token);
    // The arrival time is taken before the answer is built, so the cost of replying is not part of
    // the latency. The mutex guards `arrived`, which the benchmark thread clears and reads.
    mod.rule("add_balls", [&](const Json&) {
        {
            std::lock_guard lock(mu);
            arrived = Clock::now();
        }
        cv.notify_all();
        return ostrel::testing::FakeMod::Answer{.data = Json{{"remaining", 100}}};
    });
    mod.state({{"phase", "playing"}});
    // Gifts start only once the app sees the playing state, so the first sample does not include
    // the wait for the game.
    poll_within([&] { return on_loop_value(ctx, [&] { return app->game_ready(); }); }, "the game ready");

    std::vector<double> latencies;
    std::int64_t n = 0;
    for (auto _ : state) {
        {
            // Cleared before the gift is posted. Otherwise the wait below would find the previous
            // gift's time and return at once.
            std::lock_guard lock(mu);
            arrived.reset();
        }
        std::promise<Clock::time_point> sent;
        auto sent_at = sent.get_future();
        // The counter gives every gift its own id (bench-1, bench-2, ...), so no two gifts look
        // like the same one delivered twice.
        ostrel::GiftInput gift{
            "bench-" + std::to_string(++n), "u1", "viewer42", 5655, "Rose", 1, true, false, 0};
        // The handler holds `gift` and `sent` by reference. Both stay alive long enough because
        // the poll at the end of the pass goes through the same loop and so runs after this
        // handler.
        boost::asio::post(ctx, [&] {
            // Taken on the loop right before on_gift, so the time the post spent in the queue is
            // not measured.
            sent.set_value(Clock::now());
            app->on_gift(gift);
        });
        const Clock::time_point t0 = get_within(sent_at, "the gift on the loop");
        {
            std::unique_lock lock(mu);
            // The predicate also covers a command that arrived before the wait began, when the
            // notification has already passed.
            wait_within(cv, lock, [&] { return arrived.has_value(); }, "the gift's add_balls");
            const double seconds = std::chrono::duration<double>(*arrived - t0).count();
            // The library expects seconds here, while the list for the counters holds
            // milliseconds.
            state.SetIterationTime(seconds);
            latencies.push_back(seconds * 1000.0);
        }
        // The ack delivers the job: the next gift finds the job loop waiting again.
        poll_within([&] { return on_loop_value(ctx, [&] { return app->gifts().give_jobs.empty(); }); },
                    "the gift's job delivered");
    }

    // The order matters: the app shuts down and is destroyed on its own loop while that loop still
    // runs, and only then are the guard released, the context stopped and the thread joined.
    // Stopping the context first would leave these calls waiting for a loop that no longer
    // answers.
    on_loop(ctx, app->shutdown());
    mod.close();
    on_loop_value(ctx, [&] {
        app.reset();
        return 0;
    });
    work.reset();
    ctx.stop();
    loop.join();
    std::error_code ec;
    fs::remove_all(root, ec);

    std::sort(latencies.begin(), latencies.end());
    // percentile needs at least one sample, so the counters are left out when there is none.
    if (latencies.empty()) return;
    state.counters["median_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["max_ms"] = latencies.back();
}

// Manual time makes the report use the value given to SetIterationTime, not the length of the
// whole pass, which also contains the wait for the delivery.
BENCHMARK(BM_GiftToAddBallsAtTheMod)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace
