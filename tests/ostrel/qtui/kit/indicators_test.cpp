/*
 * Checks the small painted widgets Dot, Bar and Thumb by reading pixels and by counting paints.
 * Their pictures are rendered onto black, so whatever a widget leaves unpainted stays black.
 * Setting a value that is already there must not repaint, while a real change or a new theme must.
 * The theme manager is shared by the whole process: the fixture sets it to dark before and after a
 * test, and one test covers the time before it exists.
 */
#include "ostrel/qtui/kit/widgets/indicators.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <limits>
#include <memory>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"

namespace ostrel::qtui::widgets {
namespace {

using testing::PaintCounter;

// Shows `w` in a window, lets the first paint pass and starts counting.
struct Shown {
    QWidget window;
    PaintCounter counter;
    // The window becomes the parent of w and deletes it, so callers create w with new and do not
    // free it.
    explicit Shown(QWidget* w, QSize size) {
        w->setParent(&window);
        w->resize(size);
        window.resize(size + QSize(20, 20));
        window.show();
        QApplication::processEvents();
        // The filter goes in after the first paint has been handled, so showing the window is not
        // counted.
        w->installEventFilter(&counter);
    }
    int paints_after_events() {
        // update() just asks for a later paint, and several requests are merged into one; the
        // count is right only after the events have run.
        QApplication::processEvents();
        return counter.paints;
    }
};

QImage render(QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    // DrawChildren without DrawWindowBackground keeps Qt from filling the background, so the black
    // shows through at rounded corners.
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Before the theme manager exists (the first test in the process order does not matter: every
// test is its own process under ctest).
TEST(IndicatorsWithoutTheme, PaintWithTheDarkTableAndConnectNothing) {
    // With a manager present the fallback to the dark table could not be seen, so the test is
    // skipped, not failed.
    if (theme::manager()) GTEST_SKIP() << "a theme manager exists in this process";
    Dot dot(10, "muted");
    Bar bar(10);
    bar.resize(100, 10);
    Thumb thumb(56, 40, 8, 1234);
    EXPECT_TRUE(testing::pixel_near(render(&dot), {5, 5}, QColor(theme::DARK.at("muted").data())));
    EXPECT_TRUE(testing::pixel_near(render(&bar), {50, 5}, QColor(theme::DARK.at("track").data())));
    EXPECT_TRUE(testing::pixel_near(render(&thumb), {28, 5}, QColor(theme::DARK.at("selected").data())));
}

class IndicatorsTest : public testing::KitTest {
protected:
    void SetUp() override {
        testing::KitTest::SetUp();
        install_theme_once();
        theme::manager()->set("dark");
    }
    void TearDown() override {
        // The manager outlives the test, so a theme set by one test must not reach the next.
        theme::manager()->set("dark");
        testing::KitTest::TearDown();
    }
};

TEST_F(IndicatorsTest, DotRepaintsOnRealChangesAndFollowsTokensNotFixedColours) {
    auto* token = new Dot(10, "muted");
    Shown shown(token, {10, 10});
    token->set("muted");
    EXPECT_EQ(shown.paints_after_events(), 0);
    token->set("#34D399");
    EXPECT_EQ(shown.paints_after_events(), 1);
    EXPECT_TRUE(testing::pixel_near(render(token), {5, 5}, QColor("#34D399")));

    Dot muted(10, "muted");
    Dot fixed(10, "#34D399");
    // Rendered before the theme changes, so that the same dot can be compared under both tables.
    QImage night = render(&muted);
    shown.counter.paints = 0;
    theme::manager()->set("light");
    // The shown dot has a fixed colour by now and is repainted all the same. The number of paints
    // is left open; its colour simply stays as it was.
    EXPECT_GT(shown.paints_after_events(), 0) << "a theme change repaints";
    EXPECT_TRUE(testing::pixel_near(night, {5, 5}, QColor(theme::DARK.at("muted").data())));
    EXPECT_TRUE(testing::pixel_near(render(&muted), {5, 5}, QColor(theme::LIGHT.at("muted").data())));
    EXPECT_TRUE(testing::pixel_near(render(&fixed), {5, 5}, QColor("#34D399")));
}

TEST_F(IndicatorsTest, BarFillsByValueWithACircleAtLeast) {
    const QColor track(theme::DARK.at("track").data());
    const QColor fill("#6D5BFF");
    struct Case {
        double value;
        int filled_to;  // the fill covers x < filled_to at the bar's middle row
    };
    // Values are limited to 0 to 1, so 1.7 fills 100 px and -3 none. A value of 0.01 would be 1 px
    // wide but is drawn as a full circle of the bar's height, 10 px; 0.5 gives 50 px.
    for (const Case& c : {Case{1.7, 100}, Case{-3, 0}, Case{0.01, 10}, Case{0.5, 50}}) {
        SCOPED_TRACE(c.value);
        Bar bar(10);
        bar.resize(100, 10);
        bar.set(c.value);
        EXPECT_GE(bar.value(), 0.0);
        EXPECT_LE(bar.value(), 1.0);
        QImage img = render(&bar);
        if (c.filled_to > 0) {
            // The sample lies 5 px inside the end of the fill, in the middle of its round cap: x =
            // 95, 5 and 45.
            EXPECT_TRUE(testing::pixel_near(img, {c.filled_to - 5, 5}, fill));
        }
        if (c.filled_to < 100) {
            // The track is sampled at x = 50 or further right, clear of the bar's own round left
            // end.
            EXPECT_TRUE(testing::pixel_near(img, {std::max(c.filled_to + 5, 50), 5}, track));
        }
    }
    auto* bar = new Bar(10);
    Shown shown(bar, {100, 10});
    bar->set(0.5);
    EXPECT_EQ(shown.paints_after_events(), 1);
    bar->set(0.5);
    bar->set(0.5, "");
    EXPECT_EQ(shown.paints_after_events(), 1);
    EXPECT_EQ(bar->color(), "#6D5BFF");
    // A new colour with the old value is a real change too and costs one paint.
    bar->set(0.5, "#34D399");
    EXPECT_EQ(shown.paints_after_events(), 2);
    EXPECT_TRUE(testing::pixel_near(render(bar), {25, 5}, QColor("#34D399")));
}

TEST_F(IndicatorsTest, ThumbSizesAndCorners) {
    Thumb big(150);
    EXPECT_EQ(big.minimumHeight(), 150);
    EXPECT_EQ(big.maximumHeight(), 150);
    EXPECT_EQ(big.minimumWidth(), 120);
    Thumb small(56, 40, 8);
    EXPECT_EQ(small.size(), QSize(56, 40));
    EXPECT_EQ(small.minimumSize(), QSize(56, 40));
    QImage img = render(&small);
    // With radius 8 the pixel at 0, 0 lies outside the corner's arc and the one at 4, 4 inside it.
    EXPECT_TRUE(testing::pixel_near(img, {0, 0}, Qt::black)) << "rounded corner";
    EXPECT_TRUE(testing::pixel_near(img, {4, 4}, QColor(theme::DARK.at("selected").data()), 8));
    big.resize(200, 150);
    QImage b = render(&big);
    EXPECT_TRUE(testing::pixel_near(b, {1, 1}, Qt::black));
    // At radius 12 this pixel is inside the arc; a radius above about 18 would leave it black.
    EXPECT_FALSE(testing::pixel_near(b, {5, 5}, Qt::black)) << "radius 12, not more";
}

TEST_F(IndicatorsTest, ThumbPatternOfASeed) {
    auto cols = Thumb::columns(1234);
    // The tables agree with taking three bits further per column for the height and two for the
    // alpha: bits = (1234 >> 3i) & 3 and alpha = 70 + 25 * ((1234 >> 2i) & 3). For column 3 that
    // is 1234 >> 9 = 2, so 2, and 1234 >> 6 = 19 with low bits 3, so 70 + 75 = 145.
    const int bits[14] = {2, 2, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int alphas[14] = {120, 70, 95, 145, 70, 95, 70, 70, 70, 70, 70, 70, 70, 70};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(cols[size_t(i)].height_bits, bits[i]) << i;
        EXPECT_EQ(cols[size_t(i)].alpha, alphas[i]) << i;
    }
    auto same = [](std::int64_t a, std::int64_t b) {
        auto x = Thumb::columns(a);
        auto y = Thumb::columns(b);
        for (size_t i = 0; i < x.size(); ++i) {
            if (x[i].height_bits != y[i].height_bits || x[i].alpha != y[i].alpha) return false;
        }
        return true;
    };
    // Seed 0 draws the same pattern as 7, and the sign of a seed does not matter.
    EXPECT_TRUE(same(0, 7));
    EXPECT_TRUE(same(-1234, 1234));
    EXPECT_FALSE(same(1234, 1235));
    // The smallest value has no positive counterpart in 64 signed bits, so its size has to be
    // taken as unsigned.
    auto huge = Thumb::columns(std::numeric_limits<std::int64_t>::min());  // 2^63 as unsigned
    EXPECT_EQ(huge[0].height_bits, 0);
    EXPECT_EQ(huge[13].alpha, 70);

    // The painted columns: 140 x 100, 10 px each; column i's colour at its bottom row.
    Thumb thumb(140, 100, 0, 1234);
    QImage img = render(&thumb);
    const QColor sel(theme::DARK.at("selected").data());
    const QColor acc(theme::DARK.at("accent").data());
    for (int i = 0; i < 6; ++i) {
        double a = alphas[i] / 255.0;
        // The accent is laid over the "selected" ground with the column's alpha; adding 0.5 before
        // the cut to int rounds to the nearest value.
        QColor expect(int(acc.red() * a + sel.red() * (1 - a) + 0.5),
                      int(acc.green() * a + sel.green() * (1 - a) + 0.5),
                      int(acc.blue() * a + sel.blue() * (1 - a) + 0.5));
        EXPECT_TRUE(testing::pixel_near(img, {i * 10 + 5, 98}, expect)) << i;
    }
    // Column 2 (bits 3) is 35.7 px high, column 4 (bits 0) 25 px.
    EXPECT_FALSE(testing::pixel_near(img, {25, 100 - 33}, sel));
    // Column 2 starts at y = 64.3, so the sample at 67 hits it; column 4 starts at y = 75, so the
    // one at 72 still shows the ground.
    EXPECT_TRUE(testing::pixel_near(img, {45, 100 - 28}, sel));
    Thumb any(56, 40, 8, std::numeric_limits<std::int64_t>::min());
    // Nothing is compared here: the extreme seed just has to get through painting.
    render(&any);
    auto* counted = new Thumb(56, 40, 8, 5);
    Shown shown(counted, {56, 40});
    counted->set_seed(5);
    EXPECT_EQ(shown.paints_after_events(), 0);
    counted->set_seed(6);
    EXPECT_EQ(shown.paints_after_events(), 1);
}

}  // namespace
}  // namespace ostrel::qtui::widgets
