// run_bg of a trivial job from the GUI thread through the controller loop and back to its handler
// (median of 2,000, idle loop), and the stall watchdog's CPU cost over 10 s while nothing stalls.
// The bridge's start-up fails on purpose (a refused RCON host): its loop runs on, and plain jobs
// need no controller.

#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <string>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/entry/watchdog.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/process_exit.hpp"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A number as text with `digits` after the point (never the printf family: the locale is the
// process's).
std::string fixed(double v, int digits) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    return std::string(buf, r.ptr);
}

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void run_events_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path root = fs::temp_directory_path() / ("ostrel-bench-entry-" + std::to_string(::getpid()));
    fs::create_directories(root);
    set_root_for_tests(root);
    QApplication app(argc, argv);

    Json cfg = load_config(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
    cfg["minecraft"]["rcon_host"] = "192.168.1.10";
    cfg["world_pool"]["enabled"] = false;
    auto* b = new Backend(cfg, {.simulate = true, .start_server = false});
    b->start();
    b->wait_ready(60.0);

    QObject owner;
    qtui::BridgeServices services(&owner, *b, [] { return std::make_shared<const Json>(Json::object()); },
                                  {});
    std::vector<double> us;
    for (int i = 0; i < 2000; ++i) {
        bool done = false;
        const auto t0 = std::chrono::steady_clock::now();
        services.jobs().run_bg<int>("bench",
                                    jobs::plain_job<int>("bench.trivial", [](Backend&) { return 1; }),
                                    [&](qtui::JobResult<int>, std::exception_ptr) { done = true; });
        while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    say("run_bg round trip: median " + fixed(us[us.size() / 2], 1) + " us, p90 " + fixed(us[us.size() * 9 / 10], 1) +
        " us (" + std::to_string(us.size()) + " runs)\n");

    // The watchdog: the process's CPU time over 10 s with it, against 10 s without.
    double c0 = cpu_seconds();
    run_events_for(10000);
    const double idle = cpu_seconds() - c0;
    new qtui::Watchdog(new QObject, b);
    c0 = cpu_seconds();
    run_events_for(10000);
    const double with = cpu_seconds() - c0;
    say("10 s idle: " + fixed(idle, 4) + " s CPU; with the watchdog: " + fixed(with, 4) + " s CPU; watchdog " +
        fixed((with - idle) / 10.0 * 100.0, 3) + "% of one core\n");
    std::error_code ec;
    fs::remove_all(root, ec);
    exit_process(0);
}
