// The overlay server as the two browser sources meet it: "/state.json" answered one after
// another (median and 99th percentile in ms), a burst of 200 requests from 8 clients, and the
// process's CPU share while two pages poll five times a second each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ostrel/overlay/overlay_server.hpp"
#include "ostrel/overlay/web_state.hpp"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// A summary of the size a running Parkour controller hands over.
const ostrel::Json& summary() {
    static const ostrel::Json s = [] {
        ostrel::Json notes = ostrel::Json::array();
        for (int i = 0; i < 30; ++i)
            notes.push_back(ostrel::Json::array({i, "Level " + std::to_string(i), "gold", 1.7e9}));
        return ostrel::Json{
            {"level", 37},        {"levels", 100},
            {"completed", false}, {"reset", {{"remaining", 12.5}, {"total", 30}}},
            {"notes", notes},     {"save_gift", {{"id", "5655"}, {"name", "Rose"}, {"icon", "/x/5655.png"}}}};
    }();
    return s;
}

struct Rig {
    std::unique_ptr<ostrel::overlay::OverlayServer> server;
    int port = 0;
    Rig() {
        asio::io_context io;
        asio::ip::tcp::acceptor probe(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
        port = probe.local_endpoint().port();
        probe.close();
        server =
            ostrel::overlay::make_overlay_server([] { return ostrel::overlay::web_state(&summary()); }, port);
        if (!server->start()) throw std::runtime_error("the overlay server did not start");
    }
    ~Rig() { server->stop(); }

    // One "/state.json" request; its time in ms.
    double poll() const {
        const auto t0 = Clock::now();
        asio::io_context io;
        asio::ip::tcp::socket s(io);
        s.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
        const std::string req =
            "GET /state.json HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        asio::write(s, asio::buffer(req));
        std::string answer;
        boost::system::error_code ec;
        asio::read(s, asio::dynamic_buffer(answer), ec);
        if (answer.rfind("HTTP/1.0 200", 0) != 0) throw std::runtime_error("no answer");
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_StatePolls(benchmark::State& state) {
    Rig rig;
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        for (int i = 0; i < 2000; ++i) times.push_back(rig.poll());
    }
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
}
BENCHMARK(BM_StatePolls)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Burst200From8Clients(benchmark::State& state) {
    Rig rig;
    std::vector<double> times;
    for (auto _ : state) {
        std::vector<std::vector<double>> per(8);
        std::vector<std::thread> clients;
        for (int c = 0; c < 8; ++c)
            clients.emplace_back([&rig, &per, c] {
                for (int i = 0; i < 25; ++i) per[c].push_back(rig.poll());
            });
        for (auto& t : clients) t.join();
        times.clear();
        for (const auto& p : per) times.insert(times.end(), p.begin(), p.end());
    }
    state.counters["answered"] = static_cast<double>(times.size());
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
}
BENCHMARK(BM_Burst200From8Clients)->Iterations(5)->Unit(benchmark::kMillisecond);

// Two pages, five polls a second each, for three seconds: the whole process's CPU time (client
// included, so an upper bound of the server's) over the wall time, in percent of one core.
void BM_TwoPagesPolling(benchmark::State& state) {
    Rig rig;
    double share = 0;
    for (auto _ : state) {
        const double cpu0 = cpu_seconds();
        const auto t0 = Clock::now();
        for (int tick = 0; tick < 30; ++tick) {
            rig.poll();
            rig.poll();
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(100 * (tick + 1)));
        }
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        share = 100.0 * (cpu_seconds() - cpu0) / wall;
    }
    state.counters["cpu_percent"] = share;
}
BENCHMARK(BM_TwoPagesPolling)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
