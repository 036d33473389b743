// A gift's whole road on the connection the app makes to its folder's server (the owner check
// inside): from on_gift on the controller loop to the first command of its delivery at the
// simulated server, and on to its DELIVERED line. The simulated server stands in for the folder's
// own (it is this process's). Reported: median and p95 of both, one gift at a time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/bounded.hpp"
#include "../support/on_loop.hpp"
#include "../support/rig.hpp"
#include "free_port.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_ports.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/log.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using ostrel::bench::get_within;
using ostrel::bench::on_loop;
using ostrel::bench::wait_within;

// When each gift's DELIVERED line was logged.
class DeliveredSink : public ostrel::log::Sink {
public:
    // Keeps references to the caller's mutex, condition variable and time, so all three must
    // outlive the sink's registration with the log.
    DeliveredSink(std::mutex& mu, std::condition_variable& cv, std::optional<Clock::time_point>& at)
        : mu_(mu), cv_(cv), at_(at) {}
    void emit(const ostrel::log::Record& record) override {
        // Tests the format string, not the finished text, so the word has to be written literally
        // at the start of the log call's format.
        if (!record.fmt.starts_with("DELIVERED")) return;
        {
            std::lock_guard lock(mu_);
            // The first matching line after a reset wins; later ones leave the time alone.
            if (!at_) at_ = Clock::now();
        }
        cv_.notify_all();
    }

private:
    std::mutex& mu_;
    std::condition_variable& cv_;
    std::optional<Clock::time_point>& at_;
};

// Sorts its own copy, so the caller's order stays. The index is size times p, cut to a whole
// number: 300 values with p 0.95 read index 285, and p 1.0 is held to the last one. The list must
// not be empty, because size() - 1 would wrap around.
double quantile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * p))];
}

void BM_GiftRoadOwnedServer(benchmark::State& state) {
    const ostrel::bench::BenchRoot root("road");
    ostrel::MockPaperServer server;
    server.start();
    server.world().add_player("Streamer");

    std::mutex mu;
    std::condition_variable cv;
    // Both are guarded by mu: the server's handlers and the log sink set them, the benchmark loop
    // clears and reads them.
    std::optional<Clock::time_point> first, delivered;
    // Shared by both command handlers. When a credits question is followed by a give, the
    // question's time stays, since a set value is not overwritten.
    const auto stamp = [&] {
        {
            std::lock_guard lock(mu);
            if (!first) first = Clock::now();
        }
        cv.notify_all();
    };
    server.on_prefix("ttworld credits", [&](const std::string&, ostrel::MockWorldState&) {
        stamp();
        return std::string("CREDITS");
    });
    server.on_prefix("give ", [&](const std::string&, ostrel::MockWorldState&) {
        stamp();
        return std::string("Gave 3 [Enchanted Golden Apple] to Streamer");
    });

    std::filesystem::create_directories(root.path / "server");
    // The RCON port and password written here are the simulated server's, the same values the
    // config and the connection settings get below; the game port is just a free one.
    std::ofstream(root.path / "server" / "server.properties")
        << "server-port=" << ostrel::testing::free_port() << "\nenable-rcon=true\nrcon.port=" << server.port()
        << "\nrcon.password=" << server.password() << "\n";
    ostrel::Json cfg = ostrel::load_config(root.path / "config.json");
    cfg["minecraft"]["server_dir"] = "server";
    cfg["minecraft"]["rcon_port"] = server.port();
    cfg["minecraft"]["rcon_password"] = server.password();
    ostrel::server_proc::PaperServer paper(cfg);
    const ostrel::RconSettings to{"127.0.0.1", server.port(), server.password()};

    ostrel::bench::LoopThread loop;
    auto& ctx = loop.ctx;
    // As the app's back end makes it for the folder's server.
    auto rcon = ostrel::server_ports::client(to, paper);
    auto mc = std::make_unique<ostrel::Minecraft>(rcon);
    auto app = std::make_unique<ostrel::App>(ctx.get_executor(), cfg, *mc, root.path / "state", false);
    on_loop(ctx, app->start());

    ostrel::log::set_level("app", ostrel::log::Level::INFO);
    auto sink = std::make_shared<DeliveredSink>(mu, cv, delivered);
    // Added after start() has finished, so lines logged during start-up don't reach the sink.
    ostrel::log::add_sink(sink);

    std::vector<double> to_first, to_delivered;
    std::int64_t n = 0;
    for (auto _ : state) {
        {
            // Both times are cleared before the gift is posted; a leftover one would end the wait
            // at once with the previous gift's time.
            std::lock_guard lock(mu);
            first.reset();
            delivered.reset();
        }
        std::promise<Clock::time_point> sent;
        auto sent_at = sent.get_future();
        ostrel::GiftInput gift{"road-" + std::to_string(++n), "u1", "anna", 6064, "GG", 1, true, false, 0};
        // The start is taken on the loop right before on_gift, so the hop from this thread isn't
        // counted. The captures are references, and the wait for the DELIVERED line keeps gift and
        // sent alive meanwhile.
        boost::asio::post(ctx, [&] {
            sent.set_value(Clock::now());
            app->on_gift(gift);
        });
        const Clock::time_point t0 = get_within(sent_at, "the gift on the loop");
        std::unique_lock lock(mu);
        // The condition is checked under mu, so a line logged before this thread starts waiting
        // still counts. Reading first afterwards relies on a command having reached the server
        // before its DELIVERED line.
        wait_within(cv, lock, [&] { return delivered.has_value(); }, "the gift's DELIVERED line");
        const double whole = std::chrono::duration<double, std::milli>(*delivered - t0).count();
        to_first.push_back(std::chrono::duration<double, std::milli>(*first - t0).count());
        to_delivered.push_back(whole);
        // The benchmark library expects seconds while whole is in milliseconds: 12 ms is passed as
        // 0.012.
        state.SetIterationTime(whole / 1000.0);
        // Released before the pause, because the handlers and the sink need mu. The pause itself
        // stays out of the result, as the iteration time is set by hand.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Taken out while mu, cv and delivered still exist, and before shutdown can log anything to
    // it.
    ostrel::log::remove_sink(sink);
    on_loop(ctx, app->shutdown(false));

    // Keeps quantile() from being called with an empty list.
    if (to_first.empty()) return;
    state.counters["first_median_ms"] = quantile(to_first, 0.5);
    state.counters["first_p95_ms"] = quantile(to_first, 0.95);
    state.counters["gift_median_ms"] = quantile(to_delivered, 0.5);
    state.counters["gift_p95_ms"] = quantile(to_delivered, 0.95);
}
BENCHMARK(BM_GiftRoadOwnedServer)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
