// The look's costs: building the night sheet once its pictures exist (every theme change), and
// applying palette and sheet to a window of 300 standard widgets.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ostrel/qtui/kit/base/velmora_application.hpp"
#include "ostrel/qtui/kit/look/fonts.hpp"
#include "ostrel/qtui/kit/look/stylesheet.hpp"

namespace {

using namespace ostrel::qtui;

// DoNotOptimize keeps the compiler from dropping a sheet that nothing reads.
void BM_NightStylesheet(benchmark::State& state) {
    theme::stylesheet(theme::DARK);  // pictures present from here on
    for (auto _ : state) benchmark::DoNotOptimize(theme::stylesheet(theme::DARK));
}
BENCHMARK(BM_NightStylesheet)->Unit(benchmark::kMicrosecond);

// Each of the 50 rounds adds six widgets (frame, label, button, line edit, combo box, check box),
// which gives 300 besides the window. The layout makes them children of the window, so the
// returned pointer frees them all.
std::unique_ptr<QWidget> window_of_300() {
    auto w = std::make_unique<QWidget>();
    auto* v = new QVBoxLayout(w.get());
    for (int i = 0; i < 50; ++i) {
        auto* card = new QFrame;
        // Names and properties vary so that different sheet rules can match: round 0 gives a Tile
        // and a hint, round 1 a Card, a setting and a primary button.
        card->setObjectName(i % 2 ? "Card" : "Tile");
        v->addWidget(card);
        auto* l = new QLabel("Setting");
        l->setProperty("role", i % 3 ? "setting" : "hint");
        v->addWidget(l);
        auto* b = new QPushButton("Save");
        if (i % 2) b->setProperty("kind", "primary");
        v->addWidget(b);
        v->addWidget(new QLineEdit("text"));
        auto* c = new QComboBox;
        c->addItems({"a", "b"});
        v->addWidget(c);
        v->addWidget(new QCheckBox("On"));
    }
    w->resize(1200, 900);
    w->show();
    // Handles the events of the first show here, outside the timed loop.
    QApplication::processEvents();
    return w;
}

void BM_ApplyTheme300Widgets(benchmark::State& state) {
    auto w = window_of_300();
    bool night = false;
    // Both sheets are built beforehand, so the loop times applying them and not building them.
    std::string sheets[2] = {theme::stylesheet(theme::LIGHT), theme::stylesheet(theme::DARK)};
    for (auto _ : state) {
        // Switching on each pass makes each one a real theme change; the first goes to night,
        // sheets[1].
        night = !night;
        const auto& t = night ? theme::DARK : theme::LIGHT;
        QApplication::setPalette(theme::palette(t));
        qApp->setStyleSheet(QString::fromStdString(sheets[night ? 1 : 0]));
        // Posted style, layout and paint events are handled inside the pass, so their cost counts.
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ApplyTheme300Widgets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before the application is constructed, since Qt picks its platform plugin then.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt sees only the program name, while the benchmark flags stay in argc for Initialize.
    // QApplication keeps a reference to its count, so this variable must outlive app.
    int qt_argc = 1;
    VelmoraApplication app(qt_argc, argv);
    look::register_font_folder(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "fonts");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
