#include "ostrel/qtui/kit/controls/toast.hpp"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <cmath>

namespace ostrel::qtui::aurakit {

QPointer<Toast>& Toast::_live() {
    static QPointer<Toast> live;
    return live;
}

Toast::Toast(QWidget* window, const QString& text) : QWidget(window), text_(text) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Painted, not a label: its words reach a screen reader (and a test robot) only by its name.
    setAccessibleName(text_);
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    int w = QFontMetrics(f).horizontalAdvance(text_) + 64;
    resize(w, 40);
    fx_ = new QGraphicsOpacityEffect(this);
    fx_->setOpacity(0.0);
    setGraphicsEffect(fx_);
    y1_ = window->height() - 40 - 32;
    int x = int(std::floor((window->width() - w) / 2.0));
    move(x, y1_ + 14);
    show();
    raise();

    fade_in_ = new QPropertyAnimation(fx_, "opacity", this);
    fade_in_->setDuration(200);
    fade_in_->setEndValue(1.0);
    rise_ = new QPropertyAnimation(this, "pos", this);
    rise_->setDuration(260);
    rise_->setEndValue(QPoint(x, y1_));
    rise_->setEasingCurve(QEasingCurve::OutCubic);
    enter_ = new QParallelAnimationGroup(this);
    enter_->addAnimation(fade_in_);
    enter_->addAnimation(rise_);
    pause_ = new QPauseAnimation(1500, this);
    fade_out_ = new QPropertyAnimation(fx_, "opacity", this);
    fade_out_->setDuration(320);
    fade_out_->setEndValue(0.0);
    seq_ = new QSequentialAnimationGroup(this);
    seq_->addAnimation(enter_);
    seq_->addAnimation(pause_);
    seq_->addAnimation(fade_out_);
    connect(seq_, &QAbstractAnimation::finished, this, &QObject::deleteLater);
    seq_->start();
}

void paint_toast(QPainter& p, QSize size, const QString& text, const QFont& font) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(path, QColor(22, 18, 38, 235));
    QLinearGradient edge(r.topLeft(), r.topRight());
    edge.setColorAt(0.0, QColor(155, 123, 255, 150));
    edge.setColorAt(0.6, QColor(255, 122, 200, 110));
    edge.setColorAt(1.0, QColor(255, 207, 122, 120));
    p.setPen(QPen(QBrush(edge), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(52, 211, 153));
    p.drawEllipse(QRectF(20, r.center().y() - 4, 8, 8));
    p.setPen(QColor(255, 255, 255, 235));
    p.setFont(font);
    p.drawText(QRectF(36, 0, r.width() - 36, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    p.restore();
}

void Toast::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint_toast(p, size(), text_, font());
}

void toast(QWidget* anchor, const QString& text) {
    if (!anchor) return;
    QWidget* win = anchor->window();
    if (!win->isVisible()) return;
    if (auto& live = Toast::_live()) live->deleteLater();
    Toast::_live() = new Toast(win, text);
}

}  // namespace ostrel::qtui::aurakit

#include "moc_toast.cpp"
