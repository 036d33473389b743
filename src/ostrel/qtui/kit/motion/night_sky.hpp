#pragma once

// The painted night sky behind the window when the OpenGL backdrop is not used: a violet-to-rose
// gradient, three soft glows, pixel stars and two rows of floating voxel islands under a faint
// veil. Every random choice comes from a generator seeded with 1123 and made anew for each
// painting, so one size and ratio always gives the same picture. The hard-edged part is a plan of
// fills that tests can read; paint_sky draws it.

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <vector>

namespace ostrel::qtui::motion {

struct SkyFill {
    QRectF rect;   // logical pixels
    QColor color;  // with its alpha
};

struct SkyIsland {
    int row = 0;  // 0 far, 1 near
    double x = 0.0;
    int columns = 0;
    int depth = 0;
    bool lamp = false;
};

struct SkyPlan {
    std::vector<SkyFill> stars;    // in draw order
    std::vector<SkyFill> islands;  // the island fills (bodies, tops, lamps) in draw order
    std::vector<SkyIsland> island_list;
};

// The stars and islands of a w x h logical sky, in the order they are drawn.
SkyPlan plan_sky(int w, int h);

// A new max(1, int(w*dpr)) x max(1, int(h*dpr)) pixmap carrying `dpr`, opaque.
QPixmap paint_sky(int w, int h, double dpr = 1.0);

// The device-pixel source rectangle of a logical rectangle in a picture of ratio d (each of x, y,
// width and height truncated).
QRect sky_source(const QRect& logical, double d);

}  // namespace ostrel::qtui::motion
