// One state-poll tick on the GUI thread: a full Survival snapshot (1,000 queued item jobs, 50 boss
// jobs) just answered, 400 records to drain (then none), the Survival dashboard on show. Median
// and 99th percentile of 500 ticks.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/release/bench/bench_qtui_shell
// With "--parkour": the same tick in the Parkour mode with a full parkour snapshot, its dashboard on
// show.
// With "--idle S": the idle window instead, as the product runs it (poll timer and motion on) over
// a running engine (simulated LIVE, the simulated game server), the process's CPU time over S real
// seconds, read with getrusage. Which root it stands on follows the platform (offscreen: the
// painted night sky; xcb: the OpenGL root, the window left inactive).

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <any>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/overlay/overlay_server.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/shell/main_window.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/process_exit.hpp"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

std::string fixed(double v, int digits) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    return std::string(buf, r.ptr);
}

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// A full Survival snapshot as the engine builds it (LIVE, a round with six mobs voting, the pool
// generating), so the dashboard's refresh runs its every step, with long queues.
std::shared_ptr<const Json> busy_snapshot() {
    Json s = Json::parse(R"({"t":1.0,"simulate":false,"error":null,"ready":true,
        "tiktok":{"state":"CONNECTED","detail":"","username":"anna","busy":false},
        "mc":{"online":true,"player":"Steve","server_running":true},
        "paused":false,"block":null,"perf_paused":false,"nuke":false,"end_destroyed":false,"switching":false,
        "mobs":{"n":12,"max":60,"lifetime":90.0},
        "bosses":{"n":1,"max":8,"per":{"wither":1},"max_per":{"wither":4,"warden":4,"ender_dragon":2}},
        "limits":{"max_active":60,"lifetime_s":90,"window_s":1.0,"max_total":8,"wither":4,"warden":4,
                  "ender_dragon":2,"min_interval_s":2.0},
        "gift_stats":{"events":1050,"duplicates":0,"units":1050,"unmapped":0,"jobs":1050,"jobs_done":0},
        "votes":{"open":{"zombie":14,"creeper":9,"skeleton":5,"ender_dragon":2,"pig":1,"cow":1},
                 "next_s":7.3,"window":10.0,"last":null,
                 "stats":{"comments":120,"votes":64,"rounds_won":6,"rounds_skipped":0}},
        "pool":{"ready":2,"generating":1,"error":"","switching":false,"switch_status":""},
        "sim_live":false})");
    Json jobs = Json::array();
    for (int i = 0; i < 1000; ++i) jobs.push_back({"viewer" + std::to_string(i), "Rose", false});
    Json bosses = Json::array();
    for (int i = 0; i < 50; ++i)
        bosses.push_back({{"mob", "wither"},
                          {"viewer", "fan" + std::to_string(i)},
                          {"gift", "Lion"},
                          {"test", false},
                          {"reason", "boss limit"},
                          {"attempts", 1}});
    for (int i = 0; i < 50; ++i) jobs.push_back({"fan" + std::to_string(i), "Lion", false});
    s["queue"] = {{"give", 1000}, {"boss", 50}, {"jobs", jobs}, {"boss_jobs", bosses}};
    return std::make_shared<const Json>(std::move(s));
}

// The same load in the Parkour mode: Steve on Level 37 with a SAVE ME countdown on hold.
std::shared_ptr<const Json> parkour_snapshot() {
    Json s = *busy_snapshot();
    for (const char* key : {"mobs", "bosses", "limits", "votes", "pool", "nuke", "end_destroyed"})
        s.erase(key);
    s["parkour"] = Json::parse(R"({"map":"pp3","map_name":"Parkour Paradise 3","level":37,"levels":100,
        "completed":false,"best":40,"map_level":37,"plugin_ok":true,"dead":false,"hub":false,"celebrating":false,
        "reset":{"remaining":41.0,"total":60.0,"viewer":"v","gift":"g","test":false,"hold":"paused"},
        "notes":[],"punches_off":false,"settings":{}})");
    return std::make_shared<const Json>(std::move(s));
}

// Counts the window's ERROR records ("window refresh failed" would mean a tick measured half).
class ErrorCount : public log::Sink {
public:
    void emit(const log::Record& r) override {
        if (r.level >= log::Level::ERROR) ++n;
    }
    std::atomic<int> n{0};
};

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int idle(double seconds) {
    auto* server = new MockPaperServer();
    server->start();
    server->world().add_player("Streamer");
    Json cfg = load_config(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
    cfg["minecraft"]["rcon_port"] = server->port();
    cfg["minecraft"]["rcon_password"] = server->password();
    cfg["world_pool"]["enabled"] = false;
    BackendOptions bo;
    bo.simulate = true;
    bo.start_server = false;
    auto* b = new Backend(cfg, bo);
    qtui::MainWindow::Options o;
    auto* win = new qtui::MainWindow(*b, std::move(o));
    b->start();
    b->wait_ready(60.0);
    win->resize(1600, 940);
    win->show();
    // Settle: the first show's delays and the first snapshots.
    {
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const std::string root = win->crown_root() ? "OpenGL root" : "painted night root";
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - c0;
    say("idle window over the " + root + ": " + fixed(100.0 * cpu / wall, 2) + " % of one core over " +
        fixed(wall, 1) + " s\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = fs::temp_directory_path() / ("ostrel-bench-shell-" + std::to_string(::getpid()));
    fs::create_directories(root);
    set_root_for_tests(root);
    QApplication app(argc, argv);
    qtui::theme::install(app);
    if (argc >= 3 && std::strcmp(argv[1], "--idle") == 0) {
        double seconds = 60.0;
        std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), seconds);
        const int rc = idle(seconds);
        std::error_code ec;
        fs::remove_all(root, ec);
        exit_process(rc);
    }

    // "--parkour": the same tick in the Parkour mode, its dashboard on show.
    const bool parkour_mode = argc >= 2 && std::strcmp(argv[1], "--parkour") == 0;
    BackendOptions bo;
    bo.start_server = false;
    Json cfg = load_config(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
    if (parkour_mode) {
        cfg = parkour::default_config(cfg);
        bo.mode = "parkour";
    }
    auto* b = new Backend(cfg, bo);
    const std::shared_ptr<const Json> snap = parkour_mode ? parkour_snapshot() : busy_snapshot();
    qtui::MainWindow::Options o;
    // No listening port for the parkour modes' overlay page.
    o.make_overlay = [](overlay::StateProvider state, int port, std::optional<std::filesystem::path> dir) {
        return std::make_unique<overlay::OverlayStandIn>(std::move(state), port, std::move(dir));
    };
    o.watchdog = false;
    o.poll_timer = false;
    o.engine_ready = [] { return true; };
    // Every request answers at once with the busy snapshot: each tick collects one.
    o.take_job = [snap](const std::string& name, std::any& promise) {
        if (name != "engine.snapshot") return false;
        std::any_cast<Promise<std::shared_ptr<const Json>>&>(promise).set_value(snap);
        return true;
    };
    auto* win = new qtui::MainWindow(*b, std::move(o));
    win->resize(1600, 940);
    win->show();
    win->show_tab(0);
    QApplication::processEvents();

    auto errors = std::make_shared<ErrorCount>();
    log::add_sink(errors);
    static const log::Logger chat("app");
    // With a full log slice each tick, then with none (the snapshot and the dashboard alone).
    for (int records : {400, 0}) {
        std::vector<double> ms;
        for (int n = 0; n < 520; ++n) {
            for (int i = 0; i < records; ++i) chat.info("Comment from viewer%d: hello %d", i, n);
            const auto t0 = std::chrono::steady_clock::now();
            win->poll();
            const auto t1 = std::chrono::steady_clock::now();
            if (n >= 20) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        say(std::string(parkour_mode ? "poll tick (full Parkour snapshot, 1,050 jobs, "
                                     : "poll tick (full Survival snapshot, 1,050 jobs, ") +
            std::to_string(records) + " records, dashboard on show): median " + fixed(ms[ms.size() / 2], 3) +
            " ms, p99 " + fixed(ms[ms.size() * 99 / 100], 3) + " ms\n");
    }
    say("errors logged during the ticks: " + std::to_string(errors->n.load()) + "\n");
    std::error_code ec;
    fs::remove_all(root, ec);
    exit_process(0);
}
