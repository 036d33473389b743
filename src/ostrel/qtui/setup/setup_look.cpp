/*
 * Computes the guide's geometry and paints its backdrop and dots without keeping any state, so
 * equal inputs give equal places. Most of it hangs on the window's height: crown_at gives
 * fractions of it, crown_px turns them into pixels, and both the ring and the glows are placed
 * from that result. The remaining functions build the styled labels and page layouts.
 */
#include "ostrel/qtui/setup/setup_look.hpp"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::qtui::setup_look {

CrownPlacement crown_at(std::string_view screen) {
    if (screen == "ready") return {0.0, 0.265, 0.24};
    if (screen == "done") return {0.0, 0.22, 0.5};
    return {0.0, 0.25, 0.3};
}

bool motion() { return motion::motion_ok(); }

CrownPx crown_px(QSize size, std::string_view screen) {
    const double w = size.width();
    const double h = size.height();
    const CrownPlacement k = crown_at(screen);
    // k.y points up while pixels count down, hence the minus. For "ready" in 1180 x 760 the centre
    // is x 590, y 380 - 201.4 = 178.6, and the size 182.4.
    return {w / 2.0 + k.x * h, h / 2.0 - k.y * h, k.size * h};
}

QRect place_on(QSize wanted, const QRect& area, const QMargins& frame) {
    // The frame is added before the limit, so the title bar fits too. Asking for 1180 x 760 with a
    // 30 px top frame on a 1024 x 700 area gives an outer 1024 x 700 and a client height of 670.
    const QSize outer = (wanted.grownBy(frame)).boundedTo(area.size());
    QRect r(QPoint(0, 0), outer);
    r.moveCenter(area.center());
    // An odd spare pixel leaves QRect::center one short of the middle: keep the frame inside.
    r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() - r.width() + 1)));
    r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() - r.height() + 1)));
    return r.marginsRemoved(frame);
}

QRect dots_rect(QSize size) { return {0, size.height() - 44, size.width(), 20}; }

// At 1180 x 760 the column is 620 wide from x 280, and runs from 304 to min(744, 716 - 8) = 708, a
// height of 404. In a very low window the bottom may lie above the top; the height is then 0, not
// negative.
QRect column_rect(QSize size) {
    const int w = size.width();
    const int h = size.height();
    const int cw = std::min(620, w - 64);
    const int top = static_cast<int>(h * 0.4);
    // The column ends 8 px above the step dots: an opened Details box must not cover them.
    const int bottom = std::min(static_cast<int>(h * 0.98), dots_rect(size).top() - 8);
    return {(w - cw) / 2, top, cw, std::max(0, bottom - top)};
}

QRect ring_rect(QSize size, std::string_view screen) {
    const CrownPx c = crown_px(size, screen);
    const int d = static_cast<int>(c.size * 1.25);
    return {static_cast<int>(c.cx - d / 2.0), static_cast<int>(c.cy - d / 2.0 - c.size * 0.02), d, d};
}

void paint_backdrop(QPainter& p, QSize size, std::string_view screen) {
    const QRect all(QPoint(0, 0), size);
    p.fillRect(all, QColor("#07060D"));
    const CrownPx c = crown_px(size, screen);
    const struct {
        double radius;
        QColor colour;
    } glows[] = {{c.size * 1.6, QColor(155, 123, 255, 90)}, {c.size * 0.8, QColor(255, 122, 200, 60)}};
    for (const auto& g : glows) {
        QRadialGradient grad(QPointF(c.cx, c.cy), g.radius, QPointF(c.cx, c.cy));
        QColor clear = g.colour;
        // Ends in the same colour at zero alpha. Past its radius a gradient repeats its last stop,
        // so filling the whole window adds nothing outside the glow.
        clear.setAlpha(0);
        grad.setColorAt(0.0, g.colour);
        grad.setColorAt(1.0, clear);
        p.fillRect(all, grad);
    }
}

// Draws around y = 10, the middle of the 20 px strip, so the painter's origin must be the strip's
// corner. Three names at width 1180 put dots at 568, 590 and 612. A `current` not among the names
// leaves all dots dim.
void paint_dots(QPainter& p, int width, const std::vector<std::string>& names, std::string_view current) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const double n = static_cast<double>(names.size());
    const double x0 = width / 2.0 - (n - 1.0) * 11.0;
    p.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool on = names[i] == current;
        p.setBrush(QColor(255, 255, 255, on ? 230 : 70));
        const double r = on ? 4.0 : 3.0;
        p.drawEllipse(QPointF(x0 + 22.0 * static_cast<double>(i), 10.0), r, r);
    }
}

QLabel* title(const QString& html) {
    auto* l = new QLabel(html);
    l->setTextFormat(Qt::RichText);
    l->setAlignment(Qt::AlignHCenter);
    l->setWordWrap(true);
    l->setStyleSheet("font-family: '" + qs(theme::FONT) +
                     "'; font-size: 50px; font-weight: 300; color: #FFFFFF; background: transparent;");
    return l;
}

QString accent(const QString& word) {
    return "<span style=\"font-family: '" + qs(theme::SERIF) +
           "'; font-style: italic; font-weight: 400; color: #F1DEFF;\">" + word + "</span>";
}

QLabel* sub(const QString& text) {
    auto* l = new QLabel(text);
    // Qt decides from the text whether it is markup, so text from outside must be escaped by the
    // caller.
    l->setTextFormat(Qt::AutoText);
    l->setAlignment(Qt::AlignHCenter);
    l->setWordWrap(true);
    l->setOpenExternalLinks(true);
    l->setStyleSheet("font-size: 16px; color: rgba(255,255,255,0.62); background: transparent;");
    return l;
}

std::pair<QWidget*, QVBoxLayout*> screen() {
    auto* w = new QWidget;
    // Lets the backdrop behind the page show through.
    w->setAttribute(Qt::WA_TranslucentBackground);
    QVBoxLayout* lay = widgets::vbox(w, {}, 14);
    return {w, lay};
}

void center(QBoxLayout* lay, std::initializer_list<QWidget*> ws, int spacing) {
    // Made without a parent widget, because addLayout below hands the row to `lay`.
    QHBoxLayout* row = widgets::hbox(nullptr, {}, spacing);
    row->addStretch(1);
    for (QWidget* w : ws) row->addWidget(w);
    row->addStretch(1);
    lay->addLayout(row);
}

}  // namespace ostrel::qtui::setup_look
