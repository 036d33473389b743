/*
 * Checks how a game stage is painted, first through the pure functions that give each frame's
 * values and then by reading pixels from the finished picture. What gets painted depends on one of
 * four cases: nothing, the whole stage, glow with art, or glow alone once the root window has
 * taken over the art. The fixture builds a stage in a window with a chosen kind of root, gives it
 * a two-coloured cover and paints it into a transparent image. Stage time moves through
 * ambient_tick, which also hands the art to a willing root, so the tests tick on purpose or not at
 * all.
 */
#include "ostrel/qtui/kit/stage/game_stage_painter.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/stage/stage_math.hpp"
#include "stage_fixture.hpp"

namespace ostrel::qtui::testing {
namespace {

using ostrel::testing::over_black;
using stage::StageCase;

TEST(StageHelpers, PerFrameValues) {
    // The star has phase 0 and speed 2. It is drawn only above a level of 0.02, not at it. Its
    // level is the cube of a sine: at the time asin(cbrt(0.5)) / 2 the speed of 2 cancels the
    // division, the sine is cbrt(0.5) and its cube is 0.5.
    stage::Star star{0.5, 0.2, 1.0, 0.0, 2.0};
    EXPECT_FALSE(stage::star_look(star, 0.02).drawn);
    const auto look = stage::star_look(star, 0.0201);
    EXPECT_TRUE(look.drawn);
    EXPECT_EQ(look.alpha, 4);  // int(220 * 0.0201)
    EXPECT_NEAR(look.rr, 1.0 * (0.6 + 0.6 * 0.0201), 1e-12);
    EXPECT_NEAR(stage::star_level(star, std::asin(std::cbrt(0.5)) / 2.0), 0.5, 1e-12);

    // A sweep runs for the first 1.6 s of every 9 s and its phase is the share of those 1.6 s that
    // has passed. At 11.0 the remainder is 2.0, so there is none. For negative times std::fmod
    // would keep the sign and give -8.2; the floored remainder of 0.8 gives a phase of 0.8 / 1.6 =
    // 0.5.
    EXPECT_FALSE(stage::sweep_phase(1.6));
    EXPECT_FALSE(stage::sweep_phase(9.0 + 2.0));
    ASSERT_TRUE(stage::sweep_phase(0.0));
    EXPECT_EQ(*stage::sweep_phase(0.0), 0.0);
    EXPECT_EQ(stage::sweep_mid_alpha(0.0), 0);
    EXPECT_EQ(stage::sweep_mid_alpha(0.5), 46);
    ASSERT_TRUE(stage::sweep_phase(-8.2));  // floored: -8.2 mod 9 = 0.8
    EXPECT_NEAR(*stage::sweep_phase(-8.2), 0.5, 1e-9);

    struct PanCase {
        double t;
        QPointF par;
        double kx, ky;
    };
    // Over 20 s kx runs from 0 to 1 and ky from 0.3 to 0.7, and the cursor's parallax adds up to
    // 0.12 to each. At 10 s with (1, 1) both are 0.5 + 0.12 = 0.62. Results are clamped to 0..1,
    // so at 20 s kx stays 1 while ky becomes 0.82.
    const PanCase pans[] = {
        {0.0, {0, 0}, 0.0, 0.3},    {20.0, {0, 0}, 1.0, 0.7},   {20.0, {1, 1}, 1.0, 0.82},
        {10.0, {1, 1}, 0.62, 0.62}, {0.0, {-1, -1}, 0.0, 0.18},
    };
    const QRectF sr(0, 0, 376.89, 212);
    for (const auto& c : pans) {
        const auto pn = stage::pan(c.t, c.par, sr, 422, 237, 1.0);
        EXPECT_NEAR(pn.kx, c.kx, 1e-9) << c.t;
        EXPECT_NEAR(pn.ky, c.ky, 1e-9) << c.t;
        EXPECT_LE(pn.kx, 1.0);
        EXPECT_LE(pn.ky, 1.0);
    }
    const auto right = stage::pan(20.0, {0, 0}, sr, 422, 237, 2.0);
    EXPECT_NEAR(right.source.x(), (422 - 376.89) * 2.0, 1e-9);
    EXPECT_NEAR(right.source.y(), (237 - 212) * 0.7 * 2.0, 1e-9);
    // The source is in picture pixels, hence the factor 2. The 0.9995 keeps it inside the picture
    // when the pan is at its far end: 90.22 + 753.40 = 843.62, just short of the picture's 844
    // pixels.
    EXPECT_NEAR(right.source.width(), 376.89 * 2.0 * 0.9995, 1e-9);

    const stage::Mote m{0.5, 0.0, 1.0, 0.0, 2, false};
    EXPECT_EQ(stage::mote_look(m, 0.0).yy, 0.0);
    EXPECT_EQ(stage::mote_look(m, 0.0).alpha, 0);
    // Very large times check the wrap-around: yy must stay at or above 0 and below 1, and the
    // alpha must fit a colour channel, however long the program has been running.
    for (double t : {1e3, 12345.678, 1e7, 1e9}) {
        const auto l = stage::mote_look(m, t);
        EXPECT_GE(l.yy, 0.0);
        EXPECT_LT(l.yy, 1.0);
        EXPECT_GE(l.alpha, 0);
        EXPECT_LE(l.alpha, 255);
    }
    // Faded in proportion in the top quarter.
    const stage::Mote high{0.5, 0.125, 1.0, 0.0, 2, false};
    const stage::Mote low{0.5, 0.5, 1.0, 0.0, 2, false};
    EXPECT_NEAR(stage::mote_look(high, 0.0).alpha, stage::mote_look(low, 0.0).alpha / 2, 1);
}

TEST(StageCases, Table) {
    struct Case {
        bool game, night, aura, drawn, takes;
        StageCase expected;
    };
    // Without a game it is A whatever else holds. A game without both the night look and the aura
    // is B. With all three, the last two columns decide: art not yet handed over gives C, handed
    // over and still accepted gives D, and handed over but no longer accepted falls back to B,
    // since nobody else would draw the art.
    const Case cases[] = {
        {false, true, true, true, true, StageCase::A},   {true, false, true, true, true, StageCase::B},
        {true, false, false, false, false, StageCase::B}, {false, false, true, true, true, StageCase::A},
        {true, true, false, false, false, StageCase::B}, {true, true, true, false, true, StageCase::C},
        {true, true, true, false, false, StageCase::C},  {true, true, true, true, true, StageCase::D},
        {true, true, true, true, false, StageCase::B},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stage::stage_case(c.game, c.night, c.aura, c.drawn, c.takes), c.expected);
}

class StagePaintTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        install_theme_once();
        theme::manager()->set("dark");
    }

    // The cover is pinned so that the pixels don't depend on a real game picture. The tall flag
    // follows the height, because the stage's minimum height is 268 when tall and 212 otherwise.
    RatioStage* game_stage(RootKind kind, QSize size = {900, 268}) {
        auto* s = build(kind, size);
        s->set_cover_for_tests(halves_cover());
        s->set_mode("parkour", size.height() >= 268);
        return s;
    }

    QImage paint(RatioStage* s, double t, bool* opened = nullptr) {
        clock.set(1000.0 + t);
        // The time moves only through the tick; this one keeps par where it is (cursor centred).
        s->set_cursor_for_tests([s] { return s->mapToGlobal(QPoint(s->width() / 2, s->height() / 2)); });
        QImage img(s->size(), QImage::Format_ARGB32_Premultiplied);
        // Starting from transparent lets the tests tell pixels the stage left alone, with alpha 0,
        // from pixels it painted dark.
        img.fill(Qt::transparent);
        const bool o = s->paint_into(img);
        if (opened) *opened = o;
        return img;
    }

    // Advances the stage's `now` to t0 + t without handing anything over.
    static void set_time(RatioStage* s, double t) {
        s->set_cursor_for_tests([s] { return s->mapToGlobal(QPoint(s->width() / 2, s->height() / 2)); });
        s->ambient_tick(s->t0() + t);
    }

    // The point lies clear of every mote at time t.
    static bool clear_of_motes(const RatioStage* s, QPointF pt, double t) {
        for (const auto& m : s->motes()) {
            const auto l = stage::mote_look(m, t);
            // The mote's square grown by 2 px on each side, to keep softened edges away from the
            // sampled point as well.
            const QRectF r(l.xx * s->width() - 2, l.yy * s->height() - 2, m.s + 4, m.s + 4);
            if (r.contains(pt)) return false;
        }
        return true;
    }

    // Wide limits that still tell the cover's two halves apart, green on the left and magenta on
    // the right, after scaling and a thin layer of light on top.
    static bool green(const QColor& c) { return c.green() > 150 && c.red() < 90 && c.blue() < 90; }
    static bool magenta(const QColor& c) { return c.red() > 150 && c.blue() > 150 && c.green() < 90; }
};

TEST_F(StagePaintTest, CaseANothingAndNoPainter) {
    // Starts as true so that the false checked below must come from paint_into. No mode was set on
    // this stage, so there is no game to show.
    bool opened = true;
    auto* plain = build(RootKind::Plain);
    QImage img = paint(plain, 0.0, &opened);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(img.pixelColor(450, 100).alpha() == 0 && img.pixelColor(0, 0).alpha() == 0);
    delete win;

}

// The light theme shows the game's picture on its stage as the dark one does.
TEST_F(StagePaintTest, LightThemePaintsTheWholeStage) {
    auto* s = game_stage(RootKind::Plain);
    // The fixture has already chosen the dark theme, so this switches the theme under a stage that
    // exists.
    theme::manager()->set("light");
    ASSERT_EQ(s->paint_case(), StageCase::B);
    bool opened = false;
    const QImage img = paint(s, 0.0, &opened);
    EXPECT_TRUE(opened);
    const QRectF sr = stage::floating_screen(s->screen_rect(), 0.0, s->par());
    const QPointF mid(sr.x() + 0.5 * sr.width(), sr.y() + 0.5 * sr.height());
    ASSERT_TRUE(clear_of_motes(s, mid, 0.0));
    EXPECT_TRUE(green(over_black(img, int(mid.x()), int(mid.y()))));
}

TEST_F(StagePaintTest, CaseBPanFieldAndRoundedClip) {
    auto* s = game_stage(RootKind::Plain);
    ASSERT_EQ(s->paint_case(), StageCase::B);
    ASSERT_EQ(s->par(), QPointF(0, 0));
    for (double t : {0.0, 20.0}) {
        SCOPED_TRACE(t);
        set_time(s, t);
        ASSERT_NEAR(s->par().x(), 0.0, 1e-9);
        bool opened = false;
        const QImage img = paint(s, t, &opened);
        ASSERT_TRUE(opened);
        const QRectF sr = stage::floating_screen(s->screen_rect(), t, s->par());
        const QPointF mid(sr.x() + 0.5 * sr.width(), sr.y() + 0.5 * sr.height());
        // The cover is about 422 px wide, its colours meet at 211, and the screen shows 377 px of
        // it. At t = 0 the screen's middle shows cover pixel 188, which is green; at t = 20 the
        // view has moved by 45 px and the middle shows 233, which is magenta. The points 12 px
        // from either edge keep their colour at both times.
        const QPointF near_left(sr.x() + 12, mid.y()), near_right(sr.right() - 12, mid.y());
        for (QPointF pt : {mid, near_left, near_right}) ASSERT_TRUE(clear_of_motes(s, pt, t));
        const QColor c = over_black(img, int(mid.x()), int(mid.y()));
        EXPECT_TRUE(t == 0.0 ? green(c) : magenta(c)) << c.name().toStdString();
        EXPECT_TRUE(green(over_black(img, int(near_left.x()), int(near_left.y()))));
        EXPECT_TRUE(magenta(over_black(img, int(near_right.x()), int(near_right.y()))));

        // The field at the left edge: the stored field picture's pixel.
        ASSERT_TRUE(clear_of_motes(s, QPointF(3, 134), t));
        const QImage field = s->field_pm(900, 268).toImage();
        EXPECT_TRUE(ostrel::testing::pixel_near(img, {3, 134}, field.pixelColor(3, 134), 2));
        EXPECT_EQ(img.pixelColor(3, 134).alpha(), 255);

        // The top highlight: lighter in the middle than at x = 40.
        const QColor hm = over_black(img, 450, 0), he = over_black(img, 40, 0);
        EXPECT_GT(hm.red() + hm.green() + hm.blue(), he.red() + he.green() + he.blue() + 30);

        // Outside the 22-px rounded rectangle: nothing.
        for (QPoint pt :
             {QPoint(0, 0), QPoint(2, 2), QPoint(899, 0), QPoint(0, 267), QPoint(899, 267), QPoint(897, 265)})
            EXPECT_EQ(img.pixelColor(pt).alpha(), 0) << pt.x() << "," << pt.y();
    }
}

TEST_F(StagePaintTest, CaseCGlowAndArtWithoutBorder) {
    auto* s = game_stage(RootKind::Crown);
    // A Crown root could take the art, but no tick has run yet, so nothing was handed over and the
    // painter still draws the art itself. The three points checked at the end lie where case B
    // would have its field, border and highlight.
    ASSERT_EQ(s->paint_case(), StageCase::C);
    const QImage img = paint(s, 0.0);
    const QRectF sr = s->screen_rect();
    const QPointF mid = sr.center();
    ASSERT_TRUE(clear_of_motes(s, mid, 0.0));
    EXPECT_TRUE(green(over_black(img, int(mid.x()), int(mid.y()))));
    const QPoint beside(int(mid.x()), 12);  // above the screen, inside the glow
    ASSERT_TRUE(clear_of_motes(s, beside, 0.0));
    const QColor glow = img.pixelColor(beside);
    EXPECT_GT(glow.alpha(), 10);
    EXPECT_GT(glow.red(), glow.blue());  // the gold tint
    for (QPoint pt : {QPoint(450, 0), QPoint(0, 134), QPoint(899, 200)}) {
        ASSERT_TRUE(clear_of_motes(s, pt, 0.0));
        EXPECT_EQ(img.pixelColor(pt).alpha(), 0) << pt.x() << "," << pt.y();
    }
}

TEST_F(StagePaintTest, CaseDGlowAloneClearOfTheScreen) {
    auto* s = game_stage(RootKind::Crown);
    // This tick hands the art to the root and so turns case C into case D.
    s->ambient_tick(s->t0());
    ASSERT_TRUE(s->gpu_drawn());
    ASSERT_EQ(s->paint_case(), StageCase::D);
    const QImage img = paint(s, 0.0);
    // The glow leaves a hole 7 px larger than the screen on every side. toAlignedRect rounds
    // outwards to whole pixels and the last step takes one pixel off again, so the partly covered
    // pixels on the rim are not checked.
    const QRect inner = s->screen_rect().adjusted(-7, -7, 7, 7).toAlignedRect().adjusted(1, 1, -1, -1);
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            ASSERT_EQ(img.pixelColor(x, y).alpha(), 0) << x << "," << y;
    const QPoint beside(int(s->screen_rect().center().x()), 12);
    EXPECT_GT(img.pixelColor(beside).alpha(), 10);
    // No mote, border or highlight: where the first mote is, the glow picture's own pixel.
    const auto& m = s->motes()[0];
    const QPoint first(int(m.fx * 900) + 1, int(m.fy * 268) + 1);
    const QImage glow = s->glow_pm().toImage();
    EXPECT_EQ(img.pixelColor(first), glow.pixelColor(first));
    EXPECT_EQ(img.pixelColor(450, 0).alpha(), 0);
    EXPECT_EQ(img.pixelColor(0, 134).alpha(), 0);
}

TEST_F(StagePaintTest, AfterHandOffALostRootGivesCaseB) {
    for (int lost = 0; lost < 2; ++lost) {
        SCOPED_TRACE(lost);
        auto* s = game_stage(RootKind::Crown);
        s->ambient_tick(s->t0());
        ASSERT_EQ(s->paint_case(), StageCase::D);
        if (lost == 0)
            root->failed_ = true;
        else
            root->program = ArtProgram::None;
        ASSERT_EQ(s->paint_case(), StageCase::B);
        // The stage still remembers the hand-over; the root's refusal alone moves it to case B.
        // The painter then has to supply everything, including the opaque field with its rounded
        // corners.
        EXPECT_TRUE(s->gpu_drawn());
        const QImage img = paint(s, 0.0);
        EXPECT_TRUE(
            green(over_black(img, int(s->screen_rect().center().x()), int(s->screen_rect().center().y()))));
        EXPECT_EQ(img.pixelColor(3, 134).alpha(), 255);
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(img.pixelColor(899, 267).alpha(), 0);
        // Deleting the window takes the stage and the root with it. The fixture's pointers are
        // cleared so that neither the next round nor the tear-down touches freed objects.
        delete win;
        win = nullptr;
        root = nullptr;
    }
}

TEST_F(StagePaintTest, GlowPictureCache) {
    auto* s = game_stage(RootKind::Crown, {900, 212});
    // The glow picture is kept for a given size, pixel ratio and tint. A new time alone reuses it;
    // the new height, the ratio of 2 and the other mode's tint each cost exactly one build, which
    // takes the count from 1 to 4. At ratio 2 the picture measures 1800 x 536 for a stage of 900 x
    // 268.
    paint(s, 0.0);
    EXPECT_EQ(s->glow_builds(), 1);
    paint(s, 1.0);
    EXPECT_EQ(s->glow_builds(), 1);
    s->setFixedSize(900, 268);
    paint(s, 1.0);
    paint(s, 2.0);
    EXPECT_EQ(s->glow_builds(), 2);
    s->ratio = 2.0;
    paint(s, 2.0);
    EXPECT_EQ(s->glow_builds(), 3);
    EXPECT_EQ(s->glow_pm().size(), QSize(1800, 536));
    s->set_mode("dropper", true);
    paint(s, 2.0);
    EXPECT_EQ(s->glow_builds(), 4);
}

}  // namespace
}  // namespace ostrel::qtui::testing
