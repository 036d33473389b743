// Where a stream window opens the first time: beside the main window, never over its controls,
// unless it has a place of its own.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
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

}  // namespace
