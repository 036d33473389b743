// One poll of the pause-menu detection over a real X server (run it under Xvfb): the game's window
// in front with the mouse captured (every read of a poll), and behind another window (the
// enumeration every 2 s, amortised over the polls).

#include <benchmark/benchmark.h>

#ifdef OSTREL_BENCH_X11

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ostrel/blocks/menuwatch.hpp"
#include "ostrel/platform/desktop.hpp"
#include "ostrel/util/async.hpp"
#include "x_game.hpp"

namespace {

using namespace ostrel;

void probe_poll(benchmark::State& state, bool in_front) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "menuwatch_bench.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path dir = tmpl;
    {
        testing::XGame game(dir, "java", "Minecraft 1.21.4");
        testing::XGame other(dir, "gedit", "Notes");
        blocks::Probe probe(default_clock(), platform::x11_desktop());
        if (!game.ok() || !probe.ok) {
            state.SkipWithError("no X display");
        } else {
            if (in_front) {
                game.activate();
                game.capture();
            } else {
                other.activate();
            }
            blocks::MenuReading r;
            for (auto _ : state) {
                r = probe.read();
                benchmark::DoNotOptimize(r);
            }
            if (r.foreground != in_front || !r.exists) state.SkipWithError("unexpected reading");
            game.release();
        }
    }
    std::filesystem::remove_all(dir);
}

void BM_ProbeRead_GameInFront(benchmark::State& state) { probe_poll(state, true); }
void BM_ProbeRead_GameBehind(benchmark::State& state) { probe_poll(state, false); }
BENCHMARK(BM_ProbeRead_GameInFront)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProbeRead_GameBehind)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
