// Round trips of the command gateway against the simulated server on loopback, with the log file
// on (every command writes its debug line), and the bare hand-off from the loop to an "rcon"
// worker and back. Reports commands per second and median latencies in microseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ostrel/server/minecraft.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median_us(std::vector<double>& samples) {
    if (samples.empty()) return 0.0;
    auto mid = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), mid, samples.end());
    return *mid;
}

// A temporary ROOT with logging to logs/bench.log, made once per process.
void setup_root_logging() {
    static bool done = [] {
        std::mt19937_64 rng(std::random_device{}());
        const auto root = std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(rng()));
        std::filesystem::create_directories(root);
        ostrel::set_root_for_tests(root);
        ostrel::log::setup_logging(false, false, "bench.log");
        return true;
    }();
    (void)done;
}

// Runs `body` as a coroutine on `ctx` from this thread, as the controller loop does.
void run_on_loop(boost::asio::io_context& ctx, ostrel::Awaitable<void> body) {
    std::exception_ptr error;
    boost::asio::co_spawn(ctx, std::move(body), [&error](std::exception_ptr e) { error = e; });
    ctx.restart();
    ctx.run();
    if (error) std::rethrow_exception(error);
}

// One connection, one command after the other, as the gateway's single worker sends them.
void BM_GatewayCmd(benchmark::State& state) {
    setup_root_logging();
    ostrel::log::set_level("minecraft",
                           state.range(0) ? ostrel::log::Level::DEBUG : ostrel::log::Level::INFO);
    ostrel::MockPaperServer server;
    server.start().world().add_player("Streamer");
    auto rcon = std::make_shared<ostrel::RconClient>("127.0.0.1", server.port(), server.password());
    ostrel::Minecraft mc(rcon);
    boost::asio::io_context ctx;
    std::vector<double> latencies;
    latencies.reserve(1 << 20);

    run_on_loop(
        ctx, ostrel::co_invoke([&]() -> ostrel::Awaitable<void> {
            co_await mc.cmd("list");  // log in before timing
            for (auto _ : state) {
                const auto t0 = Clock::now();
                benchmark::DoNotOptimize(co_await mc.cmd("list"));
                latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        }));
    server.clear_commands();
    state.counters["cmds_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["median_us"] = median_us(latencies);
}
BENCHMARK(BM_GatewayCmd)->Arg(1)->Arg(0)->UseRealTime()->MinTime(3.0);

// For comparison: the same round trip on the calling thread, without the gateway and its worker.
void BM_RconClientDirect(benchmark::State& state) {
    setup_root_logging();
    ostrel::MockPaperServer server;
    server.start().world().add_player("Streamer");
    ostrel::RconClient rcon("127.0.0.1", server.port(), server.password());
    rcon.command("list");
    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(rcon.command("list"));
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.counters["cmds_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["median_us"] = median_us(latencies);
}
BENCHMARK(BM_RconClientDirect)->UseRealTime()->MinTime(3.0);

// What the command's debug line costs by itself with the log file on.
void BM_DebugLine(benchmark::State& state) {
    setup_root_logging();
    ostrel::log::set_level("minecraft", ostrel::log::Level::DEBUG);
    const ostrel::log::Logger logger("minecraft");
    const std::string reply = "There are 1 of a max of 20 players online: Streamer";
    for (auto _ : state) logger.debug("RCON> %s  <  %s", std::string("list"), reply);
}
BENCHMARK(BM_DebugLine)->UseRealTime();

// The hand-off alone: a no-op job on an "rcon" worker, awaited on the loop.
void BM_WorkerHandOff(benchmark::State& state) {
    setup_root_logging();
    ostrel::Worker worker("rcon");
    boost::asio::io_context ctx;
    std::vector<double> latencies;
    latencies.reserve(1 << 22);

    run_on_loop(
        ctx, ostrel::co_invoke([&]() -> ostrel::Awaitable<void> {
            for (auto _ : state) {
                const auto t0 = Clock::now();
                co_await worker.run([] {});
                latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        }));
    state.counters["handoffs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["median_us"] = median_us(latencies);
}
BENCHMARK(BM_WorkerHandOff)->UseRealTime()->MinTime(3.0);

}  // namespace
