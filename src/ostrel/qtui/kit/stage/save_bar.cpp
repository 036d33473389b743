/*
 * Slides a panel over the bottom of its page by animating one number, k_, from 0 (just below the
 * page's edge) to 1 (fully up). A change of the dirty state picks the target and starts the
 * animation; each value it reports moves the bar, and the last one on the way down hides it. As no
 * layout holds the bar, an event filter on the page places it again after a resize.
 */
#include "ostrel/qtui/kit/stage/save_bar.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVariantAnimation>
#include <cmath>

#include "ostrel/qtui/kit/motion/policy.hpp"

namespace ostrel::qtui::stage {

namespace {

const QString DEFAULT_MESSAGE = QStringLiteral("You have unsaved changes");

}  // namespace

SaveBar::SaveBar(QWidget* page, std::function<void()> save) : QWidget(page), page_(page) {
    setObjectName(QStringLiteral("SaveBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 10, 10, 10);
    row->setSpacing(12);
    auto* dot = new QLabel(QStringLiteral("\u25CF"));
    dot->setObjectName(QStringLiteral("SaveDot"));
    row->addWidget(dot);
    msg_ = new QLabel(DEFAULT_MESSAGE);
    msg_->setObjectName(QStringLiteral("SaveMsg"));
    row->addWidget(msg_, 1);
    btn_ = new QPushButton(QStringLiteral("Save changes"));
    btn_->setProperty("kind", QStringLiteral("primary"));
    btn_->setCursor(Qt::PointingHandCursor);
    connect(btn_, &QPushButton::clicked, this, [save = std::move(save)] {
        if (save) save();
    });
    row->addWidget(btn_);
    setFixedSize(470, 64);
    anim_ = new QVariantAnimation(this);
    connect(anim_, &QVariantAnimation::valueChanged, this, &SaveBar::_set_k);
    page_->installEventFilter(this);
    hide();
}

void SaveBar::_place() {
    int x = int(std::trunc((page_->width() - width()) / 2.0));
    // On a page 700 high the top is at 612 for k = 1 (700 - 88) and at 700, out of sight, for k =
    // 0.
    int y = int(std::trunc(page_->height() - (height() + GAP) * k_));
    move(x, y);
}

void SaveBar::_set_k(const QVariant& v) {
    k_ = v.toDouble();
    _place();
    // The test of want_ keeps the bar visible at the start of the slide up, when k_ is just as
    // small.
    if (k_ <= 0.001 && want_ == 0.0) hide();
}

void SaveBar::set_dirty(bool dirty, const QString& error) {
    msg_->setText(error.isEmpty() ? DEFAULT_MESSAGE : error);
    msg_->setProperty("tone", error.isEmpty() ? QString() : QStringLiteral("warn"));
    // A style sheet doesn't notice a changed property by itself; polishing again applies the rules
    // for the new tone.
    msg_->style()->unpolish(msg_);
    msg_->style()->polish(msg_);
    double target = dirty ? 1.0 : 0.0;
    if (dirty) {
        show();
        raise();
    }
    if (!motion::motion_ok()) {
        // Set before _set_k, whose hide test reads it.
        want_ = target;
        _set_k(target);
        return;
    }
    // Repeated edits end here, so they neither restart a running slide nor replay a finished one.
    // The message and tone are already updated by then.
    if (target == want_ && (anim_->state() == QAbstractAnimation::Running || std::abs(k_ - target) < 1e-6))
        return;
    want_ = target;
    double from = k_;  // taken first: setting the curve makes the animation report a value
    anim_->stop();
    anim_->setDuration(dirty ? 380 : 220);
    anim_->setEasingCurve(dirty ? QEasingCurve::OutQuint : QEasingCurve::InCubic);
    anim_->setStartValue(from);
    anim_->setEndValue(target);
    anim_->start();
}

bool SaveBar::eventFilter(QObject*, QEvent* e) {
    if (e->type() == QEvent::Resize) _place();
    // The page must still receive its own events, so nothing is swallowed.
    return false;
}

void paint_save_bar(QPainter& p, QSize size, bool night) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // One pixel of inset keeps the antialiased edge inside the widget.
    QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1);
    p.setPen(QPen(QColor(255, 255, 255, 46), 1));
    p.setBrush(night ? QColor(28, 18, 66, 245) : QColor(QStringLiteral("#FFFFFF")));
    p.drawRoundedRect(r, 30, 30);
    p.restore();
}

void SaveBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint_save_bar(p, size(), motion::is_night());
}

}  // namespace ostrel::qtui::stage

#include "moc_save_bar.cpp"
