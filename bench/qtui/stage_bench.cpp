// The game stage: one tick with the art handed to the OpenGL root, rebuilding the soft field, and
// one painted frame of case B (ratios 1 and 2) and case D.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QWidget>
#include <optional>
#include <string>

#include "ostrel/qtui/kit/motion/roots.hpp"
#include "ostrel/qtui/kit/stage/game_stage.hpp"
#include "ostrel/qtui/kit/stage/game_stage_painter.hpp"

namespace {

using namespace ostrel::qtui;

// Stands in for a root that can draw the art: it reports itself as not failed and its art program
// as available, but draws nothing. The tick benchmark can so time the stage's own work without a
// graphics context.
class Root : public QWidget, public CrownRoot {
public:
    void set_light(const std::optional<std::string>&) override {}
    // Keeps just the image's key, which is read without touching the pixels, so receiving the art
    // adds next to nothing to the tick.
    void set_art(const QImage& img, const QRectF&, const QRectF&) override { last = img.cacheKey(); }
    void hide_art() override {}
    void set_scroll(int) override {}
    void place_crown(const CrownPlacement&, bool) override {}
    void play_intro(double) override {}
    double intro() const override { return 1.0; }
    void set_intro(double) override {}
    void set_busy(bool) override {}
    bool busy() const override { return false; }
    bool failed() const override { return false; }
    ArtProgram art_program() const override { return ArtProgram::Available; }
    qint64 last = 0;
};

// Takes the pixel ratio from a field instead of the screen, so ratio 2 can be measured on any
// display.
class RatioStage : public GameStage {
public:
    double dpr() const override { return ratio; }
    double ratio = 1.0;
};

void BM_StageTickHandedOver(benchmark::State& state) {
    QMainWindow win;
    // The window takes over the root and the root takes over the stage, so both are freed when the
    // window goes out of scope.
    auto* root = new Root;
    win.setCentralWidget(root);
    auto* stage = new RatioStage;
    stage->setParent(root);
    stage->setGeometry(20, 96, 1296, 268);
    stage->set_mode("parkour", true);
    win.resize(1400, 800);
    double now = stage->t0();
    for (auto _ : state) {
        // Time is simulated: each pass moves on by 1/60 s however long it took, so 60 passes make
        // one second of animation.
        now += 1.0 / 60.0;
        stage->ambient_tick(now);
    }
    // If the stage did not hand its art over, the loop timed a different path, so the run is
    // reported as an error instead of a figure.
    if (!stage->gpu_drawn()) state.SkipWithError("the art was not handed over");
}
BENCHMARK(BM_StageTickHandedOver)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_StageFieldRebuild(benchmark::State& state) {
    RatioStage stage;
    stage.resize(1296, 268);
    bool flip = false;
    for (auto _ : state) {
        // The mode changes on each pass, so no pass asks for the field of the mode before it. The
        // first pass is "parkour", and the mode change itself is inside the timing.
        flip = !flip;
        stage.set_mode(flip ? "parkour" : "dropper", true);
        benchmark::DoNotOptimize(stage.field_pm(1296, 268));
    }
}
BENCHMARK(BM_StageFieldRebuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

// One frame as the stage's paint builds it (the night test aside: the benchmark installs no theme).
void paint_frame(benchmark::State& state, stage::StageCase kind, double ratio) {
    RatioStage stage;
    // Set before any pixmap is asked for, so they are requested at the ratio of the target.
    stage.ratio = ratio;
    stage.resize(1296, 268);
    stage.set_mode("parkour", true);
    QImage target(int(1296 * ratio), int(268 * ratio), QImage::Format_ARGB32_Premultiplied);
    // Lets the painter work in logical units: the same 1296 x 268 rectangle fills 1296 x 268
    // pixels at ratio 1 and 2592 x 536 at ratio 2, four times as many.
    target.setDevicePixelRatio(ratio);
    double t = 0.0;
    for (auto _ : state) {
        t += 1.0 / 60.0;
        stage::StageFrame f;
        f.kind = kind;
        f.tint = stage.tint();
        f.t = t;
        // The frame only points at the stage's stars and motes, so the stage has to outlive the
        // paint call.
        f.stars = &stage.stars();
        f.motes = &stage.motes();
        f.screen = stage.screen_rect();
        if (kind == stage::StageCase::B)
            f.field = stage.field_pm(1296, 268);
        else
            f.glow = stage.glow_pm();
        // Case D goes without the shot and gets the glow, while case B gets the field and the
        // shot.
        if (kind != stage::StageCase::D) f.shot = stage.shot_pm(f.screen);
        // The painter is made and ended within each pass, so its set-up and finish are part of the
        // frame time.
        QPainter p(&target);
        stage::GameStagePainter::paint(p, QRectF(0, 0, 1296, 268), f);
    }
}

void BM_StageCaseB(benchmark::State& state) { paint_frame(state, stage::StageCase::B, 1.0); }
void BM_StageCaseBRatio2(benchmark::State& state) { paint_frame(state, stage::StageCase::B, 2.0); }
void BM_StageCaseD(benchmark::State& state) { paint_frame(state, stage::StageCase::D, 1.0); }
BENCHMARK(BM_StageCaseB)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_StageCaseBRatio2)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_StageCaseD)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
