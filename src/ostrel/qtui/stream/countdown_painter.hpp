#pragma once

// One frame of the countdown window: background, dial, track, the arc that empties and turns to
// the warning and danger colours (pulsing in the last seconds), the number in seven-segment digits
// or the program's font, and PAUSED or DELETING below the dial. A frame is a pure function of the
// look, the summary, the interpolated time and the size; countdown_frame gives its derived values.
//
//   CountdownPainter().paint(p, QSizeF(size()), tm, b, remaining);

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "ostrel/util/json.hpp"

class QPainter;

namespace ostrel::qtui::stream {

struct CountdownFrame {
    // The background: filled with `bg`, or cleared to transparent when `clear`.
    bool clear = false;
    QColor bg;
    double size = 0, ring = 0, dur = 0, rem = 0, frac = 0, warn_s = 0, danger_s = 0;
    QColor col;  // the arc's colour
    bool paused = false, deleting = false;
    double m = 0;
    QRectF face;
    QRectF outer;
    QColor face_color, track_color;
    double pulse = 0;
    double arc_width = 0;
    Qt::PenCapStyle arc_cap = Qt::RoundCap;
    bool arc = false;  // an arc is drawn (frac > 0)
    int span = 0;      // sixteenths of a degree, negative: clockwise from the top
    QString txt;
    QColor tc;
    bool digital = true;
    double digit_h = 0;    // digital digits' height
    int font_px = 0;       // the font number's pixel size
    double shadow_dy = 0;  // the font number's shadow offset
    QString word;          // empty: no label
    QColor word_color;
    int label_px = 0;
    double label_spacing = 0;
};

CountdownFrame countdown_frame(const Json& tm, const Json& b, double remaining);

class CountdownPainter {
public:
    void paint(QPainter& p, QSizeF area, const Json& tm, const Json& b, double remaining) const;
};

}  // namespace ostrel::qtui::stream
