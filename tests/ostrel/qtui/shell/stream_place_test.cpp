// Where a stream window opens the first time: beside the main window, never over its controls,
// unless it has a place of its own.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <optional>
#include <nlohmann/json.hpp>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/playrooms/playrooms_dashboard.hpp"
#include "ostrel/qtui/stream/stream_windows.hpp"
#include "ostrel/qtui/kit/controls/toast.hpp"
#include "shell_fixture.hpp"
#include "ostrel/qtui/shell/stream_window_factory.hpp"

using namespace ostrel::qtui;

namespace {

class StreamPlaceTest : public ostrel::testing::KitTest {};

TEST_F(StreamPlaceTest, BesideTheMainWindowWhereTheScreenHasRoom) {
    struct Case {
        const char* name;
        QRect main;
        QSize size;
        QPoint want;
    };
    const QRect area(0, 0, 1600, 1000);
    const Case cases[] = {
        {"room on the right", QRect(0, 40, 900, 700), QSize(600, 300), QPoint(916, 40)},
        {"room on the left only", QRect(700, 40, 900, 700), QSize(600, 300), QPoint(84, 40)},
        {"tall: moved up to fit", QRect(0, 180, 900, 700), QSize(600, 900), QPoint(916, 100)},
        {"no room: the top right corner", QRect(0, 0, 1306, 720), QSize(600, 900), QPoint(1000, 0)},
        {"wider than the screen", QRect(0, 0, 1306, 720), QSize(1800, 200), QPoint(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shell::beside(c.main, c.size, area), c.want);
    }
}

// Where the screen has no room beside the main window, a new stream window still covers no other
// stream window and, where there is such a spot, none of the main window's controls or title bar.
TEST_F(StreamPlaceTest, ClearOfTheOtherStreamWindowsAndOfTheControls) {
    const QRect area(0, 0, 1600, 1000);
    const QRect title_bar(0, 0, 1306, 30);
    const QRect theme_switch(1200, 40, 40, 24);
    struct Case {
        const char* name;
        shell::Keep keep;
        QSize size;
        std::optional<QPoint> want;  // none: any spot that keeps the rules
        int controls_hit;
    };
    const std::vector<Case> cases = {
        {"room on the right", {QRect(0, 40, 900, 700), {}, {}}, QSize(600, 300), QPoint(916, 40), 0},
        {"no room: below the title bar and the theme switch, not over them",
         {QRect(0, 0, 1306, 720), {title_bar, theme_switch}, {}}, QSize(600, 300), std::nullopt, 0},
        {"the right taken by another stream window: below it",
         {QRect(0, 40, 900, 700), {}, {QRect(916, 40, 600, 300)}}, QSize(600, 300), QPoint(1000, 344), 0},
        {"a tall window beside a taken right: over the main window, clear of its controls",
         {QRect(0, 40, 900, 700), {QRect(0, 40, 900, 30), QRect(20, 100, 200, 40)}, {QRect(916, 40, 600, 300)}},
         QSize(600, 900), std::nullopt, 0},
        {"the whole screen is the main window: between its controls",
         {QRect(0, 0, 1600, 1000), {QRect(0, 0, 1600, 30), QRect(1500, 40, 60, 24), QRect(40, 900, 120, 40)}, {}},
         QSize(600, 900), std::nullopt, 0},
        {"nowhere clear: the fewest controls",
         {QRect(0, 0, 1600, 1000), {QRect(0, 0, 1600, 30), QRect(0, 500, 1600, 30), QRect(1580, 40, 20, 24)}, {}},
         QSize(600, 900), QPoint(1000, 64), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell::Keep keep = c.keep;
        keep.enabled = keep.controls;
        const QPoint p = shell::place_stream_window(keep, c.size, area);
        const QRect r(p, c.size);
        if (c.want) {
            EXPECT_EQ(p, *c.want);
        }
        EXPECT_TRUE(area.contains(r)) << p.x() << "," << p.y();
        for (const QRect& w : c.keep.windows) EXPECT_FALSE(r.intersects(w)) << p.x() << "," << p.y();
        int hit = 0;
        for (const QRect& k : c.keep.controls) hit += r.intersects(k);
        EXPECT_EQ(hit, c.controls_hit) << p.x() << "," << p.y();
    }
}

// A main window standing where no spot keeps its key controls clear moves along the screen: far
// enough for the stream window to stand beside it where the screen is that wide, else as little as
// that takes; never off the screen.
TEST_F(StreamPlaceTest, TheMainWindowGivesWayWhereNoSpotKeepsItsKeysClear) {
    const QRect area(0, 0, 1920, 1080);
    const QSize size(600, 900);
    // Keys every 200 px across the main window from 100 px inside it: a 600 px window beside a
    // 1100 px one in the middle (410 px either side) covers one of them, and there is no gap.
    const auto keep_at = [](int x, int w) {
        shell::Keep k{QRect(x, 180, w, 720), {}, {}};
        for (int kx = x + 100; kx < x + w - 140; kx += 200) k.keys.emplace_back(kx, 400, 40, 40);
        k.keys.emplace_back(x + w - 140, 400, 40, 40);
        k.controls = k.enabled = k.keys;
        return k;
    };
    struct Case {
        const char* name;
        shell::Keep keep;
        std::optional<int> want;
    };
    const Case cases[] = {
        {"room beside it: no move", keep_at(0, 1100), 0},
        {"in the middle: to the left, beside it", keep_at(410, 1100), -206},
        {"right of the middle: to the right, beside it", keep_at(420, 1100), 196},
        {"too wide for beside: the shortest move that clears the keys", keep_at(260, 1400), -240},
        {"too wide for any move to clear them: nowhere", keep_at(230, 1460), std::nullopt},
        {"as wide as the screen: nowhere", keep_at(0, 1920), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dx = shell::make_room(c.keep, size, area);
        EXPECT_EQ(dx, c.want);
        if (!dx) continue;
        EXPECT_TRUE(area.contains(c.keep.main.translated(*dx, 0)));
    }
}

class Plain : public shell::StreamWindow {
public:
    explicit Plain(QWidget* owner) : StreamWindow(owner) { resize(200, 150); }
    void update_state(const ostrel::Json&) override {}
};

class PlainFactory : public shell::StreamWindowFactory {
public:
    bool placed = false;
    shell::StreamWindow* make(const std::string&, QWidget* owner, WindowServices&) override {
        auto* w = new Plain(owner);
        if (placed) {
            w->move(5, 7);
            w->has_place = true;
        }
        return w;
    }
};

TEST_F(StreamPlaceTest, ANewWindowOpensClearOfTheMainWindowAndAStoredPlaceIsKept) {
    ostrel::testing::FakeWindowServices services;
    QWidget main;
    main.setGeometry(0, 0, 300, 300);
    main.show();
    ASSERT_NE(main.screen(), nullptr);
    for (const bool placed : {false, true}) {
        SCOPED_TRACE(placed ? "a stored place" : "none");
        PlainFactory factory;
        factory.placed = placed;
        shell::Overlays overlays;
        auto* w = shell::open_stream_window(overlays, factory, shell::COUNTDOWN, &main, services, ostrel::Json::object());
        ASSERT_NE(w, nullptr);
        if (placed)
            EXPECT_EQ(w->pos(), QPoint(5, 7));
        else
            EXPECT_FALSE(w->frameGeometry().intersects(main.frameGeometry()))
                << w->x() << "," << w->y() << " screen " << main.screen()->availableGeometry().width();
        delete w;
    }
}

// Two stream windows open clear of the main window's controls and of each other; the control that
// opened one closes it again, and so does Escape.
TEST_F(StreamPlaceTest, StreamWindowsKeepClearOfEachOtherAndTheirControlCloses) {
    ostrel::testing::FakeWindowServices services;
    QWidget main;
    main.setGeometry(0, 0, 300, 300);
    auto* button = new QPushButton("Open", &main);
    button->setGeometry(250, 10, 40, 24);
    main.show();
    ASSERT_NE(main.screen(), nullptr);
    PlainFactory factory;
    shell::Overlays overlays;
    auto* first = shell::toggle_stream_window(overlays, factory, shell::COUNTDOWN, &main, services, {});
    auto* second = shell::toggle_stream_window(overlays, factory, shell::SAVEME, &main, services, {});
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->frameGeometry().intersects(second->frameGeometry()));
    for (auto* w : {first, second}) {
        EXPECT_FALSE(w->frameGeometry().intersects(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
        EXPECT_TRUE(main.screen()->availableGeometry().contains(w->frameGeometry()));
    }
    EXPECT_EQ(shell::toggle_stream_window(overlays, factory, shell::COUNTDOWN, &main, services, {}), nullptr);
    EXPECT_FALSE(first->isVisible()) << "its control closes it";
    EXPECT_EQ(shell::toggle_stream_window(overlays, factory, shell::COUNTDOWN, &main, services, {}), first);
    EXPECT_TRUE(first->isVisible()) << "and opens it again";
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_FALSE(second->isVisible()) << "Escape closes it";
    delete first;
    delete second;
}

// The streamer's view of the Playrooms Dashboard: its stream windows opened from their own buttons
// (the product's windows, 600 x 900 and 380 x 560) in every place of the main window on a full-HD
// screen. Where the screen has no room beside it, they cover as few of its enabled controls as they
// can, at either end of the page's scroll, and never the TikTok field, Connect, the run's buttons
// or the buttons that close the stream windows again; the main window says where each went.
class PlayroomsStreamPlaceTest : public ostrel::testing::ShellTest {};

// The parts of the main window's enabled controls that a streamer can see, in screen coordinates.
std::vector<std::pair<QString, QRect>> reachable_controls(QWidget* main) {
    std::vector<std::pair<QString, QRect>> out;
    for (QWidget* w : main->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w);
        if (!control || !w->isVisible() || !w->isEnabled()) continue;
        const QRect seen = w->visibleRegion().boundingRect();
        if (seen.isEmpty()) continue;
        QString name = w->accessibleName();
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && name.isEmpty()) name = b->text();
        if (name.isEmpty()) name = w->metaObject()->className();
        out.emplace_back(name, QRect(w->mapToGlobal(seen.topLeft()), seen.size()));
    }
    return out;
}

// The same at the top and at the foot of every page that scrolls: what the streamer scrolls to.
std::vector<std::pair<QString, QRect>> controls_at_both_ends(QWidget* main) {
    auto out = reachable_controls(main);
    for (QAbstractScrollArea* a : main->findChildren<QAbstractScrollArea*>()) {
        QScrollBar* bar = a->verticalScrollBar();
        if (!a->isVisible() || bar->maximum() <= bar->minimum()) continue;
        const int was = bar->value();
        bar->setValue(bar->value() == bar->maximum() ? bar->minimum() : bar->maximum());
        QApplication::processEvents();
        for (const auto& c : reachable_controls(main))
            if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
        bar->setValue(was);
        QApplication::processEvents();
    }
    return out;
}

TEST_F(PlayroomsStreamPlaceTest, TheStreamWindowsLeaveTheDashboardsControlsInReach) {
    area = QRect(0, 0, 1920, 1080);
    tune = [](ostrel::qtui::MainWindow::Options& o) { o.stream_windows = ostrel::qtui::stream::stream_windows(); };
    const QStringList never = {"QLineEdit", "Connect", "Launch game", "Pause gifts", "Notification window",
                               "SAVE ME window"};
    struct Case {
        const char* name;
        QRect frame;
        int covered;     // the most control centres the two windows may cover together, at both ends
        bool gives_way;  // the main window moves aside for the first one
    };
    const Case cases[] = {
        {"the minimum size at the top left", QRect(0, 0, 1100, 720), 0, false},
        {"the minimum size at the left edge", QRect(0, 180, 1100, 720), 2, false},
        {"the minimum size in the middle", QRect(410, 180, 1100, 720), 2, true},
        {"the minimum size at the right edge", QRect(820, 180, 1100, 720), 2, false},
        {"the minimum size at the top right", QRect(820, 0, 1100, 720), 0, false},
        {"1366x768 in the middle", QRect(277, 156, 1366, 768), 9, false},
        {"maximized", QRect(0, 0, 1920, 1080), 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto win = make("playrooms");
        win->setGeometry(c.frame);
        win->show();
        win->show_tab(0);
        QApplication::processEvents();
        auto* d = dynamic_cast<ostrel::qtui::playrooms::PlayroomsDashboard*>(win->dashboard);
        ASSERT_NE(d, nullptr);
        // What each opening said, and whether the main window moved for it, by the window it opened.
        std::vector<QString> said;
        std::vector<bool> moved;
        for (QPushButton* b : {d->notes_btn, d->save_win_btn}) {
            const auto* before = ostrel::qtui::aurakit::Toast::_live().data();
            const QRect was = win->frameGeometry();
            b->click();
            moved.push_back(win->frameGeometry() != was);
            const auto* t = ostrel::qtui::aurakit::Toast::_live().data();
            said.push_back(t && t != before ? t->text() : QString());
        }
        ASSERT_EQ(win->overlays.size(), 2u);
        const auto controls = controls_at_both_ends(win.get());
        int covered = 0;
        for (std::size_t i = 0; i < win->overlays.size(); ++i) {
            const auto& [kind, sw] = win->overlays[i];
            ASSERT_TRUE(sw && sw->isVisible()) << kind;
            const QRect r = sw->frameGeometry();
            EXPECT_TRUE(area->contains(r)) << kind;
            for (const auto& [name, seen] : controls) {
                // The key controls stay wholly in sight; of the others, the centres count.
                EXPECT_FALSE(never.contains(name) && r.intersects(seen))
                    << kind << " at " << r.x() << "," << r.y() << " covers part of " << name.toStdString();
                covered += r.contains(seen.center());
            }
            // Over the main window it is said where it went, and that the main window moved when it did;
            // beside it nothing is said unless the main window moved.
            const QString title = "\"" + sw->windowTitle() + "\"";
            const QString gave = "This window moved aside to make room for " + title;
            QString want;
            if (r.intersects(win->frameGeometry()))
                want = moved[i] ? gave + ": it opened at the " : title + " opened at the ";
            else if (moved[i])
                want = gave + " beside it.";
            EXPECT_TRUE(want.isEmpty() ? said[i].isEmpty() : said[i].startsWith(want))
                << kind << ": " << said[i].toStdString();
        }
        EXPECT_LE(covered, c.covered);
        EXPECT_EQ(moved[0], c.gives_way);
        EXPECT_FALSE(moved[1]);
        if (moved[0]) {
            EXPECT_TRUE(area->contains(win->frameGeometry())) << "it moved off the screen";
        }
        EXPECT_FALSE(win->overlays[0].second->frameGeometry().intersects(win->overlays[1].second->frameGeometry()));
    }
}

// The other modes that open a stream window from their Dashboard: Block Destruction's and Chunk
// Replacement's countdown window, Parkour's, Dropper's and Murkfall's SAVE ME window. Opened from its
// own button, it leaves the TikTok field, Connect, the run's buttons and its own button whole in
// sight, wherever the main window stands.
TEST_F(PlayroomsStreamPlaceTest, EveryModesStreamWindowLeavesItsKeysInSight) {
    area = QRect(0, 0, 1920, 1080);
    tune = [](ostrel::qtui::MainWindow::Options& o) { o.stream_windows = ostrel::qtui::stream::stream_windows(); };
    const QStringList keys = {"Connect", "Countdown window", "Pause countdown", "Pause interactions",
                              "Pause gifts", "Launch game", "SAVE ME window"};
    const std::pair<const char*, const char*> modes[] = {{"blocks", "Countdown window"},
                                                          {"replace", "Countdown window"},
                                                          {"parkour", "SAVE ME window"},
                                                          {"dropper", "SAVE ME window"},
                                                          {"horror", "SAVE ME window"}};
    const QRect frames[] = {QRect(0, 0, 1100, 720), QRect(410, 180, 1100, 720), QRect(820, 180, 1100, 720),
                            QRect(277, 156, 1366, 768), QRect(0, 0, 1920, 1080)};
    for (const auto& [mode, opener] : modes)
        for (const QRect& frame : frames) {
            SCOPED_TRACE(std::string(mode) + " at " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) +
                         " " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()));
            auto win = make(mode);
            win->setGeometry(frame);
            win->show();
            win->show_tab(0);
            QApplication::processEvents();
            QPushButton* open = nullptr;
            for (auto* b : win->dashboard->findChildren<QPushButton*>())
                if (b->text() == opener && b->isVisible()) open = b;
            ASSERT_NE(open, nullptr) << opener;
            open->click();
            ASSERT_EQ(win->overlays.size(), 1u);
            const QRect r = win->overlays[0].second->frameGeometry();
            EXPECT_TRUE(area->contains(r));
            for (const auto& [name, seen] : controls_at_both_ends(win.get())) {
                const bool key = keys.contains(name) ||
                                 (name == "QLineEdit" && !win->dashboard->findChildren<QLineEdit*>().isEmpty());
                if (key && name == "QLineEdit") {
                    // Only the TikTok field among the fields: the one with the name's placeholder.
                    bool tiktok = false;
                    for (auto* e : win->findChildren<QLineEdit*>())
                        if (e->placeholderText() == "your TikTok username" &&
                            QRect(e->mapToGlobal(QPoint(0, 0)), e->size()).intersects(seen))
                            tiktok = true;
                    if (!tiktok) continue;
                }
                EXPECT_FALSE(key && r.intersects(seen)) << "the stream window at " << r.x() << "," << r.y()
                                                        << " covers part of " << name.toStdString();
            }
        }
}

}  // namespace
