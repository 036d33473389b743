#include "ostrel/qtui/kit/dialogs/dialog.hpp"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::qtui::dialogs {

namespace {

QPoint whole(QPointF p) { return QPoint(int(std::nearbyint(p.x())), int(std::nearbyint(p.y()))); }

}  // namespace

// ---- Dim ----

Dim::Dim(QWidget* win) : QWidget(win) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(win->rect());
    QPixmap shot = win->grab();
    if (!shot.isNull()) {
        QSize full = shot.size();
        QPixmap small = shot.scaled(small_size(full), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!small.isNull()) {
            QPixmap back = small.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (!back.isNull()) blur_ = std::move(back);
        }
    }
}

void Dim::set_k(double k) {
    k_ = k;
    update();
}

int Dim::veil_alpha(double k) { return int(140.0 * k); }

QSize Dim::small_size(QSize full) { return QSize(std::max(1, full.width() / 12), std::max(1, full.height() / 12)); }

void Dim::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (blur_) {
        p.setOpacity(0.85 * k_);
        p.drawPixmap(rect(), *blur_);
        p.setOpacity(1.0);
    }
    p.fillRect(rect(), QColor(4, 3, 10, veil_alpha(k_)));
}

// ---- Dialog ----

Dialog::Dialog(QWidget* parent, const QString& title, int width)
    : QDialog(parent), lay(widgets::vbox(this, {30, 28, 30, 26}, 14)), glass_(motion::is_night()) {
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(width);
    if (glass_) {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_TranslucentBackground);
        // The panel paints itself; the sheet's dialog background would fill the round corners.
        setStyleSheet("QDialog { background: transparent; }");
    }
}

Dialog::~Dialog() {
    if (dim_) dim_->deleteLater();
}

void Dialog::buttons(const std::vector<Choice>& choices) {
    auto* row = widgets::hbox(nullptr, {}, 10);
    row->addStretch(1);
    for (const auto& choice : choices) {
        auto* b = widgets::button(choice.text, choice.primary ? "primary" : "secondary");
        b->setAutoDefault(choice.primary);
        b->setDefault(choice.primary);
        connect(b, &QPushButton::clicked, this, slot(this, "Answer", [this, key = choice.key] { finish(key); }));
        row->addWidget(b);
    }
    lay->addLayout(row);
}

void Dialog::finish(const QString& key) {
    answer_ = key;
    accept();
}

void Dialog::done(int r) {
    if (dim_) {
        dim_->hide();
        dim_->deleteLater();
        dim_ = nullptr;
    }
    QDialog::done(r);
}

void Dialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!glass_) return;
    QWidget* win = parentWidget() ? parentWidget()->window() : nullptr;
    if (win && win->isVisible() && !dim_) {
        dim_ = new Dim(win);
        dim_->show();
        dim_->raise();
        QPoint c = win->geometry().center();
        move(c.x() - width() / 2, c.y() - height() / 2);
    }
    if (motion::motion_ok()) {
        const int y0 = y();
        auto* anim = new QVariantAnimation(this);
        anim->setDuration(ENTRANCE_MS);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        connect(anim, &QVariantAnimation::valueChanged, this,
                slot(this, "Dialog entrance", [this, y0](const QVariant& v) { step(v.toDouble(), y0); }));
        step(0.0, y0);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    } else if (dim_) {
        dim_->set_k(1.0);
        dim_->repaint();
    }
}

void Dialog::step(double v, int y0) {
    setWindowOpacity(v);
    move(x(), y0 + int(RISE * (1.0 - v)));
    if (dim_) dim_->set_k(v);
}

void Dialog::paintEvent(QPaintEvent* e) {
    if (!glass_) {
        QDialog::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(r, 22, 22);
    p.fillPath(path, QColor(16, 13, 30, 246));
    QLinearGradient wash(r.topLeft(), r.bottomRight());
    wash.setColorAt(0.0, QColor(155, 123, 255, 34));
    wash.setColorAt(0.5, QColor(255, 122, 200, 8));
    wash.setColorAt(1.0, QColor(255, 207, 122, 22));
    p.fillPath(path, wash);
    QLinearGradient edge(r.topLeft(), r.bottomRight());
    edge.setColorAt(0.0, QColor(201, 184, 255, 150));
    edge.setColorAt(0.5, QColor(255, 255, 255, 36));
    edge.setColorAt(1.0, QColor(255, 207, 122, 110));
    p.setPen(QPen(QBrush(edge), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.end();
}

void Dialog::mousePressEvent(QMouseEvent* e) {
    drag_ = whole(e->globalPosition()) - frameGeometry().topLeft();
    QDialog::mousePressEvent(e);
}

void Dialog::mouseMoveEvent(QMouseEvent* e) {
    if (drag_ && (e->buttons() & Qt::LeftButton) && glass_) move(whole(e->globalPosition()) - *drag_);
    QDialog::mouseMoveEvent(e);
}

}  // namespace ostrel::qtui::dialogs

#include "moc_dialog.cpp"
