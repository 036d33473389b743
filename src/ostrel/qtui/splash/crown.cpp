#include "ostrel/qtui/splash/crown.hpp"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <array>

#include "ostrel/qtui/kit/look/tokens.hpp"

namespace ostrel::qtui::splash {

namespace {

struct Cell {
    double x, y, w, h;
    const char* color;
};

// Designed on 256 x 256 units; later cells lie over earlier ones.
constexpr std::array<Cell, 11> CROWN = {{
    {48, 80, 32, 32, "#F59E0B"},
    {112, 64, 32, 48, "#F59E0B"},
    {176, 80, 32, 32, "#F59E0B"},
    {48, 112, 160, 64, "#F59E0B"},
    {48, 80, 16, 16, "#FDE68A"},
    {112, 64, 16, 16, "#FDE68A"},
    {176, 80, 16, 16, "#FDE68A"},
    {48, 112, 160, 16, "#FDE68A"},
    {80, 136, 16, 16, "#4F46E5"},
    {120, 136, 16, 16, "#4F46E5"},
    {160, 136, 16, 16, "#4F46E5"},
}};

// (first column, first row, columns, rows) on the 16 x 12 grid.
constexpr std::array<std::array<int, 4>, 10> MARK = {{
    {0, 2, 2, 2},
    {7, 0, 2, 2},
    {14, 2, 2, 2},
    {1, 4, 2, 5},
    {13, 4, 2, 5},
    {3, 5, 2, 4},
    {11, 5, 2, 4},
    {6, 2, 4, 7},
    {5, 5, 6, 4},
    {1, 9, 14, 3},
}};

}  // namespace

void paint_crown(QPainter& p, const QRectF& r, bool ring) {
    const double s = r.width() / 256.0;
    p.save();
    p.translate(r.topLeft());
    p.setRenderHint(QPainter::Antialiasing, true);
    if (ring) {
        p.setPen(QPen(tokens::qc("#6D5BFF"), std::max(1.4, 10.0 * s)));
        p.setBrush(tokens::qc("#14161A"));
        p.drawRoundedRect(QRectF(8 * s, 8 * s, 240 * s, 240 * s), 56 * s, 56 * s);
    }
    // Hard pixel edges for the crown.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const Cell& c : CROWN) p.fillRect(QRectF(c.x * s, c.y * s, c.w * s, c.h * s), tokens::qc(c.color));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(tokens::qc("#14161A"), std::max(1.0, 8.0 * s)));
    p.setBrush(tokens::qc("#EF4444"));
    p.drawEllipse(QPointF(196 * s, 196 * s), 22 * s, 22 * s);
    p.restore();
}

void paint_crown_mark(QPainter& p, const QRectF& r, const QColor& color) {
    const double u = r.width() / 16.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Each rectangle is its own fill: where two overlap a translucent colour shows denser.
    for (const auto& m : MARK)
        p.fillRect(QRectF(r.x() + m[0] * u, r.y() + m[1] * u, m[2] * u, m[3] * u), color);
    p.restore();
}

}  // namespace ostrel::qtui::splash
