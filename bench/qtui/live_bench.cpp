// The live dashboard pieces: one paint of the 220-px countdown ring and of a five-row vote race
// 600 px wide.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "ostrel/qtui/kit/live/countdown_ring.hpp"
#include "ostrel/qtui/kit/live/vote_race.hpp"

namespace {

using namespace ostrel::qtui;

// The ring is never shown: it only turns the state into a frame, which CountdownPainter then draws
// straight into the image.
void BM_CountdownRingPaint(benchmark::State& state) {
    CountdownRing ring;
    ring.set_state(12.0, 30.0, false, "magma_block");
    QImage target(220, 220, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The image is reused, so without this fill translucent pixels would build up over earlier
        // passes. The fill is part of the measured time.
        target.fill(Qt::transparent);
        QPainter p(&target);
        CountdownPainter::paint(p, 220, ring.frame(), ring.state(), true);
    }
}
BENCHMARK(BM_CountdownRingPaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_VoteRacePaint(benchmark::State& state) {
    VoteRace race(5, true);
    // Five entries in falling order of votes, the last with none.
    race.set_ranking({{"tnt", "TNT", 14},
                      {"water", "Water", 9},
                      {"magma_block", "Magma Block", 5},
                      {"oak_fence", "Oak Fence", 1},
                      {"cobweb", "Cobweb", 0}});
    QImage target(600, 230, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter p(&target);
        // The race is never laid out, so its size is passed in and matches the image.
        race.paint_on(p, 600, 230);
    }
}
BENCHMARK(BM_VoteRacePaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
