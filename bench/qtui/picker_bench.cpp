// The option picker: an opening on a combo box of 60 options with descriptions and sections (the
// backdrop capture left out, then the capture alone over a 1600 x 900 window), one keystroke of
// search, and one repaint of a list of 43 rows.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "ostrel/qtui/kit/controls/aurakit.hpp"
#include "ostrel/qtui/kit/controls/option_list.hpp"
#include "ostrel/qtui/kit/controls/picker.hpp"
#include "ostrel/qtui/kit/controls/picker_paint.hpp"

namespace {

using namespace ostrel::qtui::aurakit;

struct Page {
    QWidget win;
    QComboBox* combo = new QComboBox(&win);
    explicit Page(int options) {
        win.resize(1600, 900);
        combo->setGeometry(40, 40, 300, 42);
        QPixmap icon(48, 48);
        icon.fill(QColor(200, 120, 80));
        for (int i = 0; i < options; ++i) {
            combo->addItem(QIcon(icon), QString("Action number %1").arg(i));
            combo->setItemData(i, QString("What action %1 does, in one line of text").arg(i),
                               Qt::ToolTipRole);
            combo->setItemData(i, QString("Section %1").arg(i / 6), SECTION_ROLE);
        }
        combo->setCurrentIndex(options / 2);
        win.show();
    }
};

void BM_OpenPickerWithoutCapture(benchmark::State& state) {
    Page page(60);
    AuraPicker::set_capture_enabled_for_tests(false);
    for (auto _ : state) {
        auto* picker = new AuraPicker(page.combo);
        picker->open();
        QApplication::processEvents();
        state.PauseTiming();
        delete picker;
        state.ResumeTiming();
    }
    AuraPicker::set_capture_enabled_for_tests(true);
}
BENCHMARK(BM_OpenPickerWithoutCapture)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
    Page page(60);
    AuraPicker picker(page.combo);
    bool flip = false;
    for (auto _ : state) {
        picker.rows()->build(flip ? "action 1" : "action 12");
        flip = !flip;
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);

void BM_BackdropCapture(benchmark::State& state) {
    Page page(60);
    AuraPicker picker(page.combo);
    picker.setGeometry(page.win.mapToGlobal(QPoint(40, 88)).x(), page.win.mapToGlobal(QPoint(40, 88)).y(),
                       340, 428);
    for (auto _ : state) picker._grab_backdrop();
}
BENCHMARK(BM_BackdropCapture)->Unit(benchmark::kMillisecond);

void BM_PaintList43(benchmark::State& state) {
    Page page(43);
    AuraPicker picker(page.combo);
    Rows* rows = picker.rows();
    QImage img(340, rows->minimumHeight(), QImage::Format_ARGB32_Premultiplied);
    RowsCache cache;  // as the list keeps it between paints (a glide step, a hover)
    for (auto _ : state) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        paint_rows(p,
                   RowsLook{340, &rows->items(), rows->hover(), rows->pill_y(), rows->pill_h(), 21, &cache});
    }
}
BENCHMARK(BM_PaintList43)->Unit(benchmark::kMicrosecond);

// The first paint after a build: the texts laid out afresh.
void BM_PaintList43Fresh(benchmark::State& state) {
    Page page(43);
    AuraPicker picker(page.combo);
    Rows* rows = picker.rows();
    QImage img(340, rows->minimumHeight(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        paint_rows(p, RowsLook{340, &rows->items(), rows->hover(), rows->pill_y(), rows->pill_h(), 21});
    }
}
BENCHMARK(BM_PaintList43Fresh)->Unit(benchmark::kMicrosecond);

}  // namespace
