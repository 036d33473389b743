/*
 * Paints a game's card from a plain GameCardLook value and wraps that painting in a widget that
 * acts like a button. GameCard builds a new look for each paint from its fields, its hover level
 * h_ and the focus state; paint_game_card needs nothing else from the widget. Entering and leaving
 * drive h_ between 0 and 1 through the hover animation, whose setter asks for a repaint. Measuring
 * and drawing the badge share one font, so the pill fits its text.
 */
#include "ostrel/qtui/launcher/game_card.hpp"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>
#include <cmath>

#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/kit/stage/game_tint.hpp"
#include "ostrel/qtui/launcher/cover.hpp"
#include "ostrel/qtui/launcher/paint_kit.hpp"

namespace ostrel::qtui::launcher {

namespace {

using tokens::qc;

QFont badge_font() { return _font(11, QFont::ExtraBold, 1.0); }

}  // namespace

double badge_width(const QString& badge) {
    // 30 is 10 px of padding on each side plus the 10 px by which the running dot shifts the text;
    // 20 is the padding alone. The badge is compared as given, before upper-casing, just as
    // paint_game_card does.
    return QFontMetricsF(badge_font()).horizontalAdvance(badge.toUpper()) + (badge == "Running" ? 30 : 20);
}

void paint_game_card(QPainter& p, const QSizeF& size, const GameCardLook& look) {
    const QRectF all(QPointF(0, 0), size);
    const double lift = 4 * look.h;
    // Both edges move up by the same lift, so the card keeps its height: in a 236 px widget it
    // spans 8 to 228 at rest and 4 to 224 at h = 1.
    const QRectF r = all.adjusted(6, 8 - lift, -6, -8 - lift);
    const auto tint_hex = stage::game_tint(look.mode.toStdString());
    const QColor tint = qc(tint_hex ? *tint_hex : tokens::VIOLET);
    if (look.h > 0.01) {
        QRadialGradient g(QPointF(r.center().x(), r.bottom()), 0.7 * r.width());
        QColor c = tint;
        c.setAlpha(static_cast<int>(70 * look.h));
        g.setColorAt(0, c);
        c.setAlpha(0);
        g.setColorAt(1, c);
        p.fillRect(all, g);
    }
    QPainterPath path;
    path.addRoundedRect(r, tokens::R_LG, tokens::R_LG);
    p.fillPath(path, qc(tokens::MILK));
    const QRectF art(r.left(), r.top(), r.width(), r.height() - 62);
    draw_cover(p, art, look.mode.toStdString(), tokens::R_LG, 1.0 + 0.05 * look.h);
    // The clip keeps the square-cornered fade and band inside the rounded card. It must end before
    // the focus ring, which lies outside the path.
    p.save();
    p.setClipPath(path);
    QLinearGradient fade(QPointF(0, art.bottom() - 40), QPointF(0, art.bottom()));
    fade.setColorAt(0, qc(tokens::MILK, 0));
    fade.setColorAt(1, qc(tokens::MILK, 255));
    p.fillRect(QRectF(r.left(), art.bottom() - 40, r.width(), 40), fade);
    p.fillRect(QRectF(r.left(), art.bottom(), r.width(), r.bottom() - art.bottom()), qc(tokens::MILK));
    p.restore();

    const double tw = r.width() - 32;
    p.setPen(qc(tokens::TEXT));
    QFont title = _font(16, QFont::ExtraBold);
    p.setFont(title);
    p.drawText(QRectF(r.left() + 16, art.bottom() + 6, tw, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(title).elidedText(look.name, Qt::ElideRight, tw));
    p.setPen(qc(tokens::TEXT_3));
    QFont desc = _font(12, QFont::DemiBold);
    p.setFont(desc);
    p.drawText(QRectF(r.left() + 16, art.bottom() + 30, tw, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(desc).elidedText(look.desc, Qt::ElideRight, tw));

    const bool running = look.badge == "Running";
    const QColor col = qc(running ? tokens::GREEN : tokens::TEXT);
    p.setFont(badge_font());
    const QRectF b(r.left() + 12, r.top() + 12, badge_width(look.badge), 24);
    p.setPen(QPen(qc("#FFFFFF", 36), 1));
    p.setBrush(qc("#07060E", 190));
    p.drawRoundedRect(b, 12, 12);
    double tx = b.left() + 10;
    if (running) {
        p.setPen(Qt::NoPen);
        p.setBrush(qc(tokens::GREEN));
        p.drawEllipse(QPointF(b.left() + 13, b.center().y()), 3.5, 3.5);
        tx += 10;
    }
    p.setPen(col);
    p.drawText(QRectF(tx, b.top(), b.width(), b.height()), Qt::AlignVCenter | Qt::AlignLeft,
               look.badge.toUpper());

    p.setPen(QPen(qc("#FFFFFF", static_cast<int>(71 + 40 * look.h)), 1));
    // The badge left its brush set; without NoBrush, drawPath would fill the whole card with it.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    _milk_highlight(p, r, tokens::R_LG);
    if (look.focused) {
        p.setPen(QPen(qc(tokens::VIOLET), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(-2, -2, 2, 2), tokens::R_LG + 2, tokens::R_LG + 2);
    }
}

void GameCard::set_badge(const QString& b) {
    if (b == badge) return;
    badge = b;
    setAccessibleName(name + ", " + badge);
    update();
}

GameCard::GameCard(const QString& mode_, const QString& name_, const QString& desc_, const QString& badge_)
    : mode(mode_), name(name_), desc(desc_), badge(badge_) {
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(220);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(236);
    // Tab gives focus, a click does not. QWidget repaints on focus changes by itself, which brings
    // the ring in and out.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(name + ", " + badge);
    ha_ = _anim(this, [this](const QVariant& v) {
        h_ = v.toDouble();
        update();
    });
}

void GameCard::enterEvent(QEnterEvent*) {
    // Starting from the current h_ avoids a jump when the pointer turns back halfway.
    _go(*ha_, h_, 1.0);
    Q_EMIT hovered(mode);
}

void GameCard::leaveEvent(QEvent*) {
    _go(*ha_, h_, 0.0);
    Q_EMIT hovered(QString());
}

void GameCard::mouseReleaseEvent(QMouseEvent* e) {
    const QPointF at = e->position();
    // rect() works in whole pixels, so the position is rounded first: on a 300 px wide card x =
    // 299.4 becomes 299 and counts, 299.6 becomes 300 and does not.
    const QPoint whole(static_cast<int>(std::nearbyint(at.x())), static_cast<int>(std::nearbyint(at.y())));
    if (e->button() == Qt::LeftButton && rect().contains(whole)) Q_EMIT clicked(mode);
}

void GameCard::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            Q_EMIT clicked(mode);
            return;
        default:
            QWidget::keyPressEvent(e);
    }
}

void GameCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_game_card(p, QSizeF(size()), look());
    p.end();
}

}  // namespace ostrel::qtui::launcher

#include "moc_game_card.cpp"
