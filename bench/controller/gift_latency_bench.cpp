// From a gift reaching the controller (on_gift on the controller loop) to the first command of its
// delivery arriving at the simulated server: the job loop is woken by the gift, not by its 0.5 s
// poll, so this stays in the milliseconds.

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

#include "ostrel/controller/app.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "../support/on_loop.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using ostrel::bench::on_loop;

void BM_GiftToFirstRconCommand(benchmark::State& state) {
    const fs::path root =
        fs::temp_directory_path() / ("ostrel-bench-app-" + std::to_string(std::random_device()()));
    fs::create_directories(root);
    ostrel::set_root_for_tests(root);
    fs::copy_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json", root / "config.json",
                  fs::copy_options::overwrite_existing);
    ostrel::log::set_level("", ostrel::log::Level::ERROR);

    ostrel::MockPaperServer server;
    server.start();
    server.world().add_player("Streamer");

    // The first command of a delivery cycle is the credits question: note when it arrives.
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Clock::time_point> arrived;
    std::size_t given = 0;
    server.on_prefix("ttworld credits", [&](const std::string&, ostrel::MockWorldState&) {
        {
            std::lock_guard lock(mu);
            if (!arrived) arrived = Clock::now();
        }
        cv.notify_all();
        return std::string("CREDITS");
    });
    server.on_prefix("give ", [&](const std::string&, ostrel::MockWorldState&) {
        {
            std::lock_guard lock(mu);
            ++given;
        }
        cv.notify_all();
        return std::string("Gave 3 [Enchanted Golden Apple] to Streamer");
    });

    boost::asio::io_context ctx;
    auto work = boost::asio::make_work_guard(ctx);
    std::thread loop([&] {
        ostrel::log::set_thread_name("controller");
        ctx.run();
    });

    ostrel::Json cfg = ostrel::load_config(root / "config.json");
    auto rcon = std::make_shared<ostrel::RconClient>("127.0.0.1", server.port(), server.password());
    auto mc = std::make_unique<ostrel::Minecraft>(rcon);
    auto app = std::make_unique<ostrel::App>(ctx.get_executor(), cfg, *mc, root / "state", false);
    on_loop(ctx, app->start());

    std::vector<double> latencies;
    std::int64_t n = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(mu);
            arrived.reset();
        }
        const std::size_t given_before = given;
        std::promise<Clock::time_point> sent;
        auto sent_at = sent.get_future();
        ostrel::GiftInput gift{"bench-" + std::to_string(++n), "u1", "anna", 6064, "GG", 1, true, false, 0};
        boost::asio::post(ctx, [&] {
            sent.set_value(Clock::now());
            app->on_gift(gift);
        });
        const Clock::time_point t0 = sent_at.get();
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return arrived.has_value(); });
        const double seconds = std::chrono::duration<double>(*arrived - t0).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1000.0);
        // Let the delivery finish so the next gift finds the job loop waiting again.
        cv.wait(lock, [&] { return given > given_before; });
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    on_loop(ctx, app->shutdown(false));
    app.reset();
    mc.reset();
    work.reset();
    ctx.stop();
    loop.join();
    server.stop();
    std::error_code ec;
    fs::remove_all(root, ec);

    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["median_ms"] = latencies[latencies.size() / 2];
        state.counters["p90_ms"] = latencies[latencies.size() * 9 / 10];
        state.counters["max_ms"] = latencies.back();
    }
}

BENCHMARK(BM_GiftToFirstRconCommand)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
