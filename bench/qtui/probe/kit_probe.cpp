// kit_probe: what the live kit costs while the window sits there (not a Google Benchmark: CPU time
// from getrusage over real seconds, the motion timers on, motion allowed).
//   kit_probe [seconds]
// An offscreen main window on the night root, night theme: a tall game stage, a countdown ring, a
// five-row vote race, a gift feed and six cards. Three runs: the window not active; active with
// nothing moving (ring paused, race and feed settled); active with the ring counting down and a
// gift line entering every second (and the second run once more with the stage hidden, since over
// the painted root the stage itself moves on every tick). Then the paint of the live widgets per frame, the
// stage apart.

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ostrel/qtui/kit/base/velmora_application.hpp"
#include "ostrel/qtui/kit/live/countdown_ring.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/live/gift_feed.hpp"
#include "ostrel/qtui/kit/live/vote_race.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/ambient.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/night_root.hpp"
#include "ostrel/qtui/kit/stage/game_stage.hpp"

namespace {

using namespace ostrel;
using namespace ostrel::qtui;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void measure(const char* what, double seconds) {
    QApplication::processEvents();
    const double c0 = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    // A loop of its own: QApplication::quit would close the windows.
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = cpu_seconds() - c0;
    const double real = double(wall.elapsed()) / 1000.0;
    std::printf("%s: %.3f s CPU over %.1f s: %.3f %% of one core; ambient interval %d ms\n", what, cpu, real,
                100.0 * cpu / real, Ambient::get().interval());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<RaceEntry> ranking() {
    return {{"tnt", "TNT", 14},
            {"water", "Water", 9},
            {"magma_block", "Magma Block", 5},
            {"oak_fence", "Oak Fence", 1},
            {"cobweb", "Cobweb", 0}};
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10.0;
    if (argc > 1) std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), seconds);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("VELMORA_REDUCE_MOTION");
    QTemporaryDir config;
    int qt_argc = 1;
    VelmoraApplication app(qt_argc, argv);
    QSettings settings(config.filePath("probe.ini"), QSettings::IniFormat);
    theme::install(app, &settings);
    theme::manager()->set("dark");

    QMainWindow win;
    auto* root = new NightRoot;
    win.setCentralWidget(root);
    auto* col = new QVBoxLayout(root);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);
    auto* stage = new GameStage;
    auto* title_row = new QHBoxLayout(stage);
    title_row->addWidget(new QLabel("Dashboard"));
    stage->set_mode("parkour", true);
    col->addWidget(stage);
    auto* live = new QHBoxLayout;
    auto* ring = new CountdownRing;
    ring->set_state(12.0, 30.0, true, "tnt");
    auto* race = new VoteRace;
    race->setMinimumWidth(500);
    race->set_ranking(ranking());
    auto* feed = new GiftFeed;
    feed->setMinimumWidth(500);
    std::vector<FeedItem> lines;
    for (int i = 0; i < 5; ++i)
        lines.push_back(feed_item({"viewer" + std::to_string(i), "Rose", "gift", 100.0 + i, "Waiting", 1}));
    feed->set_items(lines);
    live->addWidget(ring);
    live->addWidget(race);
    live->addWidget(feed);
    col->addLayout(live);
    auto* cards = new QGridLayout;
    for (int i = 0; i < 6; ++i) {
        auto* card = new QFrame;
        card->setObjectName("Card");
        card->setMinimumHeight(90);
        cards->addWidget(card, i / 3, i % 3);
    }
    col->addLayout(cards);
    win.resize(1400, 1000);
    win.show();
    QWidget other;
    other.resize(100, 100);
    other.show();
    QApplication::processEvents();
    // Settle the race and the feed.
    for (int i = 1; i <= 40; ++i) {
        const double now = motion::now() + i * 0.1;
        race->ambient_tick(now);
        feed->ambient_tick(now);
    }

    QApplication::setActiveWindow(&other);
    measure("not active", seconds);

    QApplication::setActiveWindow(&win);
    measure("active, nothing moving", seconds);
    // Over the painted root the stage moves on every tick (its pan): the rest of the kit alone.
    stage->hide();
    measure("active, nothing moving, the stage hidden", seconds);
    stage->show();

    double left = 30.0;
    int next = 0;
    QTimer snapshots;
    QObject::connect(&snapshots, &QTimer::timeout, [&] {
        left = left > 0.3 ? left - 0.3 : 30.0;
        ring->set_state(left, 30.0, false, "tnt");
    });
    snapshots.start(300);
    QTimer gifts;
    QObject::connect(&gifts, &QTimer::timeout, [&] {
        ++next;
        lines.insert(lines.begin(),
                     feed_item({"new" + std::to_string(next), "Lion", "gift", 200.0 + next, "Waiting", 1}));
        lines.resize(5);
        feed->set_items(lines);
    });
    gifts.start(1000);
    measure("active, ring counting and a line entering", seconds);
    snapshots.stop();
    gifts.stop();

    // The paint of the live widgets per frame (each rendered into its own picture), the stage apart.
    std::vector<double> all, stage_only;
    QImage s_img(stage->size(), QImage::Format_ARGB32_Premultiplied);
    QImage r_img(ring->size(), QImage::Format_ARGB32_Premultiplied);
    QImage v_img(race->size(), QImage::Format_ARGB32_Premultiplied);
    QImage f_img(feed->size(), QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 60; ++i) {
        ring->set_state(20.0 - i * 0.016, 30.0, false, "tnt");
        stage->ambient_tick(motion::now());
        QElapsedTimer t;
        t.start();
        stage->render(&s_img);
        const double st = double(t.nsecsElapsed()) / 1e6;
        ring->render(&r_img);
        race->render(&v_img);
        feed->render(&f_img);
        all.push_back(double(t.nsecsElapsed()) / 1e6);
        stage_only.push_back(st);
    }
    std::printf("paint of the live widgets per frame: median %.2f ms (the tall stage alone %.2f ms)\n",
                median(all), median(stage_only));
    return 0;
}
