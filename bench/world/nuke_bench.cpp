// The nuke's costs: the crater's box list at the largest radius, the fill carve against the
// simulated server over loopback RCON (fills per second, its own pauses left out), and the fall on
// the real clock (steps of a 5 s fall, the sequence's own cost per step, and the time from the
// last fall step to the "ttnuke boom" command).

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/sim/mock_game.hpp"
#include "ostrel/sim/mock_nuke.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/sim/mock_survival.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/world/nuke.hpp"

namespace {

using Steady = std::chrono::steady_clock;

double seconds_since(Steady::time_point t) {
    return std::chrono::duration<double>(Steady::now() - t).count();
}

std::filesystem::path temp_state() {
    std::mt19937_64 rng(std::random_device{}());
    auto dir = std::filesystem::temp_directory_path() / ("velmora-nuke-bench-" + std::to_string(rng()));
    std::filesystem::create_directories(dir);
    return dir;
}

void run_on_loop(boost::asio::io_context& ctx, ostrel::Awaitable<void> body) {
    std::exception_ptr error;
    boost::asio::co_spawn(ctx, std::move(body), [&error](std::exception_ptr e) { error = e; });
    ctx.restart();
    ctx.run();
    if (error) std::rethrow_exception(error);
}

void BM_CraterFillsRadius64(benchmark::State& state) {
    std::size_t n = 0;
    for (auto _ : state) {
        auto boxes = ostrel::nuke::crater_fills(0, 64, 0, 64, -58, 318, 35);
        n = boxes.size();
        benchmark::DoNotOptimize(boxes);
    }
    state.counters["boxes"] = static_cast<double>(n);
}
BENCHMARK(BM_CraterFillsRadius64)->Unit(benchmark::kMillisecond);

void BM_CarveRadius32(benchmark::State& state) {
    ostrel::MockPaperServer server;
    server.start().world().add_player("Streamer");
    auto rcon = std::make_shared<ostrel::RconClient>("127.0.0.1", server.port(), server.password());
    ostrel::Minecraft mc(rcon);
    ostrel::nuke::Nuke nuke(mc, temp_state());
    boost::asio::io_context ctx;
    double busy = 0.0;
    long fills = 0;
    for (auto _ : state) {
        // A fresh world each time, so every fill changes blocks as the first carve does.
        server.world().with([](ostrel::MockWorldState& w) { w.blocks.clear(); });
        const auto t0 = Steady::now();
        int n = 0;
        run_on_loop(ctx, ostrel::co_invoke([&]() -> ostrel::Awaitable<void> {
                        n = co_await nuke._carve("minecraft:overworld", 0, 64, 0, 32, -58, 318, 0);
                    }));
        const double took = seconds_since(t0);
        // The carve's own pauses of 0.05 s (one per 60,000 blocks) are not the sending cost.
        long long burst = 0;
        int pauses = 0;
        for (const auto& b : ostrel::nuke::crater_fills(0, 64, 0, 32, -58, 318, 18)) {
            burst += b.blocks();
            if (burst > 60000) {
                burst = 0;
                ++pauses;
            }
        }
        busy += took - pauses * 0.05;
        fills += n;
    }
    state.counters["fills_per_s"] = static_cast<double>(fills) / busy;
    state.counters["busy_s"] = busy / static_cast<double>(state.iterations());
    state.counters["fills"] = static_cast<double>(fills) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CarveRadius32)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FallFiveSeconds(benchmark::State& state) {
    ostrel::MockPaperServer server;
    ostrel::mock_survival::install_survival_handlers(server);
    ostrel::mock_nuke::install_nuke_handlers(server);
    std::mutex mu;
    std::vector<Steady::time_point> steps;
    Steady::time_point boom;
    // Timestamps of the bomb's teleports and of the one-tick impact, taken as the server receives them.
    server.on_prefix("execute in minecraft:overworld run tp @e[tag=",
                     [&](const std::string& cmd, ostrel::MockWorldState& w) {
                         if (cmd.find("_bomb,limit=1]") != std::string::npos) {
                             std::lock_guard lk(mu);
                             steps.push_back(Steady::now());
                         }
                         return ostrel::mock_game::run_command(w, cmd);
                     });
    // The impact's arrival; the plugin's own work is not what this measures.
    server.on_prefix("ttnuke boom ", [&](const std::string&, ostrel::MockWorldState&) {
        std::lock_guard lk(mu);
        boom = Steady::now();
        return std::string("BOOM DONE 1 | Killed Streamer");
    });
    server.start().world().add_player("Streamer");
    auto rcon = std::make_shared<ostrel::RconClient>("127.0.0.1", server.port(), server.password());
    ostrel::Minecraft mc(rcon);
    ostrel::nuke::Nuke nuke(mc, temp_state());
    boost::asio::io_context ctx;
    std::size_t fall_steps = 0;
    double per_step_ms = 0, to_boom_ms = 0;
    for (auto _ : state) {
        steps.clear();
        server.world().with([](ostrel::MockWorldState& w) {
            ostrel::MockPlayer* p = w.find_player("Streamer");
            p->health = 20;
            p->game_mode = "survival";
            p->pos = {0.5, 64, 0.5};
        });
        server.clear_commands();
        nuke._next_ok = 0;
        const ostrel::Json opts = {
            {"radius", 4}, {"fall_s", 5.0}, {"start_s", 0.6}, {"init_s", 0}, {"cooldown_s", 0}};
        run_on_loop(ctx, ostrel::co_invoke([&]() -> ostrel::Awaitable<void> {
                        static_cast<void>(co_await nuke.run("Streamer", opts, false, "bench"));
                    }));
        std::lock_guard lk(mu);
        // The first bomb teleport is the start's; the others are the fall's steps.
        fall_steps = steps.size() - 1;
        const double fall_span = std::chrono::duration<double>(steps.back() - steps[1]).count();
        per_step_ms = (fall_span / static_cast<double>(fall_steps - 1) - 0.1) * 1000.0;
        to_boom_ms = std::chrono::duration<double, std::milli>(boom - steps.back()).count();
    }
    state.counters["fall_steps"] = static_cast<double>(fall_steps);
    state.counters["own_ms_per_step"] = per_step_ms;
    state.counters["last_step_to_boom_ms"] = to_boom_ms;
}
BENCHMARK(BM_FallFiveSeconds)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
