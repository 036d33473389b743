// How soon "/notify" shows a new note: from the moment the state function first returns it to the
// moment the page has set the note's text (and with it opacity 1; the 0.2 s fade-in is not
// counted), over 100 notes, median and 95th percentile in ms. Needs chromium and chromedriver.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/overlay/overlay_server.hpp"
#include "server_fixture.hpp"
#include "webdriver.hpp"

namespace {

using ostrel::Json;

double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void BM_NotifyShowsANewNote(benchmark::State& state) {
    if (auto why = ostrel::testing::WebDriver::unavailable()) {
        state.SkipWithError(why->c_str());
        return;
    }
    struct Shared {
        std::mutex mu;
        int id = 0;
        std::map<int, double> first_served;  // note id -> wall ms
    };
    auto shared = std::make_shared<Shared>();
    const int port = ostrel::testing::free_port();
    auto server = ostrel::overlay::make_overlay_server(
        [shared] {
            std::lock_guard lock(shared->mu);
            if (shared->id == 0) return Json::object();
            shared->first_served.try_emplace(shared->id, wall_ms());
            const double t = shared->first_served[shared->id] / 1000.0;
            return Json{
                {"notes",
                 Json::array({Json::array({shared->id, "note " + std::to_string(shared->id), "gold", t})})}};
        },
        port);
    server->start();
    ostrel::testing::WebDriver browser;
    browser.open("http://127.0.0.1:" + std::to_string(port) + "/notify");
    // The page's own record of when each text went in.
    browser.run(R"(
        window.seen = {};
        new MutationObserver(() => { window.seen[document.getElementById('line').textContent] = Date.now(); })
          .observe(document.getElementById('line'), { childList: true, characterData: true, subtree: true });)");
    std::vector<double> delays;
    for (auto _ : state) {
        for (int i = 1; i <= 100; ++i) {
            {
                std::lock_guard lock(shared->mu);
                shared->id = i;
            }
            const std::string text = "note " + std::to_string(i);
            ostrel::testing::wait_until(
                [&] {
                    return browser.run("return window.seen[arguments[0]] !== undefined;",
                                       Json::array({text})) == true;
                },
                10.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a different step each time
        }
    }
    const Json seen = browser.run("return window.seen;");
    for (const auto& [id, served] : shared->first_served) {
        const std::string text = "note " + std::to_string(id);
        if (seen.contains(text)) delays.push_back(seen[text].get<double>() - served);
    }
    server->stop();
    std::sort(delays.begin(), delays.end());
    state.counters["notes"] = static_cast<double>(delays.size());
    state.counters["median_ms"] = delays.empty() ? 0 : delays[delays.size() / 2];
    state.counters["p95_ms"] = delays.empty() ? 0 : delays[delays.size() * 95 / 100];
}
BENCHMARK(BM_NotifyShowsANewNote)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
