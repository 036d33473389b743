// Motion and backdrop costs: one ambient tick over 200 live clients, the night sky's painting and
// a cached repaint, the GUI thread's share of one OpenGL backdrop frame (the step and the
// uniforms), and the page entrance's frame and snapshot.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ostrel/qtui/kit/motion/ambient.hpp"
#include "ostrel/qtui/kit/motion/aura_state.hpp"
#include "ostrel/qtui/kit/motion/aura_uniforms.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/curtain.hpp"
#include "ostrel/qtui/kit/motion/night_root.hpp"
#include "ostrel/qtui/kit/motion/night_sky.hpp"
#include "ostrel/qtui/kit/motion/page_head.hpp"

namespace {

using namespace ostrel::qtui;

// The tick does nothing, so what is measured is the work of Ambient itself: going through its
// clients and calling them.
class Idle : public QWidget, public AmbientClient {
public:
    explicit Idle(QWidget* parent) : QWidget(parent) {}
    void ambient_tick(double) override {}
};

void BM_AmbientTick200LiveClients(benchmark::State& state) {
    unsetenv("VELMORA_REDUCE_MOTION");
    // With the timers off and a fake clock, ticks come only from the explicit calls below.
    motion::set_timers_enabled(false);
    motion::ScopedFakeClock clock;
    Ambient amb;
    // Declared after amb, so the window and its child clients are destroyed while amb still
    // exists.
    QWidget win;
    win.resize(400, 300);
    std::vector<Idle*> clients;
    for (int i = 0; i < 200; ++i) clients.push_back(new Idle(&win));
    win.show();
    QApplication::setActiveWindow(&win);
    QApplication::processEvents();
    for (auto* c : clients) amb.add(c);
    amb.tick();
    // The interval shows whether the first tick found live clients. Without this check, a window
    // that failed to become active would give a fast but meaningless result; after SkipWithError
    // the loop body does not run.
    if (amb.interval() != Ambient::FAST) state.SkipWithError("clients are not live");
    for (auto _ : state) {
        // Moves time on by 16 ms, about one frame at 60 per second, so that no two ticks see the
        // same moment.
        clock.advance(0.016);
        amb.tick();
    }
    // The switch outlives this function, so it is set back for the benchmarks that run later.
    motion::set_timers_enabled(true);
}
BENCHMARK(BM_AmbientTick200LiveClients)->Unit(benchmark::kMicrosecond);

void BM_PaintSky(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    // Benchmark arguments are integers, so the pixel ratio is passed in tenths: 15 becomes 1.5.
    const double dpr = double(state.range(2)) / 10.0;
    for (auto _ : state) benchmark::DoNotOptimize(motion::paint_sky(w, h, dpr));
}
BENCHMARK(BM_PaintSky)->Args({1920, 1080, 10})->Args({2560, 1440, 15})->Unit(benchmark::kMillisecond);

void BM_NightRootCachedRepaint400x300(benchmark::State& state) {
    NightRoot root;
    root.resize(1600, 900);
    QImage img(400, 300, QImage::Format_RGB32);
    // Makes the sky before timing starts, so the loop measures repaints from the cache.
    root.sky();
    for (auto _ : state) {
        // The region's top left corner lands at the image's origin, so the 400 x 300 part taken
        // from (300, 200) fills the image exactly.
        root.render(&img, QPoint(), QRegion(300, 200, 400, 300));
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_NightRootCachedRepaint400x300)->Unit(benchmark::kMicrosecond);

// What one accepted frame of the OpenGL backdrop costs the GUI thread besides the OpenGL calls.
void BM_AuraStepAndUniforms(benchmark::State& state) {
    // The made-up time 1000.0 is shared by the constructor, set_art and t, so the steps below
    // carry on from the same moment.
    AuraState s(backdrop::CROWN_HOME, 1000.0, true, false);
    s.set_light(std::string("parkour"));
    s.set_art(QImage(64, 36, QImage::Format_RGB32), QRectF(600, 100, 480, 270), QRectF(0, 0, 1920, 1080),
              1000.0);
    AuraTickInput in;
    in.size = QSize(1920, 1080);
    in.cursor = QPointF(900, 500);
    double t = 1000.0;
    for (auto _ : state) {
        t += 0.034;
        in.now = t;
        // Kept equal to now, so the art never grows stale however many passes run.
        s.art_seen = t;
        benchmark::DoNotOptimize(s.ambient_tick(in));
        benchmark::DoNotOptimize(aura::aura_uniforms(s, in.size, 1.0, true));
    }
}
BENCHMARK(BM_AuraStepAndUniforms)->Unit(benchmark::kMicrosecond);

// A page with a title but no kicker or sub line, which it reports as null, and twelve cards for
// the curtain to pick its pieces from.
class Page : public QWidget, public PageHead {
public:
    explicit Page(QWidget* parent) : QWidget(parent) {
        h1_ = new QLabel("A page title", this);
        h1_->setGeometry(24, 20, 400, 40);
        for (int i = 0; i < 12; ++i) {
            auto* card = new QFrame(this);
            card->setObjectName("Card");
            // Four columns by three rows: card 5 is at (414, 350), and the last one ends at y 850,
            // inside the 900 px page.
            card->setGeometry(24 + (i % 4) * 390, 90 + (i / 4) * 260, 370, 240);
            card->setStyleSheet("background: #302850;");
        }
    }
    QLabel* kicker() const override { return nullptr; }
    QLabel* h1() const override { return h1_; }
    QLabel* sub() const override { return nullptr; }

private:
    QLabel* h1_;
};

// The root owns area, page and curtain through Qt's parent links, so the raw pointers must not be
// deleted. Timers stay off for the scene's lifetime and come back on in the destructor.
struct CurtainScene {
    CurtainScene() {
        unsetenv("VELMORA_REDUCE_MOTION");
        motion::set_timers_enabled(false);
        root.resize(1600, 960);
        area = new QWidget(&root);
        area->setGeometry(0, 60, 1600, 900);
        page = new Page(area);
        page->setGeometry(area->rect());
        curtain = new Curtain(&root);
        root.show();
        // Lets the show events run first, so that play finds a page already on screen.
        QApplication::processEvents();
    }
    ~CurtainScene() { motion::set_timers_enabled(true); }
    NightRoot root;
    QWidget* area;
    Page* page;
    Curtain* curtain;
};

void BM_CurtainFrameElevenPieces(benchmark::State& state) {
    // Declared before the scene, so the scene is built, played and destroyed under fake time.
    motion::ScopedFakeClock clock;
    CurtainScene scene;
    scene.curtain->play(&scene.root, scene.page, scene.area);
    // The piece count is the curtain's own choice, so a change there stops the run instead of
    // quietly changing what is measured.
    if (scene.curtain->items().size() != 11) state.SkipWithError("not eleven pieces");
    // Stops 0.3 s into the entrance; the clock then stands still, so each pass paints the same
    // moment.
    clock.advance(0.3);
    QImage img(1600, 900, QImage::Format_RGB32);
    for (auto _ : state) {
        scene.curtain->render(&img);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_CurtainFrameElevenPieces)->Unit(benchmark::kMillisecond);

// The clock never advances here, so from the second pass on the time also covers whatever play
// does with the entrance before it.
void BM_CurtainPlaySnapshot(benchmark::State& state) {
    motion::ScopedFakeClock clock;
    CurtainScene scene;
    for (auto _ : state) scene.curtain->play(&scene.root, scene.page, scene.area);
}
BENCHMARK(BM_CurtainPlaySnapshot)->Unit(benchmark::kMillisecond);

}  // namespace
