// The game link's command round trip as a controller meets it: a command to a game that answers
// each "cmd" with its ack at once, 2,000 in sequence (median and 99th percentile reported as
// counters, in ms), and 200 commands started together, every one answered.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "../support/bounded.hpp"
#include "ostrel/link/game_link.hpp"
#include "ostrel/util/async.hpp"
#include "ws_client.hpp"

namespace {

using ostrel::Awaitable;
using ostrel::Json;

// The link on a loop thread of its own and a game on another that acks every command at once.
struct Rig {
    boost::asio::io_context io;
    // Without the guard io.run() could return as soon as the loop had nothing to do, and later
    // tasks would never run.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::thread loop;
    std::unique_ptr<ostrel::link::GameBridge> link;
    std::thread game;

    // The order matters: the loop must run before run() can finish a task, and the link must have
    // started before the game thread asks for its port and token.
    Rig() {
        const auto dir = std::filesystem::temp_directory_path() / "ostrel-bench-link";
        std::filesystem::create_directories(dir);
        ::setenv("LOCALAPPDATA", dir.c_str(), 1);
        link = std::make_unique<ostrel::link::GameBridge>(0, std::string(), false);
        loop = std::thread([this] { io.run(); });
        run([this]() -> Awaitable<void> { co_await link->start(); });
        // The game thread uses this local by reference, so the constructor has to wait for it
        // before returning.
        std::promise<void> ready;
        game = std::thread([this, &ready] {
            ostrel::testing::WsClient g;
            g.connect(link->port(), "/murkfall");
            g.hello(link->token());
            g.read_json();  // the welcome
            ready.set_value();
            while (auto text = g.read(600.0)) {
                Json cmd = ostrel::parse_json(*text);
                // Anything that is not a command, including a message with no "t", gets no answer.
                if (cmd.value("t", "") != "cmd") continue;
                // The ack repeats the command's id, which tells the answers apart when 200
                // commands are open at once.
                g.send_json({{"t", "ack"}, {"id", cmd["id"]}, {"ok", true}});
            }
        });
        auto up = ready.get_future();
        ostrel::bench::get_within(up, "the game's welcome");
        // The game having its welcome does not prove that the link already counts itself
        // connected, so that is awaited separately.
        ostrel::bench::poll_within([this] { return link->connected(); }, "the game link connected");
    }
    // The link is stopped while the loop still runs, since stop() is a coroutine on it. That comes
    // before joining the game thread, which leaves its read loop only when a read yields nothing.
    ~Rig() {
        run([this]() -> Awaitable<void> { co_await link->stop(); });
        game.join();
        guard.reset();
        io.stop();
        loop.join();
    }

    // Runs a coroutine on the loop and blocks the caller until it ends; an exception inside it
    // travels through the promise and is rethrown here. Never call it from the loop thread, which
    // would then wait for itself. A lambda's captures live in the closure and not in the
    // coroutine's frame, so f is moved into co_invoke instead of being left as a local.
    template <class F>
    void run(F f) {
        std::promise<void> done;
        boost::asio::co_spawn(io, ostrel::co_invoke(std::move(f)), [&](std::exception_ptr e) {
            if (e)
                done.set_exception(e);
            else
                done.set_value();
        });
        auto finished = done.get_future();
        ostrel::bench::get_within(finished, "a task on the loop");
    }
};

// Built on first use and shared by both benchmarks, so the connection is set up once; it is torn
// down at process exit.
Rig& rig() {
    static Rig r;
    return r;
}

void BM_CommandsInSequence(benchmark::State& state) {
    Rig& r = rig();
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        r.run([&]() -> Awaitable<void> {
            for (int i = 0; i < 2000; ++i) {
                // Timed inside the coroutine, so a sample covers the command and the resumption
                // after its ack, but not run()'s own handover.
                const auto t0 = std::chrono::steady_clock::now();
                co_await r.link->command("noop");
                ms.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
        });
    }
    std::sort(ms.begin(), ms.end());
    // With 2,000 samples these are indexes 1000 and 1980. The vector is cleared on each pass, so
    // they describe the last of the three.
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
}
BENCHMARK(BM_CommandsInSequence)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CommandsTogether(benchmark::State& state) {
    Rig& r = rig();
    int answered = 0;
    for (auto _ : state) {
        answered = 0;
        r.run([&]() -> Awaitable<void> {
            // The tasks share the one loop thread, so answered needs no lock. They refer to locals
            // of this function, which is why the group is joined before the coroutine ends.
            ostrel::TaskGroup group(co_await boost::asio::this_coro::executor);
            for (int i = 0; i < 200; ++i)
                group.spawn(ostrel::co_invoke([&]() -> Awaitable<void> {
                    Json ack = co_await r.link->command("noop", {}, 30.0);
                    // Added after the await has finished, so no stale count is held across a
                    // suspension. An ack without "ok" counts as unanswered.
                    answered += ack.value("ok", false) ? 1 : 0;
                }));
            co_await group.join();
        });
        if (answered != 200) state.SkipWithError("not every command was answered");
    }
    state.counters["answered"] = answered;
}
BENCHMARK(BM_CommandsTogether)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
