/*
 * Keeps one timestamped record of the time left and draws it in two steps: ring_frame derives a
 * frame's values from the record, the time and the size, and CountdownPainter paints them without
 * reading the clock. set_state renews the record; between its calls, paint events count it down by
 * themselves. The ambient tick only decides whether a repaint is due, so a ring coming to rest
 * gets one last repaint from it and then no more.
 */
#include "ostrel/qtui/kit/live/countdown_ring.hpp"
#include "ostrel/qtui/kit/look/fonts.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"
#include "ostrel/qtui/kit/stage/blocks.hpp"

namespace ostrel::qtui {

namespace {

// Used both to measure the leader's name in ring_frame and to draw it; two different fonts would
// spoil the elision and the centring.
QFont leader_font() { return look::ui_font(14, QFont::Bold); }

}  // namespace

// Recorded as 5.0 at second 100 and asked at 102.5, it gives 2.5. While paused, elapsed time does
// not count.
double ring_left(const RingState& st, double now) {
    if (st.paused) return st.left;
    return std::max(0.0, st.left - (now - st.t_set));
}

RingFrame ring_frame(const RingState& st, double now, int size) {
    RingFrame f;
    const double s = size;
    f.left = ring_left(st, now);
    // Needs a total above 0; set_state stores at least 1.0. The clamp covers a remaining time
    // longer than the round.
    f.frac = std::clamp(f.left / st.total, 0.0, 1.0);
    f.hot = !st.paused && f.left <= 3.0;
    // 1 at the moment of the pulse and 0 from 0.7 s on: after 0.35 s it is 0.5, which gives a glow
    // alpha of 100.
    f.pulse = std::max(0.0, 1.0 - (now - st.pulse_t) / 0.7);
    f.glow_alpha = int(60.0 + 80.0 * f.pulse);
    f.glow = QColor(f.hot ? "#FFC531" : "#7A6BFF");
    if (f.frac > 0.0) {
        f.arc = f.hot ? RingFrame::Arc::Hot : st.paused ? RingFrame::Arc::Paused : RingFrame::Arc::Counting;
        // A full turn is 5760 sixteenths of a degree, so half the time left gives -2880.
        f.span = int(-5760.0 * f.frac);
    }
    // The tiny subtraction keeps a rounding error from showing a second too many: 3.0000001 reads
    // 3, and 2.4 still reads 3.
    if (st.paused)
        f.figures = QStringLiteral("II");
    else
        f.figures = QString::number(std::max(0.0, std::ceil(f.left - 0.000001)), 'f', 0);
    f.caption = st.caption.toUpper();
    if (!st.leader.isEmpty()) {
        const QFontMetricsF fm(leader_font());
        f.leader = fm.elidedText(st.leader, Qt::ElideRight, int(0.55 * s));
        // The extra 22 px hold the 14 px block and an 8 px gap. At size 220 a 78 px name makes a
        // group 100 px wide that starts at 60.
        f.leader_tw = fm.horizontalAdvance(f.leader) + 22.0;
        f.leader_x0 = (s - f.leader_tw) / 2.0;
    }
    return f;
}

void CountdownPainter::paint(QPainter& p, int size, const RingFrame& f, const RingState& st, bool night) {
    const double s = size;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    QRadialGradient glow(QPointF(s / 2, s / 2), 0.55 * s);
    QColor g0 = f.glow, g1 = f.glow;
    g0.setAlpha(std::clamp(f.glow_alpha, 0, 255));
    g1.setAlpha(0);
    glow.setColorAt(0.0, g0);
    glow.setColorAt(1.0, g1);
    p.fillRect(QRectF(0, 0, s, s), QBrush(glow));

    const QRectF ring(18, 18, s - 36, s - 36);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 26), 12, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(ring);

    if (f.arc != RingFrame::Arc::None) {
        QLinearGradient grad(ring.topLeft(), ring.bottomRight());
        const char* stops[3][2] = {{"#FFE08A", "#F5B70B"}, {"#A99FD6", "#6B6396"}, {"#8A7CFF", "#FF8FB1"}};
        const int row = f.arc == RingFrame::Arc::Hot ? 0 : f.arc == RingFrame::Arc::Paused ? 1 : 2;
        grad.setColorAt(0.0, QColor(stops[row][0]));
        grad.setColorAt(1.0, QColor(stops[row][1]));
        p.setPen(QPen(QBrush(grad), 12, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ring, 1440, f.span);
    }

    p.setFont(look::ui_font(int(0.3 * s), QFont::ExtraBold));
    p.setPen(night ? QColor("#FFFFFF") : theme::tok("text"));
    p.drawText(QRectF(0, 0.2 * s, s, 0.36 * s), Qt::AlignCenter, f.figures);

    QFont cap = look::ui_font(13, QFont::Bold);
    cap.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    p.setFont(cap);
    p.setPen(theme::tok("muted"));
    p.drawText(QRectF(0, 0.53 * s, s, 20), Qt::AlignCenter, f.caption);

    if (!f.leader.isEmpty()) {
        p.setFont(leader_font());
        // The colour comes from the full name in the state, since the frame's copy may be cut
        // short.
        stage::paint_block(p, QRectF(f.leader_x0, 0.66 * s + 2, 14, 14), stage::block_color(st.leader));
        // The hot leader in the theme's gold for text: pale at night, deep on a light page.
        p.setPen(theme::tok(f.hot ? "lead" : "text"));
        p.drawText(QRectF(f.leader_x0 + 22, 0.66 * s, f.leader_tw, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   f.leader);
    }
    p.restore();
}

CountdownRing::CountdownRing(int size) : QWidget(nullptr) {
    setFixedSize(size, size);
    st_.t_set = motion::now();
    Ambient::get().add(this);
}

void CountdownRing::request_repaint() {
    ++repaint_requests_;
    update();
}

void CountdownRing::set_state(std::optional<double> remaining, std::optional<double> total, bool paused,
                              const QString& leader, const QString& caption) {
    const double now = motion::now();
    if (remaining) {
        // Compared with the last value handed in, not with the counted-down one: 1.2 followed by
        // 5.0 pulses, 4.9 followed by 5.2 does not. The first value never pulses.
        if (last_left_ && *remaining > *last_left_ + 0.5) st_.pulse_t = now;
        last_left_ = *remaining;
        st_.left = *remaining;
        st_.t_set = now;
    }
    st_.total = std::max(1.0, (total && *total != 0.0) ? *total : 5.0);
    st_.paused = paused;
    st_.leader = leader;
    st_.caption = !caption.isEmpty() ? caption
                  : paused           ? QStringLiteral("paused")
                                     : QStringLiteral("to vote");
    request_repaint();
}

double CountdownRing::left_now() const { return ring_left(st_, motion::now()); }

void CountdownRing::ambient_tick(double now) {
    // The 0.8 s outlast the 0.7 s pulse, so the last repaint before rest shows the glow already
    // settled.
    const bool rest = (st_.paused || left_now() <= 0.0) && now - st_.pulse_t > 0.8;
    if (rest) {
        if (still_) return;
        still_ = true;
        request_repaint();
        return;
    }
    still_ = false;
    request_repaint();
}

RingFrame CountdownRing::frame() const { return ring_frame(st_, motion::now(), width()); }

void CountdownRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    CountdownPainter::paint(p, width(), frame(), st_, motion::is_night());
}

}  // namespace ostrel::qtui
