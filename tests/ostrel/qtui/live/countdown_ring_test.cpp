/*
 * Checks the countdown ring on a fake clock at three levels: the state that set_state records, the
 * frame worked out from it, and the pixels painted from that frame. A test records a remaining
 * time and a total, moves the clock, then reads frame(), whose figures, arc and glow depend on the
 * time passed since the call. Repaints are checked by driving ambient_tick by hand and comparing
 * the ring's request counter before and after. set_state takes no time argument, so the clock must
 * already stand at the wanted instant when it is called.
 */
#include "ostrel/qtui/kit/live/countdown_ring.hpp"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <optional>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/stage/blocks.hpp"

namespace ostrel::qtui {
namespace {

using ostrel::testing::over_black;
using Arc = RingFrame::Arc;

class RingTest : public ostrel::testing::KitTest {
protected:
    // Time stands at 1000 s until a test sets or advances it, so elapsed times are exact and no
    // test has to wait.
    motion::ScopedFakeClock clock{1000.0};

    // Paints the ring's current frame straight through CountdownPainter, so no window is needed.
    // The fill matters because a new QImage holds undefined pixels, and the painter is ended
    // before the image is handed back.
    QImage paint(const CountdownRing& ring) {
        QImage img(ring.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        CountdownPainter::paint(p, ring.width(), ring.frame(), ring.state(), false);
        p.end();
        return img;
    }
};

// The figure is the time left rounded up with a small tolerance: 3.01 shows 4, but 2.0000004 shows
// 2 and 0.0000005 shows 0. Hot begins at exactly 3 s, and the paused rows stay cool even at 0.
TEST_F(RingTest, FrameTable) {
    struct Case {
        const char* name;
        std::optional<double> remaining, total;
        bool paused;
        const char* caption;
        double advance;
        const char* figures;
        const char* caption_shown;
        bool hot;
        Arc arc;
        int span;
    };
    // Spans are in Qt's sixteenths of a degree, so a full turn is 360 * 16 = 5760, negative for
    // clockwise. The share is time left over total: 2.5 of 30 gives -480. It stops at a full turn,
    // as for 40 of 30. A total of 0 or none counts as 5, and 0.4 is raised to 1.
    const Case cases[] = {
        {"exactly 3 s is hot", 3.0, 30.0, false, "", 0.0, "3", "TO VOTE", true, Arc::Hot, int(-5760.0 * 0.1)},
        {"3.01 s is not", 3.01, 30.0, false, "", 0.0, "4", "TO VOTE", false, Arc::Counting,
         int(-5760.0 * 3.01 / 30)},
        {"2.5 s", 2.5, 30.0, false, "", 0.0, "3", "TO VOTE", true, Arc::Hot, int(-5760.0 * 2.5 / 30)},
        {"2.0000004 s", 2.0000004, 30.0, false, "", 0.0, "2", "TO VOTE", true, Arc::Hot,
         int(-5760.0 * 2.0000004 / 30)},
        {"0.0000005 s", 0.0000005, 30.0, false, "", 0.0, "0", "TO VOTE", true, Arc::Hot,
         int(-5760.0 * 0.0000005 / 30)},
        {"counting down", 12.0, 30.0, false, "", 2.0, "10", "TO VOTE", false, Arc::Counting,
         int(-5760.0 * 10 / 30)},
        {"above total: full", 40.0, 30.0, false, "", 0.0, "40", "TO VOTE", false, Arc::Counting, -5760},
        {"total 0 is 5", 4.0, 0.0, false, "", 0.0, "4", "TO VOTE", false, Arc::Counting,
         int(-5760.0 * 4 / 5)},
        {"total none is 5", 4.0, std::nullopt, false, "", 0.0, "4", "TO VOTE", false, Arc::Counting,
         int(-5760.0 * 4 / 5)},
        {"total 0.4 is 1", 0.5, 0.4, false, "", 0.0, "1", "TO VOTE", true, Arc::Hot, int(-5760.0 * 0.5)},
        {"paused, frozen", 12.0, 30.0, true, "", 5.0, "II", "PAUSED", false, Arc::Paused, int(-5760.0 * 0.4)},
        {"paused, own caption", 12.0, 30.0, true, "wait", 0.0, "II", "WAIT", false, Arc::Paused,
         int(-5760.0 * 0.4)},
        {"black hole", 0.0, 30.0, true, "black hole", 0.0, "II", "BLACK HOLE", false, Arc::None, 0},
        {"at zero", 1.0, 30.0, false, "", 3.0, "0", "TO VOTE", true, Arc::None, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows move the clock, so each starts again from 1000 before its ring records a state.
        clock.set(1000.0);
        CountdownRing ring;
        ring.set_state(c.remaining, c.total, c.paused, "", c.caption);
        clock.advance(c.advance);
        // The frame is taken at the moved clock: 12 s recorded and 2 s passed leave 10, while the
        // paused row still shows 12 of 30 after 5 s. Time left stops at 0, as when 1 s is recorded
        // and 3 s pass.
        const RingFrame f = ring.frame();
        EXPECT_EQ(f.figures, c.figures);
        EXPECT_EQ(f.caption, c.caption_shown);
        EXPECT_EQ(f.hot, c.hot);
        EXPECT_EQ(f.arc, c.arc);
        EXPECT_EQ(f.span, c.span);
        // The glow follows hot, not the arc: at zero there is no arc, yet the glow is still the
        // hot colour.
        EXPECT_EQ(f.glow.name(), c.hot ? "#ffc531" : "#7a6bff");
    }
    CountdownRing fresh;  // never given a state: hot at 0
    const RingFrame f = fresh.frame();
    EXPECT_EQ(f.figures, "0");
    EXPECT_EQ(f.caption, "TO VOTE");
    EXPECT_EQ(f.arc, Arc::None);
    EXPECT_TRUE(f.hot);
    EXPECT_EQ(f.glow.name(), "#ffc531");
    EXPECT_EQ(fresh.size(), QSize(220, 220));
    fresh.set_state(3.0, 0.4, false, "");
    EXPECT_DOUBLE_EQ(fresh.state().total, 1.0);
}

TEST_F(RingTest, NoRemainingKeepsCountingAndNeverPulses) {
    CountdownRing ring;
    ring.set_state(10.0, 30.0, false, "");
    clock.advance(1.0);
    // A missing remaining time does not stop or restart the countdown: 10 s recorded at 1000 leave
    // 9 at 1001 and 8 at 1002.
    ring.set_state(std::nullopt, 30.0, false, "");
    EXPECT_DOUBLE_EQ(ring.left_now(), 9.0);
    clock.advance(1.0);
    EXPECT_DOUBLE_EQ(ring.left_now(), 8.0);
    // -9 is the value a ring holds before its first pulse, so it shows here that none was started.
    EXPECT_DOUBLE_EQ(ring.state().pulse_t, -9.0);
}

TEST_F(RingTest, Pulses) {
    struct Case {
        double first, second;
        bool paused;
        bool pulse;
    };
    // A pulse marks time being added. A rise of 0.5 s is too small, a rise of 0.6 s is enough, and
    // being paused makes no difference.
    const Case cases[] = {
        {5.0, 5.5, false, false}, {5.0, 5.6, false, true}, {5.0, 5.6, true, true}, {5.0, 30.0, false, true}};
    for (const auto& c : cases) {
        clock.set(1000.0);
        CountdownRing ring;
        ring.set_state(c.first, 30.0, c.paused, "");
        EXPECT_DOUBLE_EQ(ring.state().pulse_t, -9.0);  // the first record never pulses
        ring.set_state(c.second, 30.0, c.paused, "");
        // The clock has not moved since the reset, so a pulse started by the second call is
        // stamped exactly 1000.
        EXPECT_EQ(ring.state().pulse_t == 1000.0, c.pulse) << c.second;
    }
    clock.set(1000.0);
    CountdownRing ring;
    ring.set_state(1.0, 30.0, false, "");
    clock.advance(0.5);
    // At 1000.5 there is 0.5 s left, so the jump to 30 starts a pulse. The glow alpha then falls
    // from 140 to 60 in 0.7 s, passing 100 halfway.
    ring.set_state(30.0, 30.0, false, "");
    EXPECT_EQ(ring.frame().glow_alpha, 140);
    clock.advance(0.35);
    EXPECT_NEAR(ring.frame().glow_alpha, 100, 1);  // truncated
    clock.advance(0.35);
    EXPECT_EQ(ring.frame().glow_alpha, 60);
}

TEST_F(RingTest, RepaintsOnlyWhileSomethingMoves) {
    CountdownRing ring;
    ring.set_state(12.0, 30.0, true, "");  // paused
    // The count is taken after set_state, which asks for a repaint itself; only requests made by
    // the ticks are compared.
    int n = ring.repaint_requests();
    for (int i = 1; i <= 5; ++i) ring.ambient_tick(1000.0 + i * 0.016);
    EXPECT_EQ(ring.repaint_requests() - n, 1);  // the resting frame, then nothing
    ring.set_state(12.0, 30.0, true, "");
    n = ring.repaint_requests();
    ring.ambient_tick(1000.2);
    EXPECT_EQ(ring.repaint_requests(), n);  // still at rest: set_state already repainted

    ring.set_state(12.0, 30.0, false, "");  // counting: every tick
    n = ring.repaint_requests();
    for (int i = 1; i <= 5; ++i) {
        clock.advance(0.016);
        ring.ambient_tick(clock.now());
    }
    EXPECT_EQ(ring.repaint_requests() - n, 5);

    // At zero with a pulse: frames for 0.8 s after the pulse, then one resting frame.
    clock.set(2000.0);
    CountdownRing zero;
    // The first record cannot pulse, so a second one with a higher value is needed to start the
    // pulse at 2000.
    zero.set_state(0.0, 30.0, true, "");
    zero.set_state(5.0, 30.0, true, "");  // a pulse while paused
    n = zero.repaint_requests();
    int frames = 0;
    // Sixty ticks of 0.02 s reach 1.2 s, well past the 0.8 s, so a ring that kept asking would
    // raise the count. The first 40 ticks cover the 0.8 s.
    for (int i = 1; i <= 60; ++i) {
        clock.set(2000.0 + i * 0.02);
        const int before = zero.repaint_requests();
        zero.ambient_tick(clock.now());
        frames += zero.repaint_requests() - before;
    }
    EXPECT_EQ(frames, 40 + 1);  // ticks up to 0.8 s, then the resting frame
}

TEST_F(RingTest, Pixels) {
    CountdownRing hot;
    hot.set_state(2.0, 30.0, false, "");
    CountdownRing cool;
    cool.set_state(20.0, 30.0, false, "");
    // The sampled point lies 80 px left of the centre, where the hot and cool colours differ in
    // whether red or blue is stronger.
    const QColor h = over_black(paint(hot), 30, 110), c = over_black(paint(cool), 30, 110);
    EXPECT_GT(h.red(), h.blue());
    EXPECT_GT(c.blue(), c.red());

    CountdownRing full;
    // With the whole time left the arc is a full turn, so the point at the top of the ring is
    // covered wherever the arc starts.
    full.set_state(30.0, 30.0, false, "");
    const QColor arc = over_black(paint(full), 110, 18);
    CountdownRing empty;
    empty.set_state(0.0, 30.0, true, "", "black hole");
    const QImage e = paint(empty);
    const QColor track = over_black(e, 110, 18);
    // The track alone: white at alpha 26 over the faint glow.
    EXPECT_GT(arc.red() + arc.green() + arc.blue(), 300);
    EXPECT_LT(track.red() + track.green() + track.blue(), 150);
    EXPECT_NEAR(track.green(), 26 + (122 - 26) * 0, 30);

    CountdownRing lead;
    lead.set_state(20.0, 30.0, false, "magma_block");
    const RingFrame f = lead.frame();
    const QImage l = paint(lead);
    EXPECT_TRUE(ostrel::testing::pixel_near(l, QPoint(int(f.leader_x0 + 10), 150),
                                            stage::block_color("magma_block"), 2));
    // The leader is centred in the 220 px ring, so equal space is left on both sides of its width.
    EXPECT_NEAR(f.leader_x0, (220 - f.leader_tw) / 2, 1e-9);

    CountdownRing longer;
    const QString name = "a very long block name that goes on and on";
    // A name too wide for the ring is cut with an ellipsis to at most 121 px, measured here again
    // in 14 px bold Inter Tight.
    longer.set_state(20.0, 30.0, false, name);
    const RingFrame lf = longer.frame();
    EXPECT_TRUE(lf.leader.endsWith(QChar(0x2026)));
    QFont font("Inter Tight");
    font.setPixelSize(14);
    font.setWeight(QFont::Bold);
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(lf.leader), 121.0);
    const QImage li = paint(longer);
    // The colour is looked up by the full name, not by the shortened text that is shown.
    EXPECT_TRUE(
        ostrel::testing::pixel_near(li, QPoint(int(lf.leader_x0 + 10), 150), stage::block_color(name), 2));
}

}  // namespace
}  // namespace ostrel::qtui
