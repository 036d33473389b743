// From a gift reaching the controller (on_gift on the controller loop) to the first command of its
// delivery arriving at the simulated server: the job loop is woken by the gift, not by its 0.5 s
// poll, so this stays in the milliseconds. That command is the credits question of a new delivery
// cycle, or the give itself when the gift lands in the cycle still under way (the question is asked
// once a cycle). The storm case measures the same while gifts arrive at
// 500 a second with 1,000 jobs queued, and the bytes the queue files take per gift event.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "../support/bounded.hpp"
#include "../support/on_loop.hpp"
#include "../support/rig.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/gifts/gifts.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using ostrel::bench::get_within;
using ostrel::bench::on_loop;
using ostrel::bench::on_loop_value;
using ostrel::bench::wait_within;

// The gift storm: 1,000 boss jobs wait in the queue (their retry far ahead), so every save of the
// queue has a whole queue to write; gifts arrive at 500 a second while earlier ones are delivered.
constexpr int STORM_QUEUED = 1000;
constexpr int STORM_RATE = 500;  // gift events a second
constexpr int STORM_EVENTS = 1500;

void queue_waiting_bosses(const ostrel::Json& cfg, const fs::path& state_dir) {
    ostrel::GiftProcessor queue(cfg, state_dir, ostrel::default_clock(), nullptr);
    auto settings = std::make_shared<const ostrel::Json>(ostrel::Json{{"type", "boss"}, {"mob", "wither"}});
    for (int i = 0; i < STORM_QUEUED; ++i) queue.make_jobs({{"bench_boss", settings}}, "anna", "Lion");
    for (auto& job : queue.boss_jobs) job.retry_at = ostrel::wall_time_now() + 1e6;
    queue.save();
}

double percentile(const std::vector<double>& sorted, double p) {
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(sorted.size() * p))];
}

// Posts STORM_EVENTS gifts at STORM_RATE a second; each gift's latency runs from its on_gift to
// the first command the server receives after it. Waits until every gift's item was given.
std::vector<double> run_storm(boost::asio::io_context& ctx, ostrel::App& app, std::mutex& mu,
                              std::condition_variable& cv, std::vector<Clock::time_point>& commands,
                              std::size_t& given) {
    std::vector<Clock::time_point> sent;  // written on the loop only
    sent.reserve(STORM_EVENTS);
    std::size_t given_before = 0;
    {
        std::lock_guard lock(mu);
        commands.clear();
        given_before = given;
    }
    auto next = Clock::now();
    for (int i = 0; i < STORM_EVENTS; ++i) {
        boost::asio::post(ctx, [&app, &sent, i] {
            sent.push_back(Clock::now());
            app.on_gift({"storm-" + std::to_string(i), "u" + std::to_string(i % 50), "anna", 6064, "GG", 1,
                         true, false, 0});
        });
        next += std::chrono::microseconds(1'000'000 / STORM_RATE);
        std::this_thread::sleep_until(next);
    }
    std::unique_lock lock(mu);
    wait_within(
        cv, lock, [&] { return given >= given_before + STORM_EVENTS; }, "every storm gift given", 120.0);
    const std::vector<Clock::time_point> seen = commands;
    lock.unlock();
    const std::vector<Clock::time_point> starts = on_loop_value(ctx, [&] { return sent; });
    std::vector<double> latencies;
    auto at = seen.begin();
    for (const auto t0 : starts) {
        at = std::lower_bound(at, seen.end(), t0);
        if (at == seen.end()) break;
        latencies.push_back(std::chrono::duration<double, std::milli>(*at - t0).count());
    }
    return latencies;
}

// Reports the median, p90, p99 and max of `latencies` (ms) as counters.
void report(benchmark::State& state, std::vector<double> latencies) {
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) return;
    state.counters["median_ms"] = percentile(latencies, 0.5);
    state.counters["p90_ms"] = percentile(latencies, 0.9);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["max_ms"] = latencies.back();
}

// Arg 0: one gift at a time with nothing queued; from the gift to the first command of its delivery. Arg 1: the storm; from each gift to the next command the server receives (the
// delivery of earlier gifts goes on, so this is how long the gift held the loop up).
void BM_GiftToFirstRconCommand(benchmark::State& state) {
    const bool storm = state.range(0) != 0;
    const ostrel::bench::BenchRoot root("app");

    ostrel::MockPaperServer server;
    server.start();
    server.world().add_player("Streamer");

    // The first command of a gift's delivery: the cycle's credits question, or its give.
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Clock::time_point> arrived;
    std::vector<Clock::time_point> commands;  // storm: when each command arrived
    std::size_t given = 0;
    server.on_prefix("ttworld credits", [&](const std::string&, ostrel::MockWorldState&) {
        {
            std::lock_guard lock(mu);
            if (!arrived) arrived = Clock::now();
            if (storm) commands.push_back(Clock::now());
        }
        cv.notify_all();
        return std::string("CREDITS");
    });
    server.on_prefix("give ", [&](const std::string&, ostrel::MockWorldState&) {
        {
            std::lock_guard lock(mu);
            if (!arrived) arrived = Clock::now();
            if (storm) commands.push_back(Clock::now());
            ++given;
        }
        cv.notify_all();
        return std::string("Gave 3 [Enchanted Golden Apple] to Streamer");
    });

    ostrel::bench::LoopThread loop;
    auto& ctx = loop.ctx;

    ostrel::Json cfg = ostrel::load_config(root.path / "config.json");
    if (storm) queue_waiting_bosses(cfg, root.path / "state");
    auto rcon = std::make_shared<ostrel::RconClient>("127.0.0.1", server.port(), server.password());
    auto mc = std::make_unique<ostrel::Minecraft>(rcon);
    auto app = std::make_unique<ostrel::App>(ctx.get_executor(), cfg, *mc, root.path / "state", false);
    on_loop(ctx, app->start());

    std::vector<double> latencies;
    const std::uint64_t bytes_before = on_loop_value(ctx, [&] { return app->gifts().bytes_saved(); });
    std::int64_t n = 0;
    for (auto _ : state) {
        if (storm) {
            latencies = run_storm(ctx, *app, mu, cv, commands, given);
            state.SetIterationTime(1.0);
            continue;
        }
        {
            std::lock_guard lock(mu);
            arrived.reset();
        }
        const std::size_t given_before = [&] {
            std::lock_guard lock(mu);
            return given;
        }();
        std::promise<Clock::time_point> sent;
        auto sent_at = sent.get_future();
        ostrel::GiftInput gift{"bench-" + std::to_string(++n), "u1", "anna", 6064, "GG", 1, true, false, 0};
        boost::asio::post(ctx, [&] {
            sent.set_value(Clock::now());
            app->on_gift(gift);
        });
        const Clock::time_point t0 = get_within(sent_at, "the gift on the loop");
        std::unique_lock lock(mu);
        wait_within(cv, lock, [&] { return arrived.has_value(); }, "the first command of a gift's delivery");
        const double seconds = std::chrono::duration<double>(*arrived - t0).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1000.0);
        // Let the delivery finish so the next gift finds the job loop waiting again.
        wait_within(cv, lock, [&] { return given > given_before; }, "the gift's give");
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    const std::uint64_t bytes = on_loop_value(ctx, [&] { return app->gifts().bytes_saved(); }) - bytes_before;
    const double events = storm ? STORM_EVENTS : static_cast<double>(n);
    if (events > 0) state.counters["bytes_per_event"] = static_cast<double>(bytes) / events;

    on_loop(ctx, app->shutdown(false));

    report(state, std::move(latencies));
}

BENCHMARK(BM_GiftToFirstRconCommand)->Arg(0)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiftToFirstRconCommand)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
