#include "ostrel/qtui/kit/widgets/badges.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ostrel/qtui/kit/look/theme_manager.hpp"

namespace ostrel::qtui::widgets {

namespace {

struct CrownPiece {
    int x, y, w, h;
    const char* colour;
};

// Later rows lie on earlier ones.
constexpr CrownPiece CROWN[] = {
    {48, 80, 32, 32, "#F59E0B"},   {112, 64, 32, 48, "#F59E0B"},  {176, 80, 32, 32, "#F59E0B"},
    {48, 112, 160, 64, "#F59E0B"}, {48, 80, 16, 16, "#FDE68A"},   {112, 64, 16, 16, "#FDE68A"},
    {176, 80, 16, 16, "#FDE68A"},  {48, 112, 160, 16, "#FDE68A"}, {80, 136, 16, 16, "#4F46E5"},
    {120, 136, 16, 16, "#4F46E5"}, {160, 136, 16, 16, "#4F46E5"},
};

}  // namespace

LogoTile::LogoTile(int size, int radius) : radius_(radius) { setFixedSize(size, size); }

void paint_logo(QPainter& p, double width) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const double s = width / 256;
    p.setPen(QPen(QColor("#6D5BFF"), std::max(1.4, 10 * s)));
    p.setBrush(QColor("#14161A"));
    p.drawRoundedRect(QRectF(8 * s, 8 * s, 240 * s, 240 * s), 56 * s, 56 * s);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const auto& c : CROWN) p.fillRect(QRectF(c.x * s, c.y * s, c.w * s, c.h * s), QColor(c.colour));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor("#14161A"), std::max(1.0, 8 * s)));
    p.setBrush(QColor("#EF4444"));
    p.drawEllipse(QPointF(196 * s, 196 * s), 22 * s, 22 * s);
    p.restore();
}

void LogoTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint_logo(p, width());
}

ThemeToggle::ThemeToggle() {
    setProperty("kind", QStringLiteral("round"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(34, 34);
    _sync();
    connect(theme::manager(), &theme::ThemeManager::changed, this, [this] {
        _sync();
        update();
    });
}

void ThemeToggle::_sync() {
    setToolTip(theme::manager()->name() == "dark" ? QStringLiteral("Switch to light mode")
                                                  : QStringLiteral("Switch to dark mode"));
    setAccessibleName(toolTip());
}

void paint_theme_icon(QPainter& p, QSizeF size, bool night, const QColor& col) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size.width() / 2, size.height() / 2);
    if (night) {
        QPen pen(col, 1.8, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 4.2, 4.2);
        for (int i = 0; i < 8; ++i) {
            double a = i * std::numbers::pi / 4;
            p.drawLine(QPointF(c.x() + 7 * std::cos(a), c.y() + 7 * std::sin(a)),
                       QPointF(c.x() + 9 * std::cos(a), c.y() + 9 * std::sin(a)));
        }
    } else {
        QPainterPath outer;
        outer.addEllipse(c, 7, 7);
        QPainterPath cut;
        cut.addEllipse(QPointF(c.x() + 4, c.y() - 3.5), 6, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(col);
        p.drawPath(outer.subtracted(cut));
    }
    p.restore();
}

void ThemeToggle::paintEvent(QPaintEvent* e) {
    QPushButton::paintEvent(e);
    QPainter p(this);
    paint_theme_icon(p, QSizeF(size()), theme::manager()->name() == "dark", theme::tok("text"));
}

}  // namespace ostrel::qtui::widgets
