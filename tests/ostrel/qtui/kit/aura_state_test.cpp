/*
 * Steps an AuraState through made-up times and checks which ticks become frames and how far each
 * frame moves the picture. Setters for the light, crown and art mostly store a target;
 * ambient_tick then decides whether a frame is due and, if so, eases the current values towards
 * their targets. Without motion there are no frames, so the light and crown setters jump to the
 * target at once. Since the state keeps the time of its last frame, the calls within a test depend
 * on each other and time has to run forward.
 */
#include "ostrel/qtui/kit/motion/aura_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"

namespace ostrel::qtui {
namespace {

constexpr double T0 = 1000.0;

AuraState make(bool motion = true, bool weak = false) {
    return AuraState(backdrop::CROWN_HOME, T0, motion, weak);
}

// The default cursor lies inside the 1000 by 600 widget, and the window counts as active, so a
// test sets only what it is about.
AuraTickInput at(double now, bool active = true) {
    AuraTickInput in;
    in.now = now;
    in.cursor = QPointF(700, 200);
    in.size = QSize(1000, 600);
    in.active = active;
    return in;
}

class AuraStateTest : public testing::KitTest {};

TEST_F(AuraStateTest, FirstFrameStallAndTooEarlyTicks) {
    AuraState s = make();
    s.set_light(std::string("horror"));
    // Both ends are read before the tick, because the tick overwrites cur and the expected value
    // is worked out from the old one.
    const double start = s.cur[0][0], goal = s.tgt[0][0];
    ASSERT_TRUE(s.ambient_tick(at(T0 + 0.001)));
    EXPECT_NEAR(s.cur[0][0], start + (goal - start) * 0.035, 1e-12);  // the first frame: step 1
    EXPECT_EQ(s.drawn, T0 + 0.001);
    EXPECT_EQ(s.now, T0 + 0.001);

    // Too early: 1/30 - 0.004 has not passed.
    AuraState before = s;
    // The limit is 0.0333 - 0.004 = 0.0293 s, so 0.029 s after the last frame falls just short. A
    // refused tick must leave cur and drawn alone, or the wait for the next frame would start
    // again at each tick.
    EXPECT_FALSE(s.ambient_tick(at(T0 + 0.001 + 0.029)));
    EXPECT_EQ(s.cur, before.cur);
    EXPECT_EQ(s.drawn, before.drawn);

    // A stall of one second: step 3.
    const double c0 = s.cur[1][2], g1 = s.tgt[1][2];
    ASSERT_TRUE(s.ambient_tick(at(T0 + 1.001)));
    // A step of n closes 1 - 0.965^n of the gap, so a late frame catches up without overshooting.
    // The limit of 3 keeps the colours from leaping after a pause: about 10 % of the gap is closed
    // here, although a whole second went by.
    EXPECT_NEAR(s.cur[1][2], c0 + (g1 - c0) * (1 - std::pow(0.965, 3)), 1e-12);
    EXPECT_NEAR(1 - std::pow(0.965, 3), 0.1014, 1e-4);
}

TEST_F(AuraStateTest, FrameRateFollowsArtWeaknessAndBusy) {
    struct Case {
        bool art, weak, busy;
        int expected;  // accepted frames of 20 ticks every 16 ms
    };
    // Without art, ticks 1, 3, 5 and so on up to 19 are taken: 32 ms pass the 29.3 ms limit and 16
    // ms do not, which gives 10. With art each tick is a frame, unless the machine is weak or
    // busy; either one alone brings back the slower rate. The 20 ticks last 0.32 s, too short for
    // the art to lapse.
    const Case cases[] = {{false, false, false, 10},
                          {true, false, false, 20},
                          {true, true, false, 10},
                          {true, false, true, 10}};
    for (const auto& c : cases) {
        AuraState s = make(true, c.weak);
        if (c.art)
            s.set_art(QImage(8, 8, QImage::Format_RGB32), QRectF(600, 100, 320, 180), QRectF(0, 0, 1000, 600),
                      T0);
        int frames = 0;
        for (int i = 1; i <= 20; ++i) {
            AuraTickInput in = at(T0 + 0.016 * i);
            in.busy = c.busy;
            frames += s.ambient_tick(in) ? 1 : 0;
        }
        EXPECT_EQ(frames, c.expected) << c.art << c.weak << c.busy;
    }
}

// On a software renderer an idle light is drawn only for its slow drift (every SOFT_DRIFT_S); a
// light easing to a new colour, or a cursor that moves it, is drawn at up to 30 a second.
TEST_F(AuraStateTest, SoftRendererDrawsOnlyVisibleSteps) {
    // The state is passed by reference, so each call carries on from the one before, and from must
    // not lie before the end of the last window. An empty cursor function keeps the fixed cursor
    // of at().
    auto frames_in = [](AuraState& s, double from, double seconds, const std::function<QPointF(int)>& cursor) {
        int frames = 0;
        const int ticks = static_cast<int>(seconds / 0.016);
        for (int i = 1; i <= ticks; ++i) {
            AuraTickInput in = at(from + 0.016 * i);
            if (cursor) in.cursor = cursor(i);
            frames += s.ambient_tick(in) ? 1 : 0;
        }
        return frames;
    };
    AuraState s = make(true, true);
    s.soft = true;
    // Settle the cursor's light first (it starts at 0.7, 0.7 and eases to the cursor).
    frames_in(s, T0, 10.0, {});
    const double settled = T0 + 10.0;
    EXPECT_EQ(frames_in(s, settled, 2.0, {}), 2);  // one drift frame every 0.75 s

    s.set_light(std::string("horror"));
    // One second holds 62 whole ticks and at most every second one is drawn, so 31 is the ceiling;
    // 28 leaves some room.
    EXPECT_GE(frames_in(s, settled + 2.0, 1.0, {}), 28);

    frames_in(s, settled + 3.0, 20.0, {});  // the colours arrive
    EXPECT_LE(frames_in(s, settled + 23.0, 1.0, {}), 4);
    // The cursor moves 20 px per tick, which shifts the light visibly each time, so the colours
    // having settled no longer holds frames back.
    EXPECT_GE(frames_in(s, settled + 24.0, 1.0, [](int i) { return QPointF(100 + 20 * i, 300); }), 25);

    // The same light on a real graphics card: every 1/30 s.
    AuraState gpu = make(true, true);
    // 2 s hold 125 ticks, and the odd ones are drawn: 63 frames. soft is left off here, so an idle
    // light is not held back to its drift.
    EXPECT_EQ(frames_in(gpu, T0, 2.0, {}), 63);
}

TEST_F(AuraStateTest, CrownGivesWayToTheArtAndNothingMovesWithoutMotionOrAfterFailure) {
    AuraState s = make();
    s.set_art(QImage(8, 8, QImage::Format_RGB32), QRectF(600, 100, 320, 180), QRectF(0, 0, 1000, 600), T0);
    ASSERT_TRUE(s.ambient_tick(at(T0 + 0.02)));
    const double a = 0.035;
    // The crown fades 2.2 times as fast as the colours ease: 2.2 * 0.035 = 0.077, so 0.923 is left
    // after one step. The min keeps a long step from carrying it past its target.
    EXPECT_NEAR(s.crown_n, 1.0 - std::min(1.0, 2.2 * a), 1e-12);

    for (bool failed : {false, true}) {
        AuraState still = make(/*motion=*/failed);  // motion off, or motion on and failed
        still.failed = failed;
        still.set_light(std::string("survival"));
        AuraState copy = still;
        EXPECT_FALSE(still.ambient_tick(at(T0 + 1.0)));
        EXPECT_EQ(still.cur, copy.cur);
        // drawn keeps its starting value of 0, which shows that the tick was refused before it
        // recorded a frame.
        EXPECT_EQ(still.drawn, 0.0);
    }
}

TEST_F(AuraStateTest, Scroll) {
    AuraState s = make();
    struct Case {
        int px;
        double v;
    };
    // scroll_v is (1 - px / 150)^1.5 with the base held within 0..1: 75 px give 0.5^1.5 = 0.3536,
    // anything from 150 px on gives 0, and scrolling above the top stays at 1. scroll_s is not
    // clamped, so -40 px of 600 give -0.067.
    const Case cases[] = {{0, 1.0}, {75, std::pow(0.5, 1.5)}, {150, 0.0}, {400, 0.0}, {-40, 1.0}};
    for (const auto& c : cases) {
        s.set_scroll(c.px, 600);
        EXPECT_NEAR(s.scroll_v, c.v, 1e-12) << c.px;
        EXPECT_NEAR(s.scroll_s, c.px / 600.0, 1e-12) << c.px;
    }
    EXPECT_LT(s.scroll_s, 0.0);
    EXPECT_TRUE(s.set_scroll(75, 600));
    EXPECT_FALSE(s.set_scroll(75, 600));  // the same px twice: one repaint
    EXPECT_NEAR(s.scroll_v, 0.3536, 1e-4);
    EXPECT_TRUE(s.set_scroll(10, 0));  // a widget of height 0 counts as 1 px
    EXPECT_EQ(s.scroll_s, 10.0);
}

TEST_F(AuraStateTest, LightAndCrown) {
    AuraState s = make();
    // False means that there is nothing to repaint yet: only the target changed, and the next
    // accepted tick starts the easing.
    EXPECT_FALSE(s.set_light(std::string("horror")));
    EXPECT_EQ(s.tgt[0], backdrop::rgb("#2F7DFF"));
    EXPECT_EQ(s.cur[0], backdrop::rgb("#7B5CFF"));  // eases later
    for (const auto& none : {std::optional<std::string>(), std::optional<std::string>(""),
                             std::optional<std::string>("chess")}) {
        s.set_light(none);
        EXPECT_EQ(s.tgt[1], backdrop::rgb("#FF5FA8"));
    }
    AuraState still = make(false);
    // Without motion no tick would ever bring the colours over, so the setter copies the target
    // itself and returns true to ask for a repaint.
    EXPECT_TRUE(still.set_light(std::string("horror")));
    EXPECT_EQ(still.cur, still.tgt);

    AuraState glide(backdrop::CROWN_INTRO, T0, true, false);
    EXPECT_FALSE(glide.place_crown(backdrop::CROWN_HOME));
    EXPECT_EQ(glide.k, backdrop::CROWN_INTRO);
    glide.ambient_tick(at(T0 + 0.02));
    // One step from size 1.55 towards 0.3 gives 1.55 - 1.25 * 0.035 = 1.50625.
    EXPECT_NEAR(glide.k.size, 1.55 + (0.3 - 1.55) * 0.035, 1e-12);
    // Passing false skips the glide even with motion on, and the return value then asks for a
    // repaint, as it does without motion.
    EXPECT_TRUE(glide.place_crown(backdrop::CROWN_INTRO, false));
    EXPECT_EQ(glide.k, backdrop::CROWN_INTRO);
    AuraState jump = make(false);
    EXPECT_TRUE(jump.place_crown(backdrop::CROWN_INTRO));
    EXPECT_EQ(jump.k, backdrop::CROWN_INTRO);
}

TEST_F(AuraStateTest, Intro) {
    AuraState still = make(false);
    still.intro = 0.5;
    EXPECT_FALSE(still.play_intro(2.0, T0));
    EXPECT_EQ(still.intro, 0.5);

    AuraState s = make();
    EXPECT_FALSE(s.play_intro(2.0, T0));
    struct Case {
        double t;
        double intro;
    };
    // The intro waits 0.2 s and then follows 1 - (1 - p)^3 over its 2 s. At 1.2 s p is 0.5, so it
    // stands at 1 - 0.125 = 0.875; at 2.2 s it reaches 1.
    const Case cases[] = {{0.05, 0.0}, {0.19, 0.0}, {1.2, 0.875}, {2.2, 1.0}, {3.0, 1.0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(s.ambient_tick(at(T0 + c.t))) << c.t;
        EXPECT_NEAR(s.intro, c.intro, 1e-12) << c.t;
    }
    EXPECT_EQ(s.intro, 1.0);
    // The start time is cleared at the end, so later ticks leave intro at 1.
    EXPECT_FALSE(s.intro_t.has_value());
}

TEST_F(AuraStateTest, ArtHandOver) {
    AuraState s = make();
    QImage img(16, 9, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QRectF rect(600, 100, 320, 180), clip(0, 0, 1000, 600);
    EXPECT_FALSE(s.set_art(img, rect, clip, T0));
    EXPECT_TRUE(s.art_tex_dirty);
    s.art_tex_dirty = false;  // the renderer uploaded it
    // Handing over the same QImage for each frame must not cause an upload each time. Its copies
    // share one pixel buffer, which is how an unchanged picture can be told cheaply.
    for (int i = 0; i < 5; ++i) s.set_art(img, rect, clip, T0 + i * 0.016);
    EXPECT_FALSE(s.art_tex_dirty);
    // copy() makes a new buffer, so the picture counts as new although its pixels are equal.
    QImage same_pixels = img.copy();
    s.set_art(same_pixels, rect, clip, T0 + 0.1);
    EXPECT_TRUE(s.art_tex_dirty);

    // Lapses after 2 s in an active window; stays in the background.
    EXPECT_TRUE(s.art_on(T0 + 2.0, true, false));
    EXPECT_FALSE(s.art_on(T0 + 2.1, true, false));
    EXPECT_TRUE(s.art_on(T0 + 500, false, false));
    EXPECT_TRUE(s.art_on(T0 + 500, true, true));
    // With the art off the crown eases back to 1.
    s.crown_n = 0.0;
    // This is the first tick of this state, so it takes step 1 in spite of the 3 s, and the crown
    // gains 0.077.
    s.ambient_tick(at(T0 + 3.0));
    EXPECT_NEAR(s.crown_n, std::min(1.0, 2.2 * 0.035), 1e-12);
    EXPECT_TRUE(s.hide_art());
    // Hiding wins over everything that would keep the art: it is only 0.1 s old here, and both
    // flags are set so that it would not lapse.
    EXPECT_FALSE(s.art_on(T0 + 0.2, false, true));

    // The cursor outside the widget: mouse_t leaves 0..1, the parallax target is clamped.
    AuraState p = make();
    p.set_art(img, rect, clip, T0);
    AuraTickInput in = at(T0 + 0.02);
    in.cursor = QPointF(-5000, 9000);
    p.ambient_tick(in);
    EXPECT_LT(p.mouse_t[0], 0.0);
    EXPECT_LT(p.mouse_t[1], 0.0);
    const double pa = 1 - 0.94;
    // The parallax closes 0.06 of its gap per step, more than the 0.035 of the colours. With the
    // target held at -1 and 1, one frame gives -0.06 and 0.06. Its y grows downwards while that of
    // mouse_t grows upwards, hence the opposite signs for a cursor below the widget.
    EXPECT_NEAR(p.par[0], -1.0 * pa, 1e-12);
    EXPECT_NEAR(p.par[1], 1.0 * pa, 1e-12);
}

}  // namespace
}  // namespace ostrel::qtui
