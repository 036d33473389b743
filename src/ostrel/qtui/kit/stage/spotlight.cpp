/*
 * Fades one light level up and down and paints a glow and a rim scaled by it over the host.
 * Entering fixes the light's centre, starts the fade and puts the host on the ambient clock, whose
 * ticks then move the centre after the mouse. The fade and the ticks only change the level or
 * centre and ask the host to update; the drawing happens in the host's next paint.
 */
#include "ostrel/qtui/kit/stage/spotlight.hpp"

#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>
#include <QWidget>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/motion/ambient.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"

namespace ostrel::qtui::stage {

namespace {

// One replacement shared by all spotlights; while it is empty the real cursor is used.
std::function<QPointF()>& cursor_fn() {
    static std::function<QPointF()> fn;
    return fn;
}

// The alpha is truncated: at level 0.5 the rim's 150 and 26 become 75 and 13.
QColor tinted(int r, int g, int b, double alpha) { return QColor(r, g, b, int(alpha)); }

}  // namespace

QPointF Spotlight::cursor() { return cursor_fn() ? cursor_fn()() : QPointF(QCursor::pos()); }

void Spotlight::set_cursor_for_tests(std::function<QPointF()> fn) { cursor_fn() = std::move(fn); }

Spotlight::Spotlight(QWidget* host) : host_(host), anim_(new QVariantAnimation(host)) {
    QObject::connect(anim_, &QVariantAnimation::valueChanged, host,
                     slot(host, "Card light", [this](const QVariant& v) { val(v.toDouble()); }));
    host->setAttribute(Qt::WA_Hover);
}

void Spotlight::val(double v) {
    level_ = v;
    host_->update();
}

void Spotlight::to(double v, int ms) {
    if (!motion::motion_ok()) {
        level_ = 0.0;
        return;
    }
    anim_->stop();
    // Starting at the present level avoids a jump when the mouse leaves mid-fade: from 0.4 the
    // light falls straight to 0.
    anim_->setStartValue(level_);
    anim_->setEndValue(v);
    anim_->setDuration(ms);
    anim_->setEasingCurve(QEasingCurve::OutCubic);
    anim_->start();
}

void Spotlight::enter() {
    if (host_->objectName() != "Card" || !motion::is_night()) return;
    // Set before the fade starts, so the first lit frame isn't at the place where the mouse last
    // left.
    centre_ = host_->mapFromGlobal(cursor());
    to(1.0, FADE_IN_MS);
    Ambient::get().add(host_);
}

void Spotlight::leave() {
    if (level_ > 0.0) to(0.0, FADE_OUT_MS);
}

void Spotlight::ambient_tick(double) {
    // Once the mouse is off the host the centre stays put, and the light fades out where it was.
    if (level_ <= DARK || !host_->underMouse()) return;
    const QPointF pos = host_->mapFromGlobal(cursor());
    // Measured from the last accepted centre, so slow movement adds up: one pixel right is
    // ignored, one more down makes 2 and moves the light.
    if ((pos - centre_).manhattanLength() > MIN_MOVE) {
        centre_ = pos;
        host_->update();
    }
}

bool Spotlight::paint() {
    const double s = level_;
    if (s <= DARK) return false;
    QPainter p(host_);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(host_->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 18, 18);
    p.setClipPath(path);
    QRadialGradient glow(centre_, 340);
    glow.setColorAt(0.0, tinted(140, 120, 255, 30 * s));
    glow.setColorAt(0.5, tinted(140, 120, 255, 10 * s));
    glow.setColorAt(1.0, QColor(140, 120, 255, 0));
    p.fillRect(r, QBrush(glow));
    QRadialGradient rim(centre_, 260);
    rim.setColorAt(0.0, tinted(201, 192, 255, 150 * s));
    rim.setColorAt(1.0, tinted(201, 192, 255, 26 * s));
    // The clip would halve the rim's stroke. Beyond 260 px the gradient holds its last stop, so
    // the whole outline stays faintly lit.
    p.setClipping(false);
    p.setPen(QPen(QBrush(rim), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.end();
    return true;
}

}  // namespace ostrel::qtui::stage
