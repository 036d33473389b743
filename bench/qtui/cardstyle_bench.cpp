// The night glass: one card painted over the cached snapshot, and a whole window repainted after
// invalidate (one grab, one blur, twelve cards).

#include <benchmark/benchmark.h>

#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "ostrel/qtui/kit/look/cardstyle.hpp"

namespace {

using namespace ostrel::qtui;

// Supplies the picture behind the cards and counts how often it is asked for. Both benchmarks use
// that count to tell a cached snapshot from a new one.
class Root : public QWidget, public BackdropSource {
public:
    QImage grab_backdrop() override {
        QImage img(size(), QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(90, 60, 200));
        g.setColorAt(1, QColor(230, 90, 160));
        p.fillRect(img.rect(), g);
        ++grabs;
        return img;
    }
    int grabs = 0;
};

class Window : public QWidget, public RootHolder {
public:
    Window() {
        resize(1600, 900);
        // The window owns the root through the parent link, and the root in turn owns the cards,
        // so nothing is deleted by hand.
        root_ = new Root;
        root_->setParent(this);
        // The window itself has no layout, so the root is sized once here, after the resize above,
        // and does not follow a later one.
        root_->setGeometry(rect());
        auto* grid = new QGridLayout(root_);
        // Four cards to a row and three rows: card 7 goes to row 1, column 3.
        for (int i = 0; i < 12; ++i) grid->addWidget(new Card, i / 4, i % 4);
    }
    QWidget* root() const override { return root_; }
    Root* root_;

    class Card : public QFrame {
    protected:
        void paintEvent(QPaintEvent*) override { cardstyle::paint(this); }
    };
};

void BM_CardFromCachedSnapshot(benchmark::State& state) {
    Window win;
    auto* card = new Window::Card;
    // This card is placed by hand outside the grid, so its size stays 400 by 300 and fills the
    // target image exactly.
    card->setParent(win.root());
    card->setGeometry(100, 100, 400, 300);
    QImage target(400, 300, QImage::Format_ARGB32_Premultiplied);
    card->render(&target);  // takes the snapshot
    for (auto _ : state) {
        // The target is cleared on each pass because the card is blended onto it; otherwise the
        // passes would add up in the picture.
        target.fill(Qt::transparent);
        card->render(&target);
    }
    // One grab from the warm-up render is expected. More would mean the loop measured taking the
    // snapshot as well, so the result is reported as an error.
    if (win.root_->grabs != 1) state.SkipWithError("the snapshot was taken again");
}
BENCHMARK(BM_CardFromCachedSnapshot)->Unit(benchmark::kMillisecond);

void BM_InvalidateAndRepaintWindow(benchmark::State& state) {
    Window win;
    win.show();
    QImage target(1600, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        cardstyle::invalidate(&win);
        win.render(&target);
    }
    // About 1 means the twelve cards shared one grab per repaint, while 12 would mean that each
    // card took its own.
    state.counters["grabs_per_repaint"] = double(win.root_->grabs) / double(state.iterations());
}
BENCHMARK(BM_InvalidateAndRepaintWindow)->Unit(benchmark::kMillisecond);

}  // namespace
