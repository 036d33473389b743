/*
 * Draws a glowing underline along the header's bottom edge and glides it between tabs. The chosen
 * tab is remembered as target_; hovering another watched tab moves the rail without changing
 * target_, so leaving brings it back. One event filter serves both the tabs and the header, whose
 * layout changes place the rail again without a glide.
 */
#include "ostrel/qtui/kit/stage/tab_rail.hpp"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <QVariantAnimation>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"

namespace ostrel::qtui::stage {

TabRail::TabRail(QWidget* header) : QWidget(header), anim_(new QVariantAnimation(this)) {
    // The rail is raised over the header's other children, so without this it would take the mouse
    // from the tabs beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    anim_->setDuration(GLIDE_MS);
    anim_->setEasingCurve(QEasingCurve::OutQuint);
    connect(anim_, &QVariantAnimation::valueChanged, this,
            slot(this, "Tab rail glide", [this](const QVariant& v) { setGeometry(v.toRect()); }));
    header->installEventFilter(this);
    hide();
}

void TabRail::watch(QWidget* b) {
    b->installEventFilter(this);
    tabs_.insert(b);
}

QRect TabRail::rect_for(QWidget* b) const {
    // Mapping to the header allows tabs nested in other widgets, but b must be a descendant of the
    // header.
    const QPoint p = b->mapTo(parentWidget(), QPoint(0, 0));
    return QRect(p.x() - REACH, parentWidget()->height() - HEIGHT, b->width() + 2 * REACH, HEIGHT);
}

void TabRail::move_to(QWidget* b, bool animate) {
    // Remembered even while the tab is hidden, so a later show or layout of the header can place
    // the rail.
    target_ = b;
    if (!b->isVisible()) return;
    const QRect r = rect_for(b);
    if (!isVisible() || !animate || !motion::motion_ok()) {
        // A glide still running would overwrite the geometry set next.
        anim_->stop();
        setGeometry(r);
        show();
        raise();
        return;
    }
    glide_to(r);
}

void TabRail::glide(QWidget* b) {
    if (!b->isVisible() || !isVisible() || !motion::motion_ok()) return;
    glide_to(rect_for(b));
}

void TabRail::glide_to(const QRect& r) {
    anim_->stop();
    // Starting from the present geometry lets a glide be redirected midway without a jump.
    anim_->setStartValue(geometry());
    anim_->setEndValue(r);
    anim_->start();
}

bool TabRail::eventFilter(QObject* obj, QEvent* e) {
    if (tabs_.count(obj)) {
        if (e->type() == QEvent::Enter) {
            // The cast holds because watch puts only widgets into tabs_.
            glide(static_cast<QWidget*>(obj));
        } else if (e->type() == QEvent::Leave && target_) {
            glide(target_);
        }
    } else if (obj == parentWidget() && target_) {
        const auto type = e->type();
        if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::LayoutRequest) {
            // The filter runs before the header handles the event, so the tabs may still have
            // their old places. The zero timer waits for the event loop, and target_ is tested
            // again because it may have changed by then.
            QTimer::singleShot(0, this, slot(this, "Tab rail placement", [this] {
                                   if (target_) move_to(target_, false);
                               }));
        }
    }
    return false;
}

TabRail::Shape TabRail::shape(QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    // For 100 x 20 the glow is centred at (50, 20) with radius 60, and the bar spans x 6 to 94 at
    // y 17.5. A radius of half the bar's height rounds its ends fully.
    return {QPointF(w / 2, h), w * 0.6, QRectF(6, h - 2.5, w - 12, 2.5), 1.25};
}

void TabRail::paintEvent(QPaintEvent*) {
    const double w = width();
    const double h = height();
    const Shape s = shape(QSizeF(w, h));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(s.glow_centre, s.glow_radius);
    glow.setColorAt(0.0, QColor(122, 107, 255, 110));
    glow.setColorAt(1.0, QColor(122, 107, 255, 0));
    // The glow's centre lies on the bottom edge, so only its upper half shows.
    p.fillRect(QRectF(0, 0, w, h), QBrush(glow));
    QLinearGradient bar(QPointF(6, 0), QPointF(w - 6, 0));
    bar.setColorAt(0.0, QColor("#7A6BFF"));
    bar.setColorAt(1.0, QColor("#FF8FB1"));
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(bar));
    p.drawRoundedRect(s.bar, s.bar_radius, s.bar_radius);
    p.end();
}

}  // namespace ostrel::qtui::stage

#include "moc_tab_rail.cpp"
