// The stream windows, measured.
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_qtui_stream frames
//     the countdown's frame at 260 px (digital and font digits) and 800 px: median of 500 paints
//   ... bench_qtui_stream hidden S | visible S
//     the countdown window hidden (its 16 ms timer still firing) or shown for S real seconds: the
//     process's CPU time over those seconds as a share of one core (getrusage)
//   ... bench_qtui_stream notes
//     the ball notifications window (600 × 900, 64 px lines) full: one tick and one paint, median
//     of 500
//   ... bench_qtui_stream place
//     where a Notification window opens beside a main window in the middle of the screen: median
//     of 200 placements
//   ... bench_qtui_stream notes-idle S
//     the ball notifications window after its last line has left, for S seconds (no timer runs)
//   ... bench_qtui_stream baseline S | timer S
//     the same process without a window, to subtract; with a bare 16 ms timer

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/qtui/kit/look/fonts.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/shell/stream_window.hpp"
#include "ostrel/qtui/stream/ball_notes_window.hpp"
#include "ostrel/qtui/stream/countdown_painter.hpp"
#include "ostrel/qtui/stream/countdown_window.hpp"
#include "still_services.hpp"

using namespace ostrel;

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Json look(const Json& changes) {
    Json tm = blocks::DEFAULT_SETTINGS()["timer"];
    for (auto it = changes.begin(); it != changes.end(); ++it) tm[it.key()] = it.value();
    return tm;
}

double median_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void frames() {
    const Json b = {{"remaining", 4.3}, {"duration", 60}, {"phase", "voting"}, {"paused", false}};
    struct Row {
        const char* name;
        Json tm;
    } rows[] = {{"260 digital", look({{"digits", "digital"}})},
                {"260 font", look({{"digits", "font"}})},
                {"800 digital", look({{"digits", "digital"}, {"size", 800}})},
                {"800 font", look({{"digits", "font"}, {"size", 800}})}};
    for (const auto& r : rows) {
        const QSize size = qtui::stream::CountdownWindow::size_for(r.tm);
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        std::vector<double> ms;
        for (int i = 0; i < 500; ++i) {
            QElapsedTimer t;
            t.start();
            QPainter p(&img);
            qtui::stream::CountdownPainter().paint(p, QSizeF(size), r.tm, b, 4.3 - i * 0.001);
            p.end();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("frame %-12s median %.3f ms\n", r.name, median_ms(ms));
    }
}

// Where a 600 x 900 stream window opens beside a 1100 x 720 main window in the middle of a
// 1920 x 1080 screen (no spot there keeps its key controls clear): the main window's rows of
// controls (63, a row of 7 of them keys) as the placement reads them; median of 200 placements.
void place() {
    const QRect area(0, 0, 1920, 1080), main(410, 180, 1100, 720);
    qtui::shell::Keep keep{main, {}, {}};
    for (int y = main.top() + 60; y < main.bottom() - 40; y += 66)
        for (int x = main.left() + 30; x < main.right() - 120; x += 140) keep.controls.emplace_back(x, y, 110, 36);
    keep.enabled = keep.controls;
    // A field in every row; the fourth row's controls are keys, across the whole window.
    for (std::size_t i = 0; i < keep.controls.size(); i += 7) keep.fields.push_back(keep.controls[i]);
    for (std::size_t i = 21; i < 28; ++i) keep.keys.push_back(keep.controls[i]);
    const QSize size(600, 900);
    std::vector<double> ms;
    int moved = 0;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        qtui::shell::Keep k = keep;
        if (const auto dx = qtui::shell::make_room(k, size, area); dx && *dx) {
            ++moved;
            k = qtui::shell::shifted(k, *dx);
        }
        const QPoint at = qtui::shell::place_stream_window(k, size, area);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (at.x() < -100000) std::printf("?");
    }
    std::printf("place median %.3f ms (the main window moved in %d of 200)\n", median_ms(ms), moved);
}

void run_for(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qtui::look::register_font_folder(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "fonts");
    const std::string what = argc > 1 ? argv[1] : "frames";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    if (what == "frames") {
        frames();
        return 0;
    }
    if (what == "place") {
        place();
        return 0;
    }
    Json cfg = {{"mode", "blocks"}, {"blocks", {{"timer", {{"background", "green"}}}}}};
    testing::StillServices services(std::make_shared<const Json>(cfg));
    if (what == "notes" || what == "notes-idle") {
        testing::StillServices notes_services(
            std::make_shared<const Json>(Json{{"mode", "playrooms"}, {"playrooms", Json::object()}}));
        qtui::stream::BallNotesWindow w(notes_services);
        if (what == "notes") {
            // Time stands still but for 1 ms a frame, so the window stays full.
            qtui::motion::ScopedFakeClock clock;
            for (int i = 0; i < 20; ++i) w.push("+" + std::to_string(500 + i) + " BALLS", "#FF3B3B");
            w.timer.stop();
            w._tick();
            QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
            std::vector<double> ms, tick_ms;
            for (int i = 0; i < 500; ++i) {
                QElapsedTimer tt;
                tt.start();
                w._tick();
                tick_ms.push_back(double(tt.nsecsElapsed()) / 1e6);
                QElapsedTimer t;
                t.start();
                w._tick();
                w.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
                clock.advance(0.001);
            }
            std::printf("notes: %zu lines shown, tick + paint median %.3f ms (the tick alone %.3f ms)\n",
                        w.active.size(), median_ms(ms), median_ms(tick_ms));
            return 0;
        }
        w.show();
        w.push("+500 BALLS", "#FF3B3B");
        run_for(4.0);  // the line's whole life, then the timer stops
        const double before = cpu_seconds();
        run_for(seconds);
        const double used = cpu_seconds() - before;
        std::printf("notes idle %.0f s (timer %s): cpu %.3f s = %.3f %% of one core\n", seconds,
                    w.timer.isActive() ? "running" : "stopped", used, 100.0 * used / seconds);
        return 0;
    }
    if (what == "baseline" || what == "timer") {
        // The same process without a window (and, for "timer", with a bare 16 ms Qt timer that does
        // nothing): what the measures above subtract, and what any 16 ms timer costs by itself.
        QTimer bare;
        bare.setInterval(16);
        if (what == "timer") bare.start();
        const double before = cpu_seconds();
        run_for(seconds);
        const double used = cpu_seconds() - before;
        std::printf("%s %.0f s: cpu %.3f s = %.3f %% of one core\n", what.c_str(), seconds, used,
                    100.0 * used / seconds);
        return 0;
    }
    if (what == "hidden" || what == "visible") {
        qtui::stream::CountdownWindow w(services);
        w.update_state({{"remaining", 50.0},
                        {"duration", 60},
                        {"phase", "voting"},
                        {"paused", false},
                        {"t", qtui::motion::now()}});
        if (what == "visible") w.show();
        const double before = cpu_seconds();
        run_for(seconds);
        const double used = cpu_seconds() - before;
        std::printf("countdown %s %.0f s: cpu %.3f s = %.3f %% of one core\n", what.c_str(), seconds, used,
                    100.0 * used / seconds);
        return 0;
    }
    std::fprintf(stderr, "unknown measure %s\n", what.c_str());
    return 2;
}
