/*
 * Turns a text into polygons and squares on a row of cells centred in a box, then paints them.
 * seven_seg_shapes does all the measuring, with every size a fraction of the height h except the
 * stroke's lower limit; seven_seg only sets the brush and draws the shapes in their order.
 */
#include "ostrel/qtui/stream/seven_seg.hpp"

#include <QPainter>
#include <algorithm>

namespace ostrel::qtui::stream {

const std::map<QChar, const char*>& SEGMENTS() {
    static const std::map<QChar, const char*> table{
        {QChar('0'), "abcdef"},  {QChar('1'), "bc"},     {QChar('2'), "abged"},  {QChar('3'), "abgcd"},
        {QChar('4'), "fgbc"},    {QChar('5'), "afgcd"},  {QChar('6'), "afgedc"}, {QChar('7'), "abc"},
        {QChar('8'), "abcdefg"}, {QChar('9'), "abcdfg"},
    };
    return table;
}

namespace {

// One segment: a hexagon of thickness t whose centre line runs from (x0, y0) over `length`.
QPolygonF seg(double x0, double y0, bool horizontal, double length, double t) {
    // The pointed ends make the joints: a horizontal and a vertical segment starting at the same
    // point share the slanted edge from (x0, y0) to (x0 + s, y0 + s), so they touch without
    // overlapping.
    const double s = t / 2;
    if (horizontal)
        return QPolygonF({QPointF(x0, y0), QPointF(x0 + s, y0 - s), QPointF(x0 + length - s, y0 - s),
                          QPointF(x0 + length, y0), QPointF(x0 + length - s, y0 + s),
                          QPointF(x0 + s, y0 + s)});
    return QPolygonF({QPointF(x0, y0), QPointF(x0 + s, y0 + s), QPointF(x0 + s, y0 + length - s),
                      QPointF(x0, y0 + length), QPointF(x0 - s, y0 + length - s), QPointF(x0 - s, y0 + s)});
}

}  // namespace

SevenSegLayout seven_seg_shapes(const QRectF& box, const QString& text, double h) {
    SevenSegLayout l;
    l.w = 0.56 * h;
    // The stroke never gets thinner than 2: at h = 10 the fraction gives 1.8, so 2 is used.
    l.t = std::max(2.0, 0.18 * h);
    l.gap = 0.14 * h;
    // At h = 100 a digit is 56 wide, a colon 22 and a gap 14, so "1:2" takes 56 + 22 + 56 + 2 * 14
    // = 162.
    for (const QChar ch : text) l.total += ch == QChar(':') ? 0.22 * h : l.w;
    // An empty text has no gaps; without the test it would count -1 of them and get a negative
    // width.
    if (!text.isEmpty()) l.total += l.gap * double(text.size() - 1);
    double x = box.center().x() - l.total / 2;
    l.y = box.center().y() - h / 2;
    const double y = l.y;
    const double t = l.t;
    for (const QChar ch : text) {
        const double cw = ch == QChar(':') ? 0.22 * h : l.w;
        l.cells.emplace_back(x, y, cw, h);
        if (ch == QChar(':')) {
            // At h = 100 the stroke is 18 and each square 16.2 wide, centred 30 and 70 below the
            // cell's top.
            const double d = 0.9 * t;
            for (const double yy : {y + 0.3 * h, y + 0.7 * h})
                l.shapes.push_back({true, {}, QRectF(x + cw / 2 - d / 2, yy - d / 2, d, d)});
        } else if (auto it = SEGMENTS().find(ch); it != SEGMENTS().end()) {
            // Centre lines lie half a stroke inside the cell, so the outer flanks end on its
            // edges: at h = 100 they run from x + 9 to x + 47.
            const double x0 = x + t / 2;
            const double x1 = x + cw - t / 2;
            const double half = h / 2;
            for (const char* s = it->second; *s; ++s) {
                QPolygonF poly;
                switch (*s) {
                    case 'a':
                        poly = seg(x0, y + t / 2, true, x1 - x0, t);
                        break;
                    case 'g':
                        poly = seg(x0, y + half, true, x1 - x0, t);
                        break;
                    case 'd':
                        poly = seg(x0, y + h - t / 2, true, x1 - x0, t);
                        break;
                    case 'f':
                        // Upper verticals end at the middle line, where the lower ones begin: at h
                        // = 100 this one runs from y + 9 over 41 to y + 50, and 'e' from there to
                        // y + 91, the centre line of 'd'.
                        poly = seg(x0, y + t / 2, false, half - t / 2, t);
                        break;
                    case 'b':
                        poly = seg(x1, y + t / 2, false, half - t / 2, t);
                        break;
                    case 'e':
                        poly = seg(x0, y + half, false, half - t / 2, t);
                        break;
                    case 'c':
                        poly = seg(x1, y + half, false, half - t / 2, t);
                        break;
                    default:
                        // Continues the loop over the letters, so no empty polygon is added.
                        continue;
                }
                l.shapes.push_back({false, poly, {}});
            }
        }
        x += cw + l.gap;
    }
    return l;
}

void seven_seg(QPainter& p, const QRectF& box, const QString& text, double h, const QColor& color) {
    // A pen would draw an outline and make the strokes thicker than the layout measured.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (const SevenSegShape& s : seven_seg_shapes(box, text, h).shapes) {
        if (s.square)
            p.drawRect(s.rect);
        else
            p.drawPolygon(s.poly);
    }
}

}  // namespace ostrel::qtui::stream
