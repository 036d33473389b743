#pragma once

// Seven-segment characters for the countdown's number: upright cells with six-cornered segments
// that meet without a seam, a narrow cell for ":", nothing (but the cell) for any other character.
// The geometry is a pure function; seven_seg draws it.
//
//   seven_seg(p, QRectF(0, 0, 260, 260), "45", 104.0, QColor("#EF4444"));

#include <QColor>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <map>
#include <vector>

class QPainter;

namespace ostrel::qtui::stream {

// The lit segments of each digit, in drawing order (a top, b upper right, c lower right, d bottom,
// e lower left, f upper left, g middle).
const std::map<QChar, const char*>& SEGMENTS();

struct SevenSegShape {
    bool square = false;  // a colon's square (rect), else a segment (poly)
    QPolygonF poly;
    QRectF rect;
};

struct SevenSegLayout {
    double w = 0;      // a digit cell's width
    double t = 0;      // the stroke
    double gap = 0;    // between cells
    double total = 0;  // the block's width
    double y = 0;      // the cells' top
    std::vector<QRectF> cells;
    std::vector<SevenSegShape> shapes;  // in drawing order
};

SevenSegLayout seven_seg_shapes(const QRectF& box, const QString& text, double h);

// Draws `text` centred in `box` at height `h` in exactly `color`; leaves the painter with no pen
// and `color` as its brush.
void seven_seg(QPainter& p, const QRectF& box, const QString& text, double h, const QColor& color);

}  // namespace ostrel::qtui::stream
