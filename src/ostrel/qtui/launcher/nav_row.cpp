/*
 * Paints a sidebar row from a NavRowLook value and puts that painting on a checkable button.
 * NavRow gathers its text, icon, mode, mark, hover level and checked state in look() at each
 * paint, and paint_nav_row picks the compact or the wide layout from the width alone. The hover
 * animation changes h_ through set_h, which asks for the repaint. In both layouts a game mode
 * takes precedence over an icon.
 */
#include "ostrel/qtui/launcher/nav_row.hpp"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/launcher/cover.hpp"
#include "ostrel/qtui/launcher/paint_kit.hpp"

namespace ostrel::qtui::launcher {

namespace {

using tokens::qc;

void cover_with_ring(QPainter& p, const QRectF& rect, const QString& mode) {
    draw_cover(p, rect, mode.toStdString(), 5);
    p.setPen(QPen(qc("#FFFFFF", 30), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect, 5, 5);
}

}  // namespace

void paint_glyph(QPainter& p, const QString& icon, const QPointF& c, const QColor& color) {
    // The pen and brush set here must not leak into the caller's later drawing.
    p.save();
    p.setPen(QPen(color, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double x = c.x(), y = c.y();
    if (icon == "home") {
        QPainterPath roof(QPointF(x - 7, y));
        roof.lineTo(x, y - 7);
        roof.lineTo(x + 7, y);
        p.drawPath(roof);
        p.drawRoundedRect(QRectF(x - 5, y - 1, 10, 8), 1.5, 1.5);
    } else if (icon == "library") {
        // The bars start at x - 7, x - 2 and x + 3, so the last one ends at x + 6.5.
        for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(x - 7 + 5 * i, y - 7, 3.5, 14), 1, 1);
    } else if (icon == "store") {
        p.drawRoundedRect(QRectF(x - 7, y - 3, 14, 10), 2, 2);
        // Qt counts arc angles in sixteenths of a degree, from three o'clock counter-clockwise:
        // 2880 is 180 degrees, the upper half. The 3200 below is 200 degrees.
        p.drawArc(QRectF(x - 4, y - 8, 8, 9), 0, 2880);
    } else if (icon == "support") {
        p.drawEllipse(c, 7.5, 7.5);
        p.drawArc(QRectF(x - 3, y - 4.5, 6, 6), 0, 3200);
        p.drawPoint(QPointF(x, y + 4.5));
    }
    p.restore();
}

void paint_nav_row(QPainter& p, const QSizeF& size, const NavRowLook& look) {
    const QRectF r(0, 1, size.width(), size.height() - 2);
    const double cx = r.center().x(), cy = r.center().y();
    const bool checked = look.checked;
    // A checked row gets no wash, however far the hover has come.
    if (look.h > 0.01 && !checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(qc("#FFFFFF", static_cast<int>(10 * look.h)));
        p.drawRoundedRect(r, tokens::R_MD, tokens::R_MD);
    }
    const QColor icon_color = qc(checked ? tokens::TEXT : tokens::TEXT_2);
    if (r.width() < 100) {
        if (!look.mode.isEmpty()) {
            cover_with_ring(p, QRectF(cx - 16, cy - 11, 32, 22), look.mode);
            if (look.mark == "running") {
                p.setPen(QPen(qc(tokens::BG_2), 2));
                p.setBrush(qc(tokens::GREEN));
                // The dot sits on the cover's upper right corner, and its ring in the background
                // colour sets it off from the picture. Other marks are not drawn in the compact
                // layout.
                p.drawEllipse(QPointF(cx + 15, cy - 10), 4, 4);
            }
        } else if (!look.icon.isEmpty()) {
            paint_glyph(p, look.icon, QPointF(cx, cy), icon_color);
        }
        return;
    }
    double x = 12.0;
    if (!look.mode.isEmpty()) {
        cover_with_ring(p, QRectF(x, cy - 11, 32, 22), look.mode);
        // 32 px of cover and a gap of 12, so a game's name starts at 56; after an icon it starts
        // at 44.
        x += 44;
    } else if (!look.icon.isEmpty()) {
        paint_glyph(p, look.icon, QPointF(x + 9, cy), icon_color);
        x += 32;
    }
    p.setFont(_font(14, checked ? QFont::Bold : QFont::DemiBold));
    p.setPen(qc(checked || look.h > 0.5 ? tokens::TEXT : tokens::TEXT_2));
    // Measured with the font just set, since the bold of a checked row runs wider. The 30 px at
    // the right stay free for the mark, drawn or not: a game row 200 px wide leaves 200 - 56 - 30
    // = 114 for the name.
    const QString name = QFontMetricsF(p.font()).elidedText(look.text, Qt::ElideRight, r.width() - x - 30);
    p.drawText(QRectF(x, r.top(), r.width() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, name);

    const double mx = r.right() - 16, my = cy;
    if (look.mark == "running") {
        p.setPen(Qt::NoPen);
        p.setBrush(qc(tokens::GREEN));
        p.drawEllipse(QPointF(mx, my), 3.5, 3.5);
    } else if (look.mark == "external") {
        p.setPen(QPen(qc(tokens::TEXT_3), 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(mx - 3, my + 3), QPointF(mx + 3, my - 3));
        p.drawLine(QPointF(mx - 1, my - 3), QPointF(mx + 3, my - 3));
        p.drawLine(QPointF(mx + 3, my - 3), QPointF(mx + 3, my + 1));
    }
}

NavRow::NavRow(const QString& text, const QString& icon_, const QString& mode_)
    : QPushButton(text), icon(icon_), mode(mode_) {
    setCursor(Qt::PointingHandCursor);
    // The height is chosen once, here; a mode assigned later does not change it.
    setFixedHeight(mode.isEmpty() ? 38 : 40);
    setCheckable(true);
    setFlat(true);
    setFocusPolicy(Qt::TabFocus);
    ha_ = _anim(
        this, [this](const QVariant& v) { set_h(v.toDouble()); }, tokens::FAST);
    setStyleSheet("background:transparent;border:none");
}

void NavRow::set_h(double v) {
    h_ = v;
    update();
}

// icon, mode and mark are plain public fields, so a change to them shows only at the next repaint;
// whoever sets one has to call update().
NavRowLook NavRow::look() const { return {text(), icon, mode, mark, h_, isChecked()}; }

// A fixed width keeps a long name from widening the sidebar's hint.
QSize NavRow::sizeHint() const { return QSize(200, height()); }

void NavRow::enterEvent(QEnterEvent* e) {
    _go(*ha_, h_, 1.0);
    QPushButton::enterEvent(e);
}

void NavRow::leaveEvent(QEvent* e) {
    _go(*ha_, h_, 0.0);
    QPushButton::leaveEvent(e);
}

void NavRow::paintEvent(QPaintEvent*) {
    // QPushButton's own painting is not called, so nothing of the style's button shows.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_nav_row(p, QSizeF(size()), look());
    p.end();
}

}  // namespace ostrel::qtui::launcher
