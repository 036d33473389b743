/*
 * Lays out a row of checkable buttons of which select keeps one checked, and paints the track
 * behind them. In the dark theme a light pill marks the selected button and glides to a new one.
 * While pill_ holds a rectangle the paint uses it; when it is empty the pill sits on the selected
 * button's geometry. A button's click enters at select, which starts the glide and then emits
 * changed.
 */
#include "ostrel/qtui/kit/widgets/segmented.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>

#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"

namespace ostrel::qtui::widgets {

Segmented::Segmented(const QStringList& labels) {
    setObjectName(QStringLiteral("Segmented"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QPushButton(labels[i]);
        b->setProperty("kind", QStringLiteral("seg"));
        b->setCursor(Qt::PointingHandCursor);
        b->setCheckable(true);
        connect(b, &QPushButton::clicked, this, [this, i] { select(i); });
        QFont f = b->font();
        f.setPixelSize(13);
        f.setWeight(QFont::Bold);
        // The font f only measures here and is not set on the button. A label 40 px wide gives a
        // minimum of 74 px; set_label leaves this minimum as it is.
        b->setMinimumWidth(QFontMetrics(f).horizontalAdvance(labels[i]) + 28 + 6);
        row->addWidget(b);
        buttons_.append(b);
    }
    row->addStretch(1);
    if (!buttons_.isEmpty()) buttons_.front()->setChecked(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool Segmented::_night() const {
    auto* m = theme::manager();
    return m && m->name() == "dark";
}

QRectF Segmented::_target() const { return QRectF(buttons_.at(index_)->geometry()); }

void Segmented::select(int i) {
    // The start is taken before index_ moves: the pill's present place in mid-glide, else the old
    // button's. The checks are set before the early return because a click on the selected button
    // has just toggled it off.
    std::optional<QRectF> old = pill_;
    if (!old && isVisible()) old = _target();
    for (int k = 0; k < buttons_.size(); ++k) buttons_[k]->setChecked(k == i);
    if (i == index_) return;
    index_ = i;
    _glide(old);
    Q_EMIT changed(i);
}

void Segmented::_glide(std::optional<QRectF> old) {
    // Without a start, a visible control, the dark theme or leave to animate, the pill jumps: an
    // empty pill_ makes the next paint use the new button.
    if (!old || !isVisible() || !_night() || !motion::motion_ok()) {
        pill_.reset();
        update();
        return;
    }
    // Stopped first, or two animations would write pill_ in turn.
    if (anim_) anim_->stop();
    auto* anim = new QVariantAnimation(this);
    anim->setDuration(240);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(*old);
    anim->setEndValue(_target());
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        pill_ = v.toRectF();
        update();
    });
    connect(anim, &QVariantAnimation::finished, this, [this] {
        pill_.reset();
        update();
    });
    // One glide object lives at a time: the stopped one goes.
    if (anim_) anim_->deleteLater();
    anim_ = anim;
    anim->start();
}

void Segmented::set_label(int i, const QString& text) {
    if (buttons_.at(i)->text() != text) buttons_[i]->setText(text);
}

void Segmented::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    pill_.reset();
}

void Segmented::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPushButton* last = nullptr;
    for (QPushButton* b : buttons_) {
        // isHidden skips buttons hidden one by one, so the track ends at the last one shown.
        if (!b->isHidden()) last = b;
    }
    if (!last) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // right() is x + width - 1: a last button at x 4, 80 px wide, gives 83, so the track ends at
    // 0.5 + 87.5 = 88, the 4 px margin past the button. The row's trailing stretch stays bare.
    QRectF track(0.5, 0.5, last->geometry().right() + 4.5, height() - 1);
    if (_night()) {
        QPainterPath path;
        path.addRoundedRect(track, track.height() / 2, track.height() / 2);
        p.fillPath(path, QColor(255, 255, 255, 13));
        p.setPen(QPen(QColor(255, 255, 255, 18), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        QRectF hi = pill_ ? *pill_ : _target();
        QPainterPath light;
        light.addRoundedRect(hi, hi.height() / 2, hi.height() / 2);
        QLinearGradient g(hi.topLeft(), hi.bottomLeft());
        g.setColorAt(0, QColor(255, 255, 255, 46));
        g.setColorAt(1, QColor(255, 255, 255, 24));
        p.fillPath(light, g);
    } else {
        QPainterPath path;
        path.addRoundedRect(track, 10, 10);
        p.fillPath(path, theme::tok("track"));
    }
}

}  // namespace ostrel::qtui::widgets

#include "moc_segmented.cpp"
