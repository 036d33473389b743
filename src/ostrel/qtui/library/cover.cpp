/*
 * Draws a game's picture clipped to rounded corners and scaled by `zoom_`, which an animation
 * drives. hover() sets the animation's target, each tick passes through _set_zoom() and asks for a
 * repaint, and resizeEvent() ties the height to the width.
 */
#include "ostrel/qtui/library/cover.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVariantAnimation>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/stage/covers.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::library {

// A width of 360 gives 202.5 and so 202; 376 gives 211.5 and so 212.
int cover_height(int w) { return static_cast<int>(py::round_half_even(w * 9.0 / 16.0)); }

// At 320 × 180 and zoom 1.03 the result is 329.6 × 185.4 at (-4.8, -2.7): it overhangs evenly and
// the painter's clip cuts the excess.
QRectF cover_draw_rect(const QSizeF& size, double zoom) {
    const double dw = size.width() * zoom;
    const double dh = size.height() * zoom;
    return {(size.width() - dw) / 2, (size.height() - dh) / 2, dw, dh};
}

Cover::Cover(std::string_view mode) : QWidget(nullptr), anim_(new QVariantAnimation(this)) {
    // A mode without a cover leaves a null pixmap, and paintEvent() then draws nothing.
    pix_ = stage::cover(mode).value_or(QPixmap());
    anim_->setDuration(ZOOM_MS);
    anim_->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim_, &QVariantAnimation::valueChanged, this,
            slot(this, "cover zoom", [this](const QVariant& v) { _set_zoom(v); }));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(120);
}

void Cover::hover(bool on) {
    anim_->stop();
    anim_->setStartValue(zoom_);
    anim_->setEndValue(on ? HOVER_ZOOM : 1.0);
    anim_->start();
}

void Cover::_set_zoom(const QVariant& v) {
    zoom_ = v.toDouble();
    update();
}

void Cover::resizeEvent(QResizeEvent* e) {
    // This can cause one more resize, but the width is unchanged then, so the same height comes
    // out and it settles.
    setFixedHeight(cover_height(width()));
    QWidget::resizeEvent(e);
}

void Cover::paintEvent(QPaintEvent*) {
    if (pix_.isNull()) return;
    QPainter p(this);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), RADIUS, RADIUS);
    p.setClipPath(clip);
    p.drawPixmap(cover_draw_rect(QSizeF(size()), zoom_), pix_, QRectF(pix_.rect()));
}

}  // namespace ostrel::qtui::library
