// motion_probe: what the motion costs in real time, with the timers on (not a Google Benchmark:
// it measures CPU time over wall-clock seconds with getrusage).
//   motion_probe ambient-inactive|ambient-active [seconds]   offscreen, 100 ambient clients
//   motion_probe gl-frames                                   on a display: one OpenGL frame
//   motion_probe gl-background [seconds]                     on a display: backdrop behind another window

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ostrel/qtui/kit/base/velmora_application.hpp"
#include "ostrel/qtui/kit/motion/ambient.hpp"
#include "ostrel/qtui/kit/motion/aura_root.hpp"

namespace {

using namespace ostrel::qtui;

// Adds user and system time for the whole process, so work on other threads counts too. Only the
// difference between two calls means anything. For example, 1 s plus 700000 us user and 0 s plus
// 500000 us system give 2.2.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The tick does nothing but count, so a run with many of these measures the cost of delivering
// ticks, not of painting.
class Idle : public QWidget, public AmbientClient {
public:
    explicit Idle(QWidget* parent) : QWidget(parent) {}
    void ambient_tick(double) override { ++ticks; }
    long ticks = 0;
};

// Runs the event loop for `seconds` of real time; prints the CPU share of one core.
void measure(const char* what, double seconds) {
    // Events left over from showing the windows are handled before the first reading, so set-up is
    // not charged to the measured span.
    QApplication::processEvents();
    double c0 = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    // The delay is cut to whole milliseconds, so 2.5 s becomes 2500. A value of 0 ends the loop
    // almost at once.
    QTimer::singleShot(int(seconds * 1000), qApp, [] { QApplication::quit(); });
    QApplication::exec();
    double cpu = cpu_seconds() - c0;
    // The share is taken over the time that really passed, since the quit timer can fire late.
    // 0.05 s of CPU over 10.0 s prints 0.500 %, and several busy threads can push it above 100.
    double real = double(wall.elapsed()) / 1000.0;
    std::printf("%s: %.3f s CPU over %.1f s: %.3f %% of one core; ambient interval %d ms\n", what, cpu, real,
                100.0 * cpu / real, Ambient::get().interval());
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "ambient-inactive";
    double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const bool gl = mode.rfind("gl-", 0) == 0;
    // Qt picks its platform plugin while the application object is built, so this has to come
    // before it. The gl- modes keep the caller's platform because they need a real display.
    if (!gl) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("VELMORA_REDUCE_MOTION");
    // Qt is shown the program name only, so it does not try to read the mode and the seconds as
    // its own options.
    int qt_argc = 1;
    VelmoraApplication app(qt_argc, argv);

    if (mode == "ambient-inactive" || mode == "ambient-active") {
        QWidget win;
        win.resize(800, 600);
        // The window is the parent of each client and deletes it, so nothing here frees them.
        for (int i = 0; i < 100; ++i) Ambient::get().add(new Idle(&win));
        win.show();
        QWidget other;
        other.resize(100, 100);
        // The second window is shown only when it is to take the activation away from the one that
        // holds the clients.
        if (mode == "ambient-inactive") other.show();
        QApplication::processEvents();
        QApplication::setActiveWindow(mode == "ambient-active" ? &win : &other);
        measure(mode.c_str(), seconds);
        return 0;
    }
    if (mode == "gl-frames") {
        for (QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            AuraRoot root;
            root.resize(size);
            root.show();
            QApplication::processEvents();
            // One grab outside the samples, so that the cost of a first frame does not enter the
            // median.
            root.grabFramebuffer();
            std::vector<double> ms;
            for (int i = 0; i < 15; ++i) {
                // The animation time is set by hand, 33 ms further for each frame and without
                // waiting: the last sample, i = 14, stands at t0 + 0.462 s.
                root.state().now = root.state().t0 + i * 0.033;
                QElapsedTimer t;
                t.start();
                // The grab reads the pixels back, so each sample holds the copy as well as the
                // drawing.
                root.grabFramebuffer();
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            // With 15 sorted samples the median is the one at index 7.
            std::sort(ms.begin(), ms.end());
            std::printf("gl frame %dx%d: median %.1f ms (failed %d)\n", size.width(), size.height(),
                        ms[ms.size() / 2], int(root.failed()));
        }
        return 0;
    }
    if (mode == "gl-background") {
        AuraRoot root;
        root.resize(1280, 720);
        root.show();
        QWidget other;
        other.resize(200, 200);
        other.show();
        QApplication::processEvents();
        other.activateWindow();
        QApplication::setActiveWindow(&other);
        measure("gl-background", seconds);
        std::printf("repaints asked by the backdrop: %d\n", root.repaints());
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
