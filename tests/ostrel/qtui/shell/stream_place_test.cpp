// Where a stream window opens the first time: beside the main window, never over its controls,
// unless it has a place of its own.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <optional>
#include <nlohmann/json.hpp>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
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
        const QPoint p = shell::place_stream_window(c.keep, c.size, area);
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

}  // namespace
