// The setup guide's look: the ring's numbers and painting, the geometry per window size and
// screen, the dots, the painted backdrop, the message lines and the text styles.

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <cmath>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/setup/msg_label.hpp"
#include "ostrel/qtui/setup/ring.hpp"
#include "ostrel/qtui/setup/setup_look.hpp"

namespace ostrel::qtui {
namespace {

using ostrel::testing::KitTest;
using ostrel::testing::over_black;
using ostrel::testing::pixel_near;

class SetupLookTest : public KitTest {};

// A 120 px ring painted 10 px in from the image's edges, so the orbiting arc is not clipped.
QImage paint_ring(const ProgressRingState& s) {
    QImage img(140, 140, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    ring::paint(p, QRectF(10, 10, 120, 120), s);
    p.end();
    return img;
}

TEST_F(SetupLookTest, RingNumbers) {
    Ring r;
    r.set_value(1.7);
    EXPECT_EQ(r.value(), 1.0);
    r.set_value(-0.3);
    EXPECT_EQ(r.value(), 0.0);

    struct Case {
        double value, shown0;
        std::vector<double> shown;
        std::vector<int> spans;
    };
    const std::vector<Case> cases = {
        {1.0, 0.0, {0.12, 0.2256, 0.318528}, {-691, -1299, -1834}},
        {0.04, 0.0, {0.0048}, {-27}},
    };
    for (const Case& c : cases) {
        ProgressRingState s{c.value, c.shown0, 0.0};
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            ring::step(s);
            EXPECT_NEAR(s.shown, c.shown[i], 1e-12);
            EXPECT_EQ(ring::span(s.shown), c.spans[i]);
        }
    }
    ProgressRingState s{0.5, 0.5, 358.0};
    ring::step(s);
    EXPECT_NEAR(s.spin, 0.2, 1e-9);
    EXPECT_EQ(ring::orbit_start(s.spin), 1436);
    EXPECT_EQ(ring::orbit_start(0.0), 1440);
}

TEST_F(SetupLookTest, RingPainting) {
    // Sampled on the track (radius 54 around (70, 70)) and on the orbit (radius 61), 11 degrees
    // left of the top, where the orbiting arc's middle lies at spin 0.
    const QPoint right(124, 70), left(16, 70), top_out(58, 10);
    {
        // Half filled clockwise: the right side is lit, the left side only the faint track.
        const QImage img = paint_ring({0.5, 0.5, 0.0});
        EXPECT_GT(over_black(img, right.x(), right.y()).red(), 120);
        EXPECT_LT(over_black(img, left.x(), left.y()).red(), 40);
        EXPECT_GT(over_black(img, top_out.x(), top_out.y()).red(), 60)
            << "the orbiting arc, outside the track";
    }
    {
        // At value 1.0 there is no orbiting arc, even while shown lags behind.
        const QImage img = paint_ring({1.0, 0.5, 0.0});
        EXPECT_LT(over_black(img, top_out.x(), top_out.y()).red(), 10);
    }
    {
        // A span that truncates to 0 draws only the track.
        const QImage img = paint_ring({1.0, 0.0001, 0.0});
        const QColor c = over_black(img, right.x(), right.y());
        EXPECT_LT(c.red(), 40);
        EXPECT_GT(c.red(), 0);
    }
}

TEST_F(SetupLookTest, Geometry) {
    struct Case {
        QSize size;
        QRect col, dots;
        std::vector<std::pair<const char*, QRect>> rings;
    };
    const std::vector<Case> cases = {
        {{1180, 760},
         {280, 304, 620, 404},
         {0, 716, 1180, 20},
         {{"tiktok", {447, 42, 285, 285}}, {"ready", {476, 60, 228, 228}}, {"done", {352, -32, 475, 475}}}},
        {{600, 400}, {32, 160, 536, 188}, {0, 356, 600, 20}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        EXPECT_EQ(setup_look::column_rect(c.size), c.col);
        EXPECT_EQ(setup_look::dots_rect(c.size), c.dots);
        // Nothing of the screens (an opened Details box) lies over the step dots.
        EXPECT_LT(setup_look::column_rect(c.size).bottom(), setup_look::dots_rect(c.size).top());
        for (const auto& [screen, rect] : c.rings)
            EXPECT_EQ(setup_look::ring_rect(c.size, screen), rect) << screen;
    }
}

// The guide opens centred on the screen's available area and, frame included, no larger than it.
TEST_F(SetupLookTest, PlacedOnTheAvailableArea) {
    struct Case {
        const char* what;
        QRect area;
        QMargins frame;
        QRect want;  // the window's own rectangle
    };
    const std::vector<Case> cases = {
        {"a large screen", {0, 0, 1920, 1080}, {}, {370, 160, 1180, 760}},
        {"a large screen, a frame", {0, 0, 1920, 1080}, {4, 30, 4, 4}, {370, 173, 1180, 760}},
        {"1024 x 640", {0, 0, 1024, 640}, {}, {0, 0, 1024, 640}},
        {"1024 x 640, a frame", {0, 0, 1024, 640}, {4, 30, 4, 4}, {4, 30, 1016, 606}},
        {"a panel on top, a second screen", {1920, 28, 1024, 612}, {1, 24, 1, 1}, {1921, 52, 1022, 587}},
        {"tall and narrow", {0, 0, 800, 1280}, {}, {0, 260, 800, 760}},
        {"an odd spare pixel", {0, 0, 1181, 761}, {}, {1, 1, 1180, 760}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect r = setup_look::place_on(setup_look::START_SIZE, c.area, c.frame);
        EXPECT_EQ(r, c.want);
        EXPECT_TRUE(c.area.contains(r.marginsAdded(c.frame)));
    }
}

TEST_F(SetupLookTest, Dots) {
    QImage img(1180, 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    setup_look::paint_dots(p, 1180, {"tiktok", "ready", "done"}, "ready");
    p.end();
    // Centres at 568, 590 and 612; the current one larger (radius 4) and brighter (alpha 230).
    EXPECT_TRUE(pixel_near(img, {568, 10}, QColor(70, 70, 70), 4));
    EXPECT_TRUE(pixel_near(img, {590, 10}, QColor(230, 230, 230), 4));
    EXPECT_TRUE(pixel_near(img, {612, 10}, QColor(70, 70, 70), 4));
    EXPECT_GT(over_black(img, 593, 10).red(), 100) << "radius 4 reaches x 593";
    EXPECT_LT(over_black(img, 571, 10).red(), 40) << "radius 3 stops before x 571";
    EXPECT_TRUE(pixel_near(img, {579, 10}, QColor(0, 0, 0), 1));
}

TEST_F(SetupLookTest, PaintedBackdrop) {
    const QSize size(1180, 760);
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    setup_look::paint_backdrop(p, size, "ready");
    p.end();
    // Far corner: the plain fill. The crown's place (590, 179.6): both glows at full strength,
    // violet 90 then pink 60 over #07060D.
    EXPECT_TRUE(pixel_near(img, {5, 755}, QColor("#07060D"), 1));
    const auto over = [](QColor base, QColor c) {
        const double a = c.alphaF();
        return QColor(static_cast<int>(std::nearbyint(base.red() * (1 - a) + c.red() * a)),
                      static_cast<int>(std::nearbyint(base.green() * (1 - a) + c.green() * a)),
                      static_cast<int>(std::nearbyint(base.blue() * (1 - a) + c.blue() * a)));
    };
    const QColor centre = over(over(QColor("#07060D"), QColor(155, 123, 255, 90)), QColor(255, 122, 200, 60));
    EXPECT_TRUE(pixel_near(img, {590, 180}, centre, 4));
    // Outside the pink glow (radius 182) but inside the violet one (radius 365): violet only, fading.
    const QColor mid = over_black(img, 590, 180 + 250);
    EXPECT_GT(mid.blue(), 13);
    EXPECT_LT(mid.blue(), centre.blue());
}

TEST_F(SetupLookTest, MessageLineAndStyles) {
    MsgLabel m("subtitle");
    EXPECT_EQ(m.property("role").toString(), "subtitle");
    EXPECT_TRUE(m.isHidden());
    m.setText("");
    EXPECT_TRUE(m.isHidden());
    m.setText("Fetching Java…");
    EXPECT_FALSE(m.isHidden());
    m.setText("");
    EXPECT_TRUE(m.isHidden());
    EXPECT_EQ(MsgLabel().property("role").toString(), "error");

    EXPECT_EQ(setup_look::accent("set"),
              "<span style=\"font-family: '" + QString::fromUtf8(theme::SERIF.data()) +
                  "'; font-style: italic; font-weight: 400; color: #F1DEFF;\">set</span>");
    std::unique_ptr<QLabel> t(setup_look::title("Your " + setup_look::accent("TikTok")));
    EXPECT_EQ(t->styleSheet(),
              "font-family: 'Inter Tight'; font-size: 50px; font-weight: 300; color: #FFFFFF; "
              "background: transparent;");
    EXPECT_EQ(t->textFormat(), Qt::RichText);
    std::unique_ptr<QLabel> s(setup_look::sub("The account you go LIVE with."));
    EXPECT_EQ(s->styleSheet(), "font-size: 16px; color: rgba(255,255,255,0.62); background: transparent;");
    EXPECT_TRUE(s->openExternalLinks());
    EXPECT_EQ(s->textFormat(), Qt::AutoText);
}

}  // namespace
}  // namespace ostrel::qtui
