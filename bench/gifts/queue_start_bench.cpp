// A start with a large queue: the time from a state folder holding N queued jobs to the restored
// queues, and the start's peak memory, against the floor of one parse of the same image by the same
// JSON library (in memory: the file's bytes and the parsed document). Each is measured in a process
// of its own (this program started again) so the peak is that work's alone. Then, in the started
// process, what would hold the controller loop: the first save after the start (no job's text kept
// yet), a later save, and the window's queue summary, first and again.
//
//   build/bench/bench/bench_gifts --benchmark_filter=QueueStart
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ostrel/gifts/gifts.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/read.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

const char* const CHILD_ENV = "OSTREL_QUEUE_BENCH_CHILD";  // "<what> <state folder> <result file>"

Json start_config() {
    return Json::parse(R"({
      "tiktok": {}, "minecraft": {}, "voting": {}, "mobs": {"chat_allowed": []}, "bosses": {},
      "performance": {},
      "actions": {"kit": {"type": "give", "items": [{"item": "golden_apple", "count": 1},
                                                   {"item": "diamond_sword", "enchantments": {"sharpness": 5}},
                                                   {"item": "totem_of_undying", "count": 1, "slot": 8}]}},
      "gifts": {"Rose": "kit", "_disabled": []}
    })");
}

// The process's peak resident memory so far, in MiB: VmHWM, which starts anew with the program
// (ru_maxrss would carry the spawning process's over).
double peak_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;  // kB
    return 0;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The child's side: the one piece of work, its times written to the result file.
void BM_QueueStartChild(benchmark::State& state) {
    const char* spec = std::getenv(CHILD_ENV);
    for (auto _ : state) {
        if (!spec) continue;
        std::istringstream in(spec);
        std::string what, dir, out;
        in >> what >> dir >> out;
        std::ofstream result(out);
        if (what == "parse") {
            const auto t0 = std::chrono::steady_clock::now();
            const Json doc = parse_json(read_file(fs::path(dir) / "pending_jobs.json", 100000));
            result << seconds_since(t0) << " " << peak_mib() << " " << doc["give"].size() << "\n";
        } else if (what == "idle") {
            result << peak_mib() << "\n";
        } else if (what == "start") {
            const Json cfg = start_config();
            ManualClock clock;
            auto t0 = std::chrono::steady_clock::now();
            GiftProcessor p(cfg, dir, clock, nullptr);
            const double start_s = seconds_since(t0);
            const double start_peak = peak_mib();
            t0 = std::chrono::steady_clock::now();
            p.save();
            const double cold_s = seconds_since(t0);
            p.give_jobs.front().done_items = 1;
            t0 = std::chrono::steady_clock::now();
            p.save();
            const double warm_s = seconds_since(t0);
            t0 = std::chrono::steady_clock::now();
            const std::size_t paid = p.queue_summary().paid;
            const double summary_s = seconds_since(t0);
            t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(p.queue_summary().paid);
            const double summary_again_s = seconds_since(t0);
            result << start_s << " " << start_peak << " " << cold_s << " " << warm_s << " " << summary_s
                   << " " << summary_again_s << " " << paid << " " << peak_mib() << "\n";
        }
        result.flush();
        std::_Exit(0);  // the measured process ends here: no shut-down save
    }
}
BENCHMARK(BM_QueueStartChild)->Iterations(1);

struct Child {
    std::vector<double> values;
};

// Runs this program again on the child benchmark alone; the numbers it wrote.
Child run_child(const std::string& what, const fs::path& dir) {
    const fs::path out = dir.parent_path() / (what + ".result");
    std::vector<std::string> vars{std::string(CHILD_ENV) + "=" + what + " " + dir.string() + " " + out.string()};
    for (char** e = environ; *e; ++e) vars.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--benchmark_filter=BM_QueueStartChild";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    Child child;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) return child;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(out);
    for (double v; in >> v;) child.values.push_back(v);
    return child;
}

// A state folder with `n` queued kit jobs, as a closing save leaves it.
fs::path make_queue(std::int64_t n) {
    const fs::path dir = fs::current_path() / ("queue-start-bench-" + std::to_string(::getpid())) / "state";
    fs::remove_all(dir);
    const Json cfg = start_config();
    ManualClock clock;
    GiftProcessor p(cfg, dir, clock, nullptr);
    const ActionPairs kit = p.action_pairs({"kit"});
    for (std::int64_t i = 0; i < n; ++i) p.make_jobs(kit, "viewer" + std::to_string(i % 5000), "Rose");
    p.save();
    return dir;
}

void BM_QueueStart(benchmark::State& state) {
    if (std::getenv(CHILD_ENV)) {
        state.SkipWithError("a child run");
        return;
    }
    const fs::path dir = make_queue(state.range(0));
    const double file_mb = static_cast<double>(fs::file_size(dir / "pending_jobs.json")) / 1e6;
    Child idle, parse, start;
    for (auto _ : state) {
        idle = run_child("idle", dir);
        parse = run_child("parse", dir);
        start = run_child("start", dir);
    }
    if (idle.values.size() < 1 || parse.values.size() < 2 || start.values.size() < 8) {
        state.SkipWithError("a child run failed");
    } else {
        const double idle_mib = idle.values[0];
        state.counters["file_MB"] = file_mb;
        state.counters["idle_MiB"] = idle_mib;
        state.counters["parse_s"] = parse.values[0];
        state.counters["parse_MiB"] = parse.values[1];
        state.counters["start_s"] = start.values[0];
        state.counters["start_MiB"] = start.values[1];
        state.counters["time_x"] = start.values[0] / parse.values[0];
        state.counters["memory_x"] = (start.values[1] - idle_mib) / (parse.values[1] - idle_mib);
        state.counters["save_first_s"] = start.values[2];
        state.counters["save_s"] = start.values[3];
        state.counters["summary_first_ms"] = start.values[4] * 1e3;
        state.counters["summary_ms"] = start.values[5] * 1e3;
        state.counters["saved_MiB"] = start.values[7];
    }
    fs::remove_all(dir.parent_path());
}
BENCHMARK(BM_QueueStart)->Arg(10'000)->Arg(100'000)->Arg(230'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
