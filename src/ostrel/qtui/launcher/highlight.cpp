/*
 * Moves one pill widget between target rectangles by animating its geometry, and paints it anew at
 * whatever size it has.
 */
#include "ostrel/qtui/launcher/highlight.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/launcher/paint_kit.hpp"

namespace ostrel::qtui::launcher {

using tokens::qc;

Highlight::Highlight(QWidget* parent) : QWidget(parent) {
    // Without this the pill would take clicks wherever no row covers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    a_ = _anim(
        this, [this](const QVariant& v) { setGeometry(v.toRect()); }, tokens::SLOW, QEasingCurve::OutQuint);
    hide();
}

void Highlight::to(const QRect& r) {
    // isHidden() asks only about the pill's own state, so under a parent not yet shown the first
    // call still places it and later ones glide.
    if (isHidden()) {
        setGeometry(r);
        show();
        lower();
        return;
    }
    _go(*a_, geometry(), r);
}

void Highlight::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 1, width(), height() - 2);
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0.0, qc(tokens::VIOLET, 54));
    g.setColorAt(1.0, qc(tokens::VIOLET, 14));
    p.setPen(QPen(qc("#FFFFFF", 22), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, tokens::R_MD, tokens::R_MD);
    p.setPen(Qt::NoPen);
    p.setBrush(qc(tokens::GOLD));
    p.drawRoundedRect(QRectF(r.left() + 1, r.center().y() - 8, 3, 16), 1.5, 1.5);
    p.end();
}

}  // namespace ostrel::qtui::launcher
