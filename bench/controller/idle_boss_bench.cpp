// The idle controller with boss jobs waiting behind the boss cap (0 and 500,000 jobs): the
// controller thread's CPU over 20 s of real time with its loops running and nothing changing. The
// job loop still wakes every half second (its credits question shows each pass); a pass's cost
// must not grow with the jobs that wait.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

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
namespace idle_boss {

namespace fs = std::filesystem;

constexpr double WINDOW_S = 20.0;

double cpu_s(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_IdleControllerWithWaitingBosses(benchmark::State& state) {
    const std::int64_t waiting = state.range(0);
    const ostrel::bench::BenchRoot root("idle-boss");
    ostrel::MockPaperServer server;
    server.start();
    server.world().add_player("Streamer");
    ostrel::bench::LoopThread loop;
    auto& ctx = loop.ctx;

    ostrel::Json cfg = ostrel::load_config(root.path / "config.json");
    cfg["bosses"]["max_total"] = 0;  // every boss job waits: "boss cap 0 reached"
    auto rcon = std::make_shared<ostrel::RconClient>("127.0.0.1", server.port(), server.password());
    auto mc = std::make_unique<ostrel::Minecraft>(rcon);
    auto app = std::make_unique<ostrel::App>(ctx.get_executor(), cfg, *mc, root.path / "state", false);
    ostrel::bench::on_loop(ctx, app->start());

    // The jobs join the queue in memory; the first pass looks at each (and tells each wait once).
    ostrel::bench::on_loop_value(ctx, [&] {
        if (waiting > 0) {
            auto settings = std::make_shared<const ostrel::Json>(
                ostrel::Json{{"type", "boss"}, {"mob", "wither"}, {"count", waiting}});
            app->gifts().make_jobs({{"bench_boss", settings}}, "anna", "Lion");
        }
        app->wake_jobs();
        return 0;
    });
    // Passes ask the credits question first; three more questions: the first scan is behind us.
    const std::size_t asked = server.count("ttworld credits");
    if (waiting > 0)
        ostrel::bench::poll_within([&] { return server.count("ttworld credits") >= asked + 3; }, "three passes");

    for (auto _ : state) {
        const double cpu0 = cpu_s(loop.cpu_clock());
        const std::size_t passes0 = server.count("ttworld credits");
        std::this_thread::sleep_for(std::chrono::duration<double>(WINDOW_S));
        state.counters["cpu_percent"] = (cpu_s(loop.cpu_clock()) - cpu0) / WINDOW_S * 100.0;
        state.counters["passes"] = static_cast<double>(server.count("ttworld credits") - passes0);
    }
    state.counters["boss_jobs"] =
        static_cast<double>(ostrel::bench::on_loop_value(ctx, [&] { return app->gifts().boss_jobs.size(); }));

    ostrel::bench::on_loop(ctx, app->shutdown(false));
}
BENCHMARK(BM_IdleControllerWithWaitingBosses)->Arg(0)->Arg(500'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace idle_boss
}  // namespace
