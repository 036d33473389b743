/*
 * Builds the sky in two stages: plan_sky() turns a size into lists of coloured rectangles, and
 * paint_sky() draws the gradient, the glows, that plan and a veil into a pixmap. The plan is in
 * logical pixels, and the pixmap's ratio scales it while drawing. The random draws come from one
 * generator in a fixed sequence, so adding, removing or reordering one changes whatever is drawn
 * after it.
 */
#include "ostrel/qtui/kit/motion/night_sky.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/util/pyrandom.hpp"

namespace ostrel::qtui::motion {

namespace {

constexpr std::int64_t SEED = 1123;

struct Row {
    double base;
    const char* top;
    const char* body;
    int size;
    int alpha;
    double lift;
    int drop;
    int lamp_alpha;
    int gap;
};

// The far row comes first, so the near row is painted over it. `base` and `lift` are fractions of
// the sky's height; `size`, `drop` and `gap` are logical pixels.
constexpr Row ROWS[2] = {
    {0.93, "#3A2A6E", "#1C1140", 14, 150, 0.09, 0, 70, 160},
    {1.0, "#2F5A44", "#160C33", 18, 210, 0.05, 18, 120, 220},
};

constexpr int COLUMNS[] = {4, 5, 6, 7, 9};
// The value 3 is listed twice, so an even choice picks it half the time.
constexpr int DEPTHS[] = {2, 3, 3, 4};

}  // namespace

SkyPlan plan_sky(int w, int h) {
    SkyPlan plan;
    py::Random rnd(SEED);
    const double W = w, H = h;
    // One star for each 7000 square pixels: 1400 x 900 gives 180. The product is formed in long
    // long so that it cannot overflow int.
    const long long n = (static_cast<long long>(w) * h) / 7000;
    plan.stars.reserve(static_cast<std::size_t>(std::max(0LL, n)));
    for (long long i = 0; i < n; ++i) {
        double x = rnd.random() * W;
        // The power crowds stars towards the top: a draw of 0.5 lands near 0.25 H instead of 0.41
        // H, and no star starts below 0.82 H.
        double y = std::pow(rnd.random(), 1.7) * H * 0.82;
        int s = rnd.random() < 0.8 ? 2 : 3;
        const char* colour = rnd.random() < 0.7 ? "#FFFFFF" : "#C9C0FF";
        // Stars dim with depth: alpha lies between 40 and 160 at the top edge, but between 40 and
        // 100 halfway down.
        int alpha = static_cast<int>(40 + rnd.random() * 120 * (1 - y / H));
        plan.stars.push_back({QRectF(std::trunc(x), std::trunc(y), s, s), tokens::qc(colour, alpha)});
    }
    for (int r = 0; r < 2; ++r) {
        const Row& row = ROWS[r];
        const double size = row.size;
        // Starting up to 80 px left of the edge lets the first island be cut off by it.
        double x = -rnd.random() * 80;
        while (x < W) {
            int bw = COLUMNS[rnd.choice(5)];
            int depth = DEPTHS[rnd.choice(4)];
            double lift = rnd.random() * H * row.lift;
            // y0 is the island's top edge. In the near row with H = 900, no lift and depth 3 it is
            // 900 - 54 - 18 = 828, so the longest columns end at 882.
            double y0 = H * row.base - lift - depth * size - row.drop;
            QColor body = tokens::qc(row.body, row.alpha);
            QColor top = tokens::qc(row.top, row.alpha);
            for (int i = 0; i < bw; ++i) {
                // The underside tapers: the outer columns lose one block, and their inner
                // neighbours may lose one on islands deeper than 2. The random draw sits last in
                // the condition, so it is consumed only for those neighbours.
                int e1 = (i == 0 || i == bw - 1) ? 1 : 0;
                int e2 = 0;
                if ((i == 1 || i == bw - 2) && depth > 2 && rnd.random() < 0.5) e2 = 1;
                int d = depth - e1 - e2;
                double bx = x + i * size;
                plan.islands.push_back({QRectF(bx, y0, size, size * std::max(1, d)), body});
                plan.islands.push_back({QRectF(bx, y0, size, std::max(3, row.size / 3)), top});
            }
            bool lamp = rnd.random() < 0.35;
            if (lamp) {
                // The integer division picks a whole column, the fourth of seven. The lamp ends
                // 0.3 blocks above the island's top.
                plan.islands.push_back({QRectF(x + (bw / 2) * size, y0 - 0.8 * size, 0.5 * size, 0.5 * size),
                                        tokens::qc("#FFC531", row.lamp_alpha)});
            }
            plan.island_list.push_back({r, x, bw, depth, lamp});
            // At least 40 px stay free between islands of a row, at most 200 in the far row and
            // 260 in the near one.
            x = x + bw * size + 40 + rnd.random() * row.gap;
        }
    }
    return plan;
}

QPixmap paint_sky(int w, int h, double dpr) {
    const int pw = std::max(1, static_cast<int>(w * dpr));
    const int ph = std::max(1, static_cast<int>(h * dpr));
    QPixmap pm(pw, ph);
    pm.setDevicePixelRatio(dpr);
    const QRectF all(0, 0, w, h);
    QPainter p(&pm);
    // Opaque even where w or h is 0 and the fills below cover nothing.
    p.fillRect(QRectF(0, 0, pw / dpr, ph / dpr), tokens::qc("#06050C"));

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, tokens::qc("#06050C"));
    sky.setColorAt(0.45, tokens::qc("#0A0816"));
    sky.setColorAt(0.8, tokens::qc("#100C22"));
    sky.setColorAt(1.0, tokens::qc("#170E2C"));
    p.fillRect(all, sky);

    p.setRenderHint(QPainter::Antialiasing, true);
    struct Glow {
        double fx, fy, fr;
        const char* colour;
        int alpha;
    };
    constexpr Glow glows[] = {
        {0.12, -0.05, 0.55, "#6D5BFF", 30}, {0.86, 1.08, 0.62, "#FF8FB1", 20}, {0.4, 1.1, 0.55, "#8B5BFF", 24}};
    for (const auto& g : glows) {
        QRadialGradient rg(QPointF(g.fx * w, g.fy * h), g.fr * std::max(w, h));
        rg.setColorAt(0.0, tokens::qc(g.colour, g.alpha));
        rg.setColorAt(1.0, tokens::qc(g.colour, 0));
        p.fillRect(all, QBrush(rg));
    }
    // Stars and blocks need hard edges; antialiasing would blur those at fractional positions.
    p.setRenderHint(QPainter::Antialiasing, false);

    const SkyPlan plan = plan_sky(w, h);
    for (const auto& f : plan.stars) p.fillRect(f.rect, f.color);
    for (const auto& f : plan.islands) p.fillRect(f.rect, f.color);

    QLinearGradient veil(0, 0, 0, h);
    veil.setColorAt(0.0, QColor(11, 7, 32, 0));
    veil.setColorAt(0.35, QColor(11, 7, 32, 60));
    veil.setColorAt(0.8, QColor(11, 7, 32, 30));
    veil.setColorAt(1.0, QColor(11, 7, 32, 0));
    p.fillRect(all, veil);
    // The painter must let go of the pixmap before it is returned.
    p.end();
    return pm;
}

// At ratio 1.25 an x of 5 becomes 6.25 and is cut to 6.
QRect sky_source(const QRect& r, double d) {
    return QRect(static_cast<int>(r.x() * d), static_cast<int>(r.y() * d), static_cast<int>(r.width() * d),
                 static_cast<int>(r.height() * d));
}

}  // namespace ostrel::qtui::motion
