// The Parkour controller against the simulated plugin with "Steve" online:
// - its summary with a full ring of 20 notes and a countdown (under 50 us at the median);
// - one state poll's own time on the loop, the RCON round trip on the worker not counted: the
//   loop thread's CPU time per poll (under 200 us at the median);
// - a countdown tick's run-file save (under 5 ms at the 99th percentile);
// - a gift's first "vlpk" command at the server after on_gift (under 5 ms at the median, 300 gifts);
// - the controller thread's CPU with its loops running and no gifts over 60 s of real time
//   (under 1 % of a core).

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <type_traits>
#include <vector>

#include "../support/on_loop.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/parkour/app.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/sim/mock_parkour.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::Json;
using ostrel::bench::on_loop;
using Steady = std::chrono::steady_clock;

// Takes the clock as an id, so one thread can read the CPU time of another. Seconds and
// nanoseconds are joined into one number: 2 s and 500,000,000 ns give 2.5.
double thread_cpu_s(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Works on a sorted copy and needs at least one value. The index is size times p, cut down and
// capped at the last element: 300 values give index 150 at 0.5 and 297 at 0.99.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * p))];
}

// A controller on its own loop thread, the simulated server with the plugin and Steve.
struct Rig {
    // Builds from the server inwards: plugin handlers, running server with Steve in its world,
    // RCON client, loop thread, controller, and last the connection. Each step uses what the ones
    // before it set up; the client, for instance, needs the port of a started server.
    Rig() {
        root = fs::temp_directory_path() / ("ostrel-bench-parkour-" + std::to_string(std::random_device()()));
        fs::create_directories(root);
        ostrel::set_root_for_tests(root);
        ostrel::log::set_level("", ostrel::log::Level::ERROR);
        plugin = ostrel::mock_parkour::install_parkour_handlers(server);
        server.start().world().add_player("Steve");
        cfg = ostrel::parkour::default_config(
            ostrel::load_config(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
        // One gift moves up and one down, so BM_GiftToFirstCommand can alternate between them.
        cfg["gifts"]["Rose"] = "pk_up_1";
        cfg["gifts"]["Lion"] = "pk_down_1";
        rcon = std::make_shared<ostrel::RconClient>("127.0.0.1", server.port(), server.password());
        mc = std::make_unique<ostrel::Minecraft>(rcon);
        // The thread publishes its own CPU clock before it enters the loop, so the clock is
        // available even if no task ever runs.
        thread = std::thread([this] {
            cpu_clock_ready(pthread_self());
            ctx.run();
        });
        // The controller is created on the loop thread, and the destructor deletes it there too.
        app = on_loop_value([this] {
            return new ostrel::parkour::ParkourApp(ctx.get_executor(), cfg, *mc, root / "state" / "parkour",
                                                   false);
        });
        on_loop(ctx, connect());
    }
    // Shutdown and deletion need the loop, so they precede the release of the work guard, which
    // lets run() return and the join finish. The folder is removed after that, and a failure to do
    // so is ignored.
    ~Rig() {
        on_loop(ctx, app->shutdown());
        on_loop_value([this] {
            delete app;
            return 0;
        });
        work.reset();
        thread.join();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Connects first, so that the player is looked up with the connection attempt already
    // finished.
    ostrel::Awaitable<void> connect() {
        co_await mc->try_connect();
        co_await mc->resolve_player("");
    }
    template <class F>
    std::invoke_result_t<F&> on_loop_value(F f) {
        return ostrel::bench::on_loop_value(ctx, std::move(f));
    }
    // Called by the loop thread itself. The flag is set under the same lock as the clock id, so a
    // reader that sees have_cpu also sees a valid id.
    void cpu_clock_ready(pthread_t t) {
        std::lock_guard lock(mu);
        pthread_getcpuclockid(t, &loop_cpu);
        have_cpu = true;
        cv.notify_all();
    }
    // Waits for the clock to be published, then reads it from the calling thread. The id is good
    // only while the loop thread lives, so this must not be called after the join in the
    // destructor.
    double loop_cpu_s() {
        std::unique_lock lock(mu);
        ostrel::bench::wait_within(cv, lock, [this] { return have_cpu; }, "the loop thread's CPU clock");
        return thread_cpu_s(loop_cpu);
    }

    fs::path root;
    ostrel::MockPaperServer server;
    std::shared_ptr<ostrel::mock_parkour::ParkourPlugin> plugin;
    Json cfg;
    std::shared_ptr<ostrel::RconClient> rcon;
    std::unique_ptr<ostrel::Minecraft> mc;
    boost::asio::io_context ctx;
    // Optional so that the destructor can drop the guard before the rig's members are destroyed.
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
        ctx.get_executor()};
    // Started in the constructor's body and not in an initialiser, so mu, cv and have_cpu,
    // declared further down, already exist when the thread uses them.
    std::thread thread;
    // Owned by the rig despite being a plain pointer: the destructor deletes it by hand, on the
    // loop thread.
    ostrel::parkour::ParkourApp* app = nullptr;
    std::mutex mu;
    std::condition_variable cv;
    clockid_t loop_cpu{};
    bool have_cpu = false;
};

void BM_SummaryFullRingAndCountdown(benchmark::State& state) {
    Rig rig;
    rig.on_loop_value([&rig] {
        // 25 notes are more than the ring's 20, so it is full and has already had to drop some.
        for (int i = 0; i < 25; ++i) rig.app->note("+1 LEVEL", "green");
        rig.app->request_reset("anna", "Rose", false);
        return 0;
    });
    for (auto _ : state) {
        // The clock is read on the loop around the call alone and the result handed back as manual
        // time, so the trip to the loop and back is not reported.
        const double s = rig.on_loop_value([&rig] {
            const auto t0 = Steady::now();
            benchmark::DoNotOptimize(rig.app->summary());
            return std::chrono::duration<double>(Steady::now() - t0).count();
        });
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_SummaryFullRingAndCountdown)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// start() is not called here, so the polls measured are the ones this benchmark runs itself.
void BM_PollLoopTime(benchmark::State& state) {
    Rig rig;
    rig.plugin->with([](ostrel::mock_parkour::ParkourPlugin& p) { p.move("Steve", 12); });
    for (auto _ : state) {
        // The loop thread's CPU: it sleeps while the reply travels on the "rcon" worker.
        const double before = rig.loop_cpu_s();
        // on_loop returns when the poll is done, so the difference between the two clock readings
        // holds one whole poll, along with the little the loop spends on taking up the task.
        on_loop(rig.ctx, rig.app->poll_state());
        state.SetIterationTime(rig.loop_cpu_s() - before);
    }
}
BENCHMARK(BM_PollLoopTime)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CountdownTickSave(benchmark::State& state) {
    Rig rig;
    // Leaves a reset pending, so the run being saved has a countdown in it.
    rig.on_loop_value([&rig] { return rig.app->request_reset("anna", "Rose", false); });
    std::vector<double> took;
    for (auto _ : state) {
        const double s = rig.on_loop_value([&rig] {
            const auto t0 = Steady::now();
            rig.app->save_run();
            return std::chrono::duration<double>(Steady::now() - t0).count();
        });
        took.push_back(s);
        // Manual time is given in seconds and shown in microseconds, while the two counters below
        // are scaled to milliseconds.
        state.SetIterationTime(s);
    }
    state.counters["p50_ms"] = percentile(took, 0.5) * 1e3;
    state.counters["p99_ms"] = percentile(took, 0.99) * 1e3;
}
// The fixed count gives the 99th percentile 1,000 samples to work with, index 990 of the sorted
// list.
BENCHMARK(BM_CountdownTickSave)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_GiftToFirstCommand(benchmark::State& state) {
    Rig rig;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Steady::time_point> arrivals;
    // Timestamps each move as it reaches the server, and moves Steve as the plugin would.
    rig.server.on_prefix("vlpk goto ", [&](const std::string& cmd, ostrel::MockWorldState&) {
        {
            // The server's handler and the benchmark thread both use arrivals, so it is touched
            // under mu. The lock ends with this block, before the waiter is woken and the plugin
            // moved.
            std::lock_guard lock(mu);
            arrivals.push_back(Steady::now());
        }
        cv.notify_all();
        // The level is whatever follows the last space: "vlpk goto Steve 13" gives "13", so n
        // becomes 13 and the reply ends in "level=13". Text that is not a number would leave n at
        // 0.
        const std::string level = cmd.substr(cmd.rfind(' ') + 1);
        int n = 0;
        std::from_chars(level.data(), level.data() + level.size(), n);
        rig.plugin->with([&](ostrel::mock_parkour::ParkourPlugin& p) { p.move("Steve", n); });
        return "GOTO ok Steve level=" + level;
    });
    // Comes after the handler is registered, so moves the controller sends from here on are
    // timestamped.
    on_loop(rig.ctx, rig.app->start());
    std::vector<double> took;
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 300; ++i) {
            std::size_t before;
            {
                std::lock_guard lock(mu);
                // The number of arrivals so far is also the index the next one will get, so
                // arrivals[before] is the first command after this point, however many follow.
                before = arrivals.size();
            }
            // Even n sends a Rose and odd n a Lion, so 300 gifts are 150 moves each way and Steve
            // hovers around his level instead of climbing steadily. n is raised when the id is
            // built, after this test, so "bench-1" is a Rose.
            const bool up = (n % 2) == 0;
            ostrel::GiftInput gift{"bench-" + std::to_string(++n),
                                   "u1",
                                   "anna",
                                   up ? 5655 : 6064,
                                   up ? "Rose" : "Lion",
                                   1,
                                   true,
                                   false,
                                   0};
            // Read on the loop right before on_gift, with the same steady clock the handler uses,
            // so the two times can be subtracted although they come from different threads.
            const auto t0 = rig.on_loop_value([&rig, &gift] {
                const auto t = Steady::now();
                rig.app->on_gift(gift);
                return t;
            });
            std::unique_lock lock(mu);
            // The lock is held again when the wait returns, which covers the read of arrivals on
            // the next line.
            ostrel::bench::wait_within(cv, lock, [&] { return arrivals.size() > before; }, "the gift's command");
            took.push_back(std::chrono::duration<double>(arrivals[before] - t0).count());
        }
    }
    state.counters["median_ms"] = percentile(took, 0.5) * 1e3;
    state.counters["p99_ms"] = percentile(took, 0.99) * 1e3;
}
BENCHMARK(BM_GiftToFirstCommand)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ControllerCpuOver60s(benchmark::State& state) {
    Rig rig;
    on_loop(rig.ctx, rig.app->start());
    for (auto _ : state) {
        // Counts the loop thread alone; the simulated server and the RCON worker do not add to it.
        const double cpu0 = rig.loop_cpu_s();
        // Taken at the start of the minute, so polls made before it are subtracted from the count.
        const std::size_t polls0 = rig.server.count("vlpk state Steve");
        std::this_thread::sleep_for(std::chrono::seconds(60));
        const double cpu = rig.loop_cpu_s() - cpu0;
        // CPU seconds over the 60 s slept, in percent of one core: 0.3 s of CPU gives 0.5.
        state.counters["cpu_percent"] = cpu / 60.0 * 100.0;
        state.counters["polls"] = static_cast<double>(rig.server.count("vlpk state Steve") - polls0);
    }
}
BENCHMARK(BM_ControllerCpuOver60s)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
