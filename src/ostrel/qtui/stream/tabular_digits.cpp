/*
 * Measures the widest digit once, then draws characters in equal cells, so a row's width depends
 * only on its length.
 */
#include "ostrel/qtui/stream/tabular_digits.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace ostrel::qtui::stream {

TabularDigits::TabularDigits(const QFont& font) : font_(font) {
    const QFontMetricsF fm(font_);
    for (char d = '0'; d <= '9'; ++d) cell_ = std::max(cell_, fm.horizontalAdvance(QChar(d)));
}

void TabularDigits::draw(QPainter& p, const QRectF& rect, const QString& text) const {
    const QFontMetricsF fm(font_);
    p.setFont(font_);
    double x = rect.center().x() - width(text) / 2;
    // drawText wants the baseline: with centre 50, ascent 30 and descent 10 it is 50 - 20 + 30 =
    // 60.
    const double baseline = rect.center().y() - (fm.ascent() + fm.descent()) / 2 + fm.ascent();
    for (const QChar ch : text) {
        p.drawText(QPointF(x + (cell_ - fm.horizontalAdvance(ch)) / 2, baseline), QString(ch));
        x += cell_;
    }
}

}  // namespace ostrel::qtui::stream
