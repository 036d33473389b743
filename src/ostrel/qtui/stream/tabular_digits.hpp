#pragma once

// Tabular figures without the font feature (QFont::setFeature needs Qt 6.7): each character is
// drawn centred in a cell as wide as the font's widest digit, the row centred in the rectangle as
// AlignCenter centres one line, so a counting number does not jitter.
//
//   TabularDigits(font).draw(p, rect, "45");

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace ostrel::qtui::stream {

class TabularDigits {
public:
    explicit TabularDigits(const QFont& font);
    // The width of one cell: the widest of the ten digits.
    double cell() const { return cell_; }
    double width(const QString& text) const { return cell_ * double(text.size()); }
    // Draws `text` with the painter's pen in `font`.
    void draw(QPainter& p, const QRectF& rect, const QString& text) const;

private:
    QFont font_;
    double cell_ = 0;
};

}  // namespace ostrel::qtui::stream
