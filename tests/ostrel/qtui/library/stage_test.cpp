#include "ostrel/qtui/library/stage.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QVariantAnimation>
#include <string>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/stage/covers.hpp"

namespace ostrel::qtui::library {
namespace {

using ostrel::testing::KitTest;
using ostrel::testing::pixel_near;
using ostrel::testing::rendered;
using ostrel::testing::ScopedEnv;

class StageTest : public KitTest {
protected:
    ScopedEnv motion_{"VELMORA_REDUCE_MOTION", "0"};
};

bool near(double a, double b) { return std::abs(a - b) < 0.01; }

TEST_F(StageTest, GeometryOfTheWorkedExample) {
    EXPECT_EQ(soft_copy_size(QSize(1000, 420)), QSize(1000, 571));
    const QRectF soft = soft_copy_rect(QSizeF(1000, 420), QSizeF(1000, 571));
    EXPECT_EQ(soft.topLeft(), QPointF(0, -75.5));
    // The real soft copy has that size.
    EXPECT_EQ(_blurred(_cover("survival"), QSize(1000, 420)).size(), QSize(1000, 571));

    const LayerGeometry g = layer_geometry(QSizeF(1000, 420), 0);
    EXPECT_DOUBLE_EQ(g.cover.width(), 440);
    EXPECT_DOUBLE_EQ(g.cover.height(), 247.5);
    EXPECT_EQ(g.centre, QPointF(730, 210));
    EXPECT_EQ(g.box, QRectF(-220, -123.75, 440, 247.5));
    // The largest shadow: 30 px beyond the sides, 12 px above the top, 48 px below the bottom.
    const QRectF& last = g.shadow[9];
    EXPECT_DOUBLE_EQ(g.box.left() - last.left(), 30);
    EXPECT_DOUBLE_EQ(last.right() - g.box.right(), 30);
    EXPECT_DOUBLE_EQ(g.box.top() - last.top(), 12);
    EXPECT_DOUBLE_EQ(last.bottom() - g.box.bottom(), 48);
    EXPECT_DOUBLE_EQ(LayerGeometry::shadow_radius(0), 21);
    EXPECT_DOUBLE_EQ(LayerGeometry::shadow_radius(9), 48);
    EXPECT_EQ(layer_geometry(QSizeF(1000, 420), -24).centre, QPointF(706, 210));
}

TEST_F(StageTest, CoverStopsGrowingBeyondTheHeightLimit) {
    const LayerGeometry at = layer_geometry(QSizeF(1255.75, 420), 0);
    EXPECT_NEAR(at.cover.width(), 0.44 * 1255.75, 1e-9);  // still 44 % of the width
    for (double w : {1256.0, 1400.0, 2400.0}) {
        SCOPED_TRACE(w);
        const LayerGeometry g = layer_geometry(QSizeF(w, 420), 0);
        EXPECT_TRUE(near(g.cover.width(), 552.53));
        EXPECT_TRUE(near(g.cover.height(), 310.8));
        EXPECT_DOUBLE_EQ(g.centre.x(), 0.73 * w);
    }
}

TEST_F(StageTest, ShowGameRules) {
    Stage s;
    s.resize(1000, 420);
    // Before any game: nothing at all is painted, no ground and no border.
    const QImage empty = rendered(s);
    EXPECT_EQ(qAlpha(empty.pixel(500, 210)), 0);
    EXPECT_EQ(qAlpha(empty.pixel(500, 0)), 0);

    s.show();
    s.show_game("survival", true);  // the first never fades
    EXPECT_DOUBLE_EQ(s.k(), 1.0);
    EXPECT_EQ(s.anim().state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(s.mode(), "survival");
    EXPECT_FALSE(s.prev());

    struct Row {
        const char* what;
        bool animate, visible, motion;
    };
    const Row at_once[] = {
        {"not asked", false, true, true}, {"hidden", true, false, true}, {"motion off", true, true, false}};
    for (const Row& r : at_once) {
        SCOPED_TRACE(r.what);
        Stage t;
        t.resize(1000, 420);
        t.show();
        t.show_game("survival");
        t.setVisible(r.visible);
        ScopedEnv m("VELMORA_REDUCE_MOTION", r.motion ? "0" : "1");
        t.show_game("dropper", r.animate);
        EXPECT_DOUBLE_EQ(t.k(), 1.0);
        EXPECT_EQ(t.anim().state(), QAbstractAnimation::Stopped);
        EXPECT_EQ(t.prev(), "survival");
        EXPECT_EQ(t.mode(), "dropper");
    }

    s.show_game("dropper");  // visible, asked, motion on: the cross-fade
    s.anim().pause();
    EXPECT_EQ(s.anim().duration(), 460);
    EXPECT_EQ(s.anim().easingCurve().type(), QEasingCurve::OutQuint);
    EXPECT_DOUBLE_EQ(s.k(), 0.0);
    s.anim().setCurrentTime(200);
    const double k = s.k();
    EXPECT_GT(k, 0.0);
    EXPECT_LT(k, 1.0);
    s.show_game("dropper");  // the mode shown: the running fade is left alone
    EXPECT_EQ(s.anim().currentTime(), 200);
    EXPECT_DOUBLE_EQ(s.k(), k);

    s.show_game("blocks");  // during a fade: restarts with the interrupted game as the old one
    s.anim().pause();
    EXPECT_EQ(s.prev(), "dropper");
    EXPECT_DOUBLE_EQ(s.k(), 0.0);

    s.show_game("parkour", false);  // without animation: k at 1 now, the animation runs on
    EXPECT_DOUBLE_EQ(s.k(), 1.0);
    EXPECT_EQ(s.anim().state(), QAbstractAnimation::Paused);
    EXPECT_EQ(s.prev(), "blocks");
}

TEST_F(StageTest, CrossFadeStartsAsTheOldGameAndEndsAsTheNew) {
    Stage old_rest, new_rest, s;
    for (Stage* st : {&old_rest, &new_rest, &s}) {
        st->resize(900, 420);
        st->show();
    }
    old_rest.show_game("survival");
    new_rest.show_game("horror");
    s.show_game("survival");
    s.show_game("horror");
    s.anim().pause();
    s.anim().setCurrentTime(0);
    EXPECT_EQ(rendered(s), rendered(old_rest));
    s.anim().setCurrentTime(230);
    const QImage mid = rendered(s);
    EXPECT_NE(mid, rendered(old_rest));
    EXPECT_NE(mid, rendered(new_rest));
    s.anim().setCurrentTime(460);
    EXPECT_DOUBLE_EQ(s.k(), 1.0);
    EXPECT_EQ(rendered(s), rendered(new_rest));
}

TEST_F(StageTest, PaintingAtRest) {
    Stage s;
    s.resize(1000, 420);
    s.show_game("tetris");  // no cover: the ground, the fades and the border only
    const QImage none = rendered(s);
    for (QPoint p : {QPoint(100, 100), QPoint(730, 210), QPoint(950, 400), QPoint(500, 30)})
        EXPECT_TRUE(pixel_near(none, p, QColor(11, 7, 32), 1)) << p.x() << "," << p.y();
    EXPECT_EQ(qAlpha(none.pixel(0, 0)), 0);  // outside the rounded corner
    EXPECT_EQ(s.blur("tetris").isNull(), true);

    s.show_game("survival", false);
    const QImage img = rendered(s);
    // The cover's middle shows the picture itself, unfaded.
    const QImage src = stage::full_size(s.pix("survival")).toImage();
    const QColor c = QColor::fromRgb(img.pixel(730, 210));
    const QColor want = QColor::fromRgb(src.pixel(640, 360));
    EXPECT_NEAR(c.red(), want.red(), 40);
    EXPECT_NEAR(c.green(), want.green(), 40);
    EXPECT_NEAR(c.blue(), want.blue(), 40);
    // The left edge is the ground under its darkest fade over the light.
    const QColor left = QColor::fromRgb(img.pixel(20, 210));
    EXPECT_LT(left.red(), 40);
    // The border: a faint light line along the top edge.
    EXPECT_GT(QColor::fromRgb(img.pixel(500, 0)).red(), 11);
}

TEST_F(StageTest, CachesKeepOneSoftCopySize) {
    Stage s;
    s.resize(1000, 420);
    const QPixmap a = s.blur("survival");
    s.blur("dropper");
    EXPECT_EQ(s.blur_count(), 2u);
    EXPECT_EQ(s.blur("survival").cacheKey(), a.cacheKey());
    s.resize(800, 420);
    EXPECT_EQ(s.blur("survival").size(), soft_copy_size(QSize(800, 420)));
    EXPECT_EQ(s.blur_count(), 1u);
    EXPECT_TRUE(s.blur_cached("survival", QSize(800, 420)));
    EXPECT_FALSE(s.blur_cached("dropper", QSize(1000, 420)));
    EXPECT_EQ(s.pix_count(), 2u);  // covers stay
    s.resize(0, 420);
    EXPECT_TRUE(s.blur("survival").isNull());
}

}  // namespace
}  // namespace ostrel::qtui::library
