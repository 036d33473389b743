// Gift processing under load, with file logging on and the queue file on the real disk:
//  - a gift storm: every event queues one job while the deliveries keep the queue at 1,000 jobs;
//  - events that make no job: duplicates, streak repeats (with many live streaks), unmapped gifts;
//  - a 10,000-job queue delivered one by one: the bytes written in all, at delivery speeds from 0 to
//    50 ms per job (the time of an RCON command run at a server tick), with and without a flush
//    after every job.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "ostrel/gifts/gifts.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

std::string tag(const char* prefix, std::int64_t n);

// One folder for the whole run (under the working directory, so on the real disk), with the
// program's rotating log file in its logs folder.
const fs::path& bench_root() {
    static const fs::path root = [] {
        fs::path p = fs::current_path() / tag("gifts-bench-", ::getpid());
        fs::create_directories(p);
        set_root_for_tests(p);
        log::setup_logging(false, false, "bench.log");
        log::set_thread_name("controller");  // as the program's loop thread is named
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::current_path() / tag("gifts-bench-", ::getpid()), ec);
        });
        return p;
    }();
    return root;
}

Json bench_config() {
    return Json::parse(R"({
      "tiktok": {}, "minecraft": {}, "voting": {}, "mobs": {"chat_allowed": []}, "bosses": {},
      "performance": {},
      "actions": {"apple": {"type": "give", "items": [{"item": "golden_apple", "count": 1}]}},
      "gifts": {"Rose": "apple", "_disabled": []}
    })");
}

struct Setup {
    explicit Setup(const std::string& name, Clock& clock = default_clock()) : state(bench_root() / name) {
        fs::remove_all(state);
        proc = std::make_unique<GiftProcessor>(cfg, state, clock, nullptr);
    }
    ~Setup() {
        proc.reset();
        fs::remove_all(state);
    }
    Json cfg = bench_config();
    fs::path state;
    std::unique_ptr<GiftProcessor> proc;
};

// prefix + number (GCC 12 warns wrongly about `"text" + std::to_string(n)`).
std::string tag(const char* prefix, std::int64_t n) { return std::string(prefix).append(std::to_string(n)); }

GiftInput rose(std::int64_t i, std::int64_t count = 1) {
    return GiftInput{
        tag("m", i), tag("u", i % 500), tag("viewer_", i % 500), 5655, "Rose", count, false, false, 0};
}

// Bytes this process has handed to write() so far (the queue file, the log, everything).
std::uint64_t written_bytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

void BM_GiftStormAt1000Jobs(benchmark::State& state) {
    Setup s("storm");
    GiftProcessor& p = *s.proc;
    p.handle(rose(0, 1000));
    std::int64_t i = 1;
    for (auto _ : state) {
        p.handle(rose(i++));                  // on disk before it returns
        p.save_removed(p.give_jobs.front());  // one delivery per event
        p.give_jobs.pop_front();
    }
    p.flush();
    state.SetItemsProcessed(state.iterations());
    state.counters["queue"] = static_cast<double>(p.give_jobs.size());
    state.counters["file_KB"] = static_cast<double>(fs::file_size(p.queue_file)) / 1000.0;
}
BENCHMARK(BM_GiftStormAt1000Jobs)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

void BM_DuplicateEvents(benchmark::State& state) {
    Setup s("dups");
    GiftProcessor& p = *s.proc;
    // Fill the duplicate memory past its bound (it keeps the newest 50,000 keys).
    for (std::int64_t i = 0; i < 60'000; ++i) p.units_for(rose(i));
    std::int64_t i = 0;
    for (auto _ : state) {
        GiftInput g = rose(10'000 + i % 50'000);  // a key the memory holds: a duplicate
        benchmark::DoNotOptimize(p.handle(g));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["seen_keys"] = static_cast<double>(p.seen_event_count());
}
BENCHMARK(BM_DuplicateEvents)->Unit(benchmark::kNanosecond);

void BM_StreakRepeats(benchmark::State& state) {
    Setup s("streaks");
    GiftProcessor& p = *s.proc;
    const std::int64_t live = state.range(0);
    // `live` streaks in progress; then repeats of counts already reached, which make no unit.
    for (std::int64_t u = 0; u < live; ++u)
        p.units_for(GiftInput{"", tag("s", u), "v", 1, "Rose", 5, false, true, 0});
    std::int64_t i = 0;
    for (auto _ : state) {
        GiftInput g{"", tag("s", i % live), "v", 1, "Rose", 3, false, true, 0};
        benchmark::DoNotOptimize(p.handle(g));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["streaks"] = static_cast<double>(p.streak_count());
}
BENCHMARK(BM_StreakRepeats)->Arg(100)->Arg(100'000)->Unit(benchmark::kNanosecond);

void BM_UnmappedGifts(benchmark::State& state) {
    Setup s("unmapped");
    GiftProcessor& p = *s.proc;
    std::int64_t i = 0;
    for (auto _ : state) {
        GiftInput g{tag("x", i), "u", "viewer", 77 + (i % 20), "Mystery", 1, false, false, 0};
        benchmark::DoNotOptimize(p.handle(g));  // one "not mapped" record per event, to the log file
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnmappedGifts)->Unit(benchmark::kNanosecond);

// A 10,000-job queue delivered job by job: each job's item is delivered (done_items 1, a
// journal line) and the job removed (another). The injected clock moves by the delivery time per
// job (first argument, ms), so slow deliveries cost no real time (the writes no longer depend on
// it). With the second argument 1 the caller also flushes after every job, as the controller's job
// loop does when each of its cycles delivers a single job. The pass ends with a flush, then the
// shut-down's force_flush.
void BM_Deliver10000Jobs(benchmark::State& state) {
    const double per_job_s = static_cast<double>(state.range(0)) / 1000.0;
    const bool flush_each = state.range(1) != 0;
    std::uint64_t queue_bytes = 0, all_bytes = 0, writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ManualClock clock;
        Setup s("deliver", clock);
        GiftProcessor& p = *s.proc;
        p.handle(rose(1, 10'000));
        const std::uint64_t q0 = p.bytes_saved();
        const std::uint64_t w0 = written_bytes();
        state.ResumeTiming();
        std::uint64_t last = q0;
        auto count_write = [&] {
            if (p.bytes_saved() != last) ++writes;
            last = p.bytes_saved();
        };
        while (!p.give_jobs.empty()) {
            clock.advance(per_job_s);
            p.give_jobs.front().done_items = 1;
            p.save_step(p.give_jobs.front());
            p.save_removed(p.give_jobs.front());
            p.give_jobs.pop_front();
            if (flush_each) p.flush();
            count_write();
        }
        p.flush();
        count_write();
        p.force_flush();
        count_write();
        state.PauseTiming();
        queue_bytes += p.bytes_saved() - q0;
        all_bytes += written_bytes() - w0;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["queue_MB"] = static_cast<double>(queue_bytes) / n / 1e6;
    state.counters["all_MB"] = static_cast<double>(all_bytes) / n / 1e6;
    state.counters["writes"] = static_cast<double>(writes) / n;
}
BENCHMARK(BM_Deliver10000Jobs)
    ->ArgNames({"ms_per_job", "flush_each"})
    ->ArgsProduct({{0, 1, 2, 5, 20, 50}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
