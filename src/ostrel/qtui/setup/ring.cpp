/*
 * Draws the ring from three numbers and moves them one step per tick. set_value only changes the
 * target; tick calls ring::step, which eases `shown` and turns `spin`, then asks for a repaint
 * that ends in ring::paint.
 */
#include "ostrel/qtui/setup/ring.hpp"

#include <QConicalGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ostrel::qtui {

namespace ring {

// A full circle is 360 * 16 = 5760 units, so 0.25 gives -1440, a quarter turn clockwise.
int span(double shown) { return static_cast<int>(-5760.0 * shown); }

// Spin 0 gives 1440, the top; a growing spin lowers the angle, which moves the arc clockwise.
int orbit_start(double spin) { return static_cast<int>((90.0 - spin) * 16.0); }

void step(ProgressRingState& s) {
    // From 0 toward 1 the steps give 0.12, then 0.2256: each covers 12 % of what is left.
    s.shown = s.shown + (s.value - s.shown) * 0.12;
    s.spin = std::fmod(s.spin + 2.2, 360.0);
    // fmod keeps the sign of its first argument, so a negative spin from set_spin is brought back
    // into range here.
    if (s.spin < 0.0) s.spin += 360.0;
}

void paint(QPainter& p, const QRectF& rect, const ProgressRingState& s) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = rect.adjusted(6, 6, -6, -6);
    p.setPen(QPen(QColor(255, 255, 255, 22), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);

    QConicalGradient grad(r.center(), 90);
    grad.setColorAt(0.0, QColor("#FFCF7A"));
    grad.setColorAt(0.5, QColor("#FF7AC8"));
    grad.setColorAt(1.0, QColor("#9B7BFF"));
    QPen arc(QBrush(grad), 3.5);
    arc.setCapStyle(Qt::RoundCap);
    const int sp = span(s.shown);
    if (sp != 0) {
        p.setPen(arc);
        p.drawArc(r, 1440, sp);
    }
    // Tests the target, not `shown`: the orbit goes out at once while the progress arc is still
    // easing to full.
    if (s.value < 1.0) {
        QPen orbit(QColor(255, 255, 255, 120), 2.0);
        orbit.setCapStyle(Qt::RoundCap);
        p.setPen(orbit);
        p.drawArc(r.adjusted(-7, -7, 7, 7), orbit_start(s.spin), 352);
    }
}

}  // namespace ring

Ring::Ring(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void Ring::set_value(double v) { s_.value = std::max(0.0, std::min(1.0, v)); }

void Ring::tick() {
    ring::step(s_);
    update();
}

void Ring::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ring::paint(p, QRectF(rect()), s_);
}

}  // namespace ostrel::qtui
