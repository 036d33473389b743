// The idle window's looks at whose server runs: the state poll asks the server object every 300 ms
// while the game server is offline (nothing on the folder's ports), or while another program's
// server holds one. With 2,000 more processes on the machine it must cost what it costs with none.
// Each iteration is one poll tick: 300 ms of wall time, then the poll's question. The CPU time is
// the whole process's (the keeper's thread included) per tick. Offline, new processes anywhere on
// the machine are looked at by their ids, so that case moves with how busy the machine is.

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "free_port.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/world/worldpool.hpp"

extern char** environ;

namespace {

// `n` sleeping processes, ended with the object.
class Crowd {
public:
    explicit Crowd(int n) {
        char sleep[] = "sleep";
        char hour[] = "3600";
        char* argv[] = {sleep, hour, nullptr};
        for (int i = 0; i < n; ++i) {
            pid_t pid = 0;
            if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0)
                throw std::runtime_error("cannot start sleep");
            pids_.push_back(pid);
        }
    }
    ~Crowd() {
        for (const pid_t p : pids_) ::kill(p, SIGKILL);
        for (const pid_t p : pids_) ::waitpid(p, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

// 40 poll ticks, three times, in the whole process's CPU time per tick.
void poll_ticks(benchmark::internal::Benchmark* b) {
    b->Iterations(40)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

// state.range(0): extra processes; state.range(1): 1 when another program's server listens on the
// folder's game port.
void BM_IdleWindowLooks(benchmark::State& state) {
    char tmpl[] = "/tmp/ostrel-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(tmpl);
    ostrel::set_root_for_tests(root);
    std::filesystem::create_directories(root / "server");
    const int game_port = ostrel::testing::free_port();
    std::ofstream(root / "server" / "server.properties")
        << "server-port=" << game_port << "\nrcon.port=" << ostrel::testing::free_port() << "\n";
    int foreign = -1;
    if (state.range(1)) {
        foreign = ostrel::testing::loopback_socket(game_port);
        if (foreign < 0 || ::listen(foreign, 64) != 0) state.SkipWithError("cannot listen on the game port");
    }
    {
        const Crowd crowd(static_cast<int>(state.range(0)));
        ostrel::server_proc::PaperServer srv(nlohmann::ordered_json::parse(R"({"minecraft": {}})"));
        const auto want = state.range(1) ? ostrel::ownership::Whose::OTHER : ostrel::ownership::Whose::NONE;
        if (srv.whose().whose != want) state.SkipWithError("the first look gave another verdict");
        for (auto _ : state) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            benchmark::DoNotOptimize(srv.kept_whose());
        }
        if (srv.kept_whose().whose != want) state.SkipWithError("the kept verdict changed");
    }
    if (foreign >= 0) ::close(foreign);
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_IdleWindowLooks)
    ->ArgNames({"extra_processes", "foreign"})
    ->Args({0, 0})
    ->Args({2000, 0})
    ->Args({0, 1})
    ->Args({2000, 1})
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Apply(poll_ticks);

// The pool's looks at the background world generator with another program's server on its RCON
// port: the pool asks at each of its passes and before each connection. Each iteration is 300 ms
// of wall time, then the pool's question (a check on the caller's thread, as the pool makes it).
void BM_GeneratorLooks(benchmark::State& state) {
    char tmpl[] = "/tmp/ostrel-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(tmpl);
    ostrel::set_root_for_tests(root);
    const int rcon = ostrel::testing::free_port();
    nlohmann::ordered_json cfg = nlohmann::ordered_json::parse(R"({"minecraft": {}, "world_pool": {}})");
    cfg["world_pool"]["gen_port"] = ostrel::testing::free_port();
    cfg["world_pool"]["gen_rcon_port"] = rcon;
    const int foreign = ostrel::testing::loopback_socket(rcon);
    if (foreign < 0 || ::listen(foreign, 64) != 0) state.SkipWithError("cannot listen on the generator's port");
    {
        const Crowd crowd(static_cast<int>(state.range(0)));
        ostrel::worldpool::GenServer gen(ostrel::worldpool::pool_cfg(cfg), root / "server");
        if (gen.whose().whose != ostrel::ownership::Whose::OTHER) state.SkipWithError("the first look is not OTHER");
        for (auto _ : state) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            benchmark::DoNotOptimize(gen.whose());
        }
    }
    if (foreign >= 0) ::close(foreign);
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_GeneratorLooks)
    ->ArgNames({"extra_processes"})
    ->Arg(0)
    ->Arg(2000)
    ->Arg(5000)
    ->Apply(poll_ticks);

}  // namespace
