// Mixing cost of the sound engine's pull source: eight voices into one 10 ms buffer (480 frames).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "ostrel/sound/device.hpp"
#include "ostrel/sound/sounds.hpp"

namespace {

using namespace ostrel::sounds;

// Samples stay within ±20,000, inside the 16-bit range, so the cast loses nothing. The fixed seed
// gives the same noise on every run. The vector holds CHANNELS values for each frame.
ostrel::sounds::Clip noise_clip(int seconds, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(-20000, 20000);
    auto samples =
        std::make_shared<std::vector<std::int16_t>>(static_cast<std::size_t>(seconds) * RATE * CHANNELS);
    for (auto& s : *samples) s = static_cast<std::int16_t>(dist(rng));
    return Clip{samples, static_cast<double>(seconds)};
}

void BM_Mix8Voices10ms(benchmark::State& state) {
    auto backend = std::make_shared<ManualAudioBackend>();
    Engine engine("", 10, backend);
    std::vector<Clip> clips;
    // Seeds 1 to MAX_VOICES give the voices different noise. A 30 s clip lasts about 3,000 pulls
    // of 10 ms.
    for (int i = 0; i < MAX_VOICES; ++i) clips.push_back(noise_clip(30, static_cast<std::uint32_t>(i + 1)));
    const int frames = RATE / 100;
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * CHANNELS);
    // One key per voice: refill indexes this list up to MAX_VOICES, so it has to be at least that
    // long.
    const std::vector<std::string> keys = {"g0", "g1", "g2", "g3", "g4", "g5", "g6", "g7"};
    auto refill = [&] {
        // Clears voices still playing, so the eight new ones start together from an empty engine.
        engine.stop_all();
        for (int i = 0; i < MAX_VOICES; ++i) engine.play(keys[i], clips[i], 0.7);
    };
    refill();
    for (auto _ : state) {
        // Clips that run out would leave fewer voices to mix and make the pull look cheaper, so
        // the set is restarted with the timer paused.
        if (engine.playing() < MAX_VOICES) {
            state.PauseTiming();
            refill();
            state.ResumeTiming();
        }
        engine.pull(out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Mix8Voices10ms)->Unit(benchmark::kMicrosecond);

// The counterpart to the eight-voice mix: a single voice at volume 1.0, restarted off the clock
// when its clip ends.
void BM_PassThrough1Voice10ms(benchmark::State& state) {
    auto backend = std::make_shared<ManualAudioBackend>();
    Engine engine("", 10, backend);
    const Clip clip = noise_clip(30, 7);
    const int frames = RATE / 100;
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * CHANNELS);
    engine.play("one", clip, 1.0);
    for (auto _ : state) {
        if (engine.playing() == 0) {
            state.PauseTiming();
            engine.play("one", clip, 1.0);
            state.ResumeTiming();
        }
        engine.pull(out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PassThrough1Voice10ms)->Unit(benchmark::kMicrosecond);

}  // namespace
