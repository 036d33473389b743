/*
 * Puts a Pill and StatTile objects through their states and checks text, style properties, toasts
 * and painted pixels. Time is passed in or faked: the band and the ambient ticks take their time
 * as an argument, and the count-up is moved by a ScopedFakeClock. Widgets whose visibility or
 * painting matters sit in a real window, and events are processed by hand before paints are
 * counted.
 */
#include "ostrel/qtui/kit/widgets/stat_tile.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/controls/toast.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/number_roll.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"

namespace ostrel::qtui::widgets {
namespace {

using testing::PaintCounter;

class StatTileTest : public testing::KitTest {
protected:
    void SetUp() override {
        testing::KitTest::SetUp();
        install_theme_once();
    }
};

TEST_F(StatTileTest, SavedPillRaisesTheToast) {
    struct Case {
        const char* name;
        QString text;
        QString tone;
        bool window_shown;
        bool owner_hid;
        bool empty_first;
        bool toast;
        bool shown_after;
    };
    // A toast needs the exact text "Saved", the tone "ok", a shown window and a pill that was not
    // hidden before the call. A pill that hid itself for an empty text comes back with the next
    // text but raises no toast, while one its owner hid stays hidden.
    const Case cases[] = {
        {"Saved ok on a visible pill", "Saved", "ok", true, false, false, true, true},
        {"muted tone", "Saved", "muted", true, false, false, false, true},
        {"lower case", "saved", "ok", true, false, false, false, true},
        {"hidden window", "Saved", "ok", false, false, false, false, true},
        {"owner hid it", "Saved", "ok", true, true, false, false, false},
        {"hidden for an empty text", "Saved", "ok", true, false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(400, 300);
        auto* pill = new Pill("Unsaved", "warn");
        auto* v = new QVBoxLayout(&window);
        v->addWidget(pill);
        if (c.window_shown) window.show();
        if (c.owner_hid) pill->hide();
        if (c.empty_first) pill->set("", "muted");
        // QPointer turns null when its toast is destroyed, so comparing the two never reads a dead
        // object.
        QPointer<aurakit::Toast> before = aurakit::Toast::_live();
        pill->set(c.text, c.tone);
        QPointer<aurakit::Toast> after = aurakit::Toast::_live();
        EXPECT_EQ(after != before && after, c.toast);
        if (c.toast) {
            EXPECT_EQ(after->parentWidget(), &window);
            EXPECT_EQ(after->text(), "Saved");
            pill->set("Saved", "ok");  // again at each such call
            EXPECT_NE(aurakit::Toast::_live(), after);
        }
        // isHidden() is used because isVisible() would also be false for a pill whose window was
        // never shown.
        EXPECT_EQ(!pill->isHidden(), c.shown_after);
        testing::drain_deferred_deletes();
    }
}

TEST_F(StatTileTest, NewTileLoadsWithAPlaceholder) {
    StatTile tile("Gifts today");
    EXPECT_EQ(tile.objectName(), "Tile");
    EXPECT_EQ(tile.title->text(), "Gifts today");
    EXPECT_EQ(tile.title->property("role").toString(), "statLabel");
    EXPECT_EQ(tile.value->text(), QString::fromUtf8("\u2013"));
    EXPECT_EQ(tile.value->styleSheet(), "color: transparent");
    EXPECT_EQ(tile.note->text(), "");
    EXPECT_EQ(tile.note->property("tone").toString(), "muted");
    EXPECT_TRUE(tile.loading());
    EXPECT_EQ(tile._shim_t(), 0.0);
    EXPECT_EQ(tile.lay->contentsMargins(), QMargins(20, 20, 20, 20));
    EXPECT_EQ(tile.lay->spacing(), 6);

    // The bar starts 6 below the label's top, is at most 140 wide, and is 14 less than the label's
    // height but at least 14: 48 gives 34, while 20 would give 6 and so becomes 14.
    EXPECT_EQ(StatTile::placeholder_rect(QRect(20, 40, 180, 48)), QRectF(20, 46, 140, 34));
    EXPECT_EQ(StatTile::placeholder_rect(QRect(20, 40, 100, 20)), QRectF(20, 46, 100, 14));
}

TEST_F(StatTileTest, BandFollowsTheClockFormula) {
    const QRectF r(20, 46, 140, 34);
    for (double t : {1000.0, 1000.5, 1001.2}) {
        const double x = StatTile::band_centre(r, t);
        // The centre runs from 60 left of the bar to 60 right of it, here from -40 to 220. At t =
        // 1000.0, 900 mod 1.6 is 0.8, half a cycle, so x = 20 + 130 - 60 = 90. The other two times
        // give about 163.1 and 5.5, which the range check below skips.
        EXPECT_DOUBLE_EQ(x, 20 + std::fmod(t * 0.9, 1.6) * 260 / 1.6 - 60);
        QImage img(200, 100, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        {
            QPainter p(&img);
            paint_placeholder(p, r, t);
        }
        if (x < 25 || x > 155) continue;  // the band's middle must lie on the bar to be seen
        // The middle of the brightest run of columns (8-bit steps make the peak flat).
        int best = -1;
        for (int px = 21; px < 159; ++px) best = std::max(best, testing::over_black(img, px, 63).red());
        double sum = 0;
        int n = 0;
        for (int px = 21; px < 159; ++px) {
            if (testing::over_black(img, px, 63).red() == best) {
                sum += px + 0.5;
                ++n;
            }
        }
        EXPECT_NEAR(sum / n, x, 1.5) << t;
    }
}

TEST_F(StatTileTest, RepaintsWhileLoadingAtMostTwentyTimesASecond) {
    motion::ScopedFakeClock clock;
    QWidget window;
    auto* tile = new StatTile("Tile");
    (new QVBoxLayout(&window))->addWidget(tile);
    window.resize(300, 200);
    window.show();
    QApplication::processEvents();
    // Installed after the window's first paint, so that the count holds just what the ticks cause.
    PaintCounter counter;
    tile->installEventFilter(&counter);
    double now = 1000.0;
    // Twenty repaints a second means 50 ms between them. Three ticks make 48 ms, which is too
    // soon, and the fourth makes 64 ms.
    for (int i = 0; i < 16; ++i) {
        tile->ambient_tick(now);
        now += 0.016;
        QApplication::processEvents();
    }
    // Repaints at 1000.0, 1000.064, 1000.128, 1000.192: every fourth tick.
    EXPECT_EQ(counter.paints, 4);
    EXPECT_NEAR(tile->_shim_t(), 1000.192, 1e-9);

    tile->set("1,234", "+12", "ok");
    EXPECT_EQ(tile->value->text(), "1,234") << "the first value shows at once";
    EXPECT_EQ(tile->value->styleSheet(), "");
    EXPECT_EQ(tile->note->property("tone").toString(), "ok");
    QApplication::processEvents();
    // Reset after the events ran, so that the repaint for the new value is not counted against the
    // clock.
    counter.paints = 0;
    for (int i = 0; i < 16; ++i) {
        tile->ambient_tick(now);
        now += 0.016;
        QApplication::processEvents();
    }
    EXPECT_EQ(counter.paints, 0) << "loaded: the clock's calls repaint nothing";

    {
        testing::ScopedEnv motion("VELMORA_REDUCE_MOTION", std::nullopt);
        tile->set("1,300", "+12", "ok");
        EXPECT_TRUE(tile->_roll().running()) << "a later whole number counts up";
        EXPECT_EQ(tile->value->text(), "1,234");
        // One fake second carries the roll past its end, and the tick by hand then writes the
        // final text.
        clock.advance(1.0);
        tile->_roll().tick();
        EXPECT_EQ(tile->value->text(), "1,300");
        tile->set("n/a", "", "muted");
        EXPECT_EQ(tile->value->text(), "n/a") << "no whole number: at once";
    }
    EXPECT_FALSE(tile->loading()) << "the placeholder never returns";
}

}  // namespace
}  // namespace ostrel::qtui::widgets
