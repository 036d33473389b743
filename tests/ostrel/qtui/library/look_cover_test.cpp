/*
 * Checks the per-mode looks of the library, the opening of addresses, and the Cover widget.
 * Addresses go through a test scheme registered with QDesktopServices, so that one can be followed
 * to its receiver without starting a browser. The Cover cases move from the height rule to the
 * draw rectangle to the pixels, and then to the hover zoom. There hover() starts the animation,
 * pause() stops its clock and setCurrentTime() puts it at a chosen millisecond, in that order, so
 * the results do not depend on how fast the test runs.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QImage>
#include <QObject>
#include <QUrl>
#include <QVariantAnimation>
#include <set>
#include <string>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/cover_art.hpp"
#include "ostrel/qtui/library/cover.hpp"
#include "ostrel/qtui/library/look.hpp"
#include "ostrel/qtui/library/stage.hpp"

namespace ostrel::qtui::library {
namespace {

using ostrel::testing::KitTest;
using ostrel::testing::rendered;

class LookCoverTest : public KitTest {};

// ---- looks and links ----

TEST_F(LookCoverTest, LookTableAndFallback) {
    struct Row {
        std::string mode, acc, line, genre;
    };
    // The lookup is exact and case-sensitive: "Survival" gets the same fallback as an unknown or
    // empty mode, with its own accent, no line and the genre "Game".
    const Row rows[] = {
        {"survival", "#FF7A3D", "Night falls. Your viewers decide what comes out of the dark.",
         "Minecraft survival"},
        {"dropper", "#2BD9C9", "100 levels of falling. Find the one way through each floor.",
         "Minecraft dropper"},
        {"tetris", "#B7ACFF", "", "Game"},
        {"", "#B7ACFF", "", "Game"},
        {"Survival", "#B7ACFF", "", "Game"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        const Look l = look(r.mode);
        EXPECT_EQ(l.acc, r.acc);
        EXPECT_EQ(l.line, r.line);
        EXPECT_EQ(l.genre, r.genre);
    }
    EXPECT_EQ(look("blocks").genre, "Minecraft chat chaos");
    EXPECT_EQ(look("replace").genre, look("blocks").genre);
    EXPECT_NE(look("replace").acc, look("blocks").acc);
    EXPECT_NE(look("replace").line, look("blocks").line);
    // A set drops duplicates, so equal sizes mean that no two rows of LOOK share an accent.
    std::set<std::string_view> accents;
    for (const LookRow& row : LOOK) accents.insert(row.look.acc);
    EXPECT_EQ(accents.size(), LOOK.size());
}

// A QObject with a real slot is needed because QDesktopServices calls its handler by name, here
// "take", through the meta-object. The moc include at the end of the file supplies that for a
// class declared in a source file.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> got;
public Q_SLOTS:
    void take(const QUrl& url) { got.push_back(url); }
};

TEST_F(LookCoverTest, OpenUrlHandsTheAddressToTheSchemeHandlerAndDropsFailures) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("velmoratest", &catcher, "take");
    EXPECT_TRUE(open_url("velmoratest://library/support?x=1"));
    // Unregistered while the catcher still exists; it is a local object, and a handler left behind
    // would refer to a destroyed receiver.
    QDesktopServices::unsetUrlHandler("velmoratest");
    ASSERT_EQ(catcher.got.size(), 1);
    EXPECT_EQ(catcher.got[0].toString(), "velmoratest://library/support?x=1");
    // Addresses nothing can open: false, nothing raised.
    EXPECT_FALSE(open_url(""));
    // The bracket opens an IPv6 host and is not closed, so QUrl treats the address as invalid.
    EXPECT_FALSE(open_url("http://[bad"));
}

// ---- cover widget ----

TEST_F(LookCoverTest, CoverHeightRoundsHalfToEven) {
    // The height is 9/16 of the width with halves going to the even number: 200 gives 112.5 and
    // becomes 112, 40 gives 22.5 and becomes 22, but 24 gives 13.5 and becomes 14.
    const std::pair<int, int> rows[] = {{1280, 720}, {320, 180}, {200, 112}, {100, 56}, {40, 22}, {24, 14}};
    for (auto [w, h] : rows) EXPECT_EQ(cover_height(w), h) << w;
    Cover c("survival");
    EXPECT_TRUE(c.hasHeightForWidth());
    EXPECT_EQ(c.minimumHeight(), 120);
    c.resize(200, 300);
    c.show();                    // a hidden widget gets its resize event when shown
    EXPECT_EQ(c.height(), 112);  // the fixed height replaces the minimum of 120
    EXPECT_EQ(c.maximumHeight(), 112);
}

TEST_F(LookCoverTest, CoverDrawsTheZoomedPictureCentredWithNearestPixels) {
    // 320 x 1.03 = 329.6, so 9.6 px are too many and half of them, 4.8, hang over on each side. In
    // height 180 x 1.03 = 185.4 leaves 2.7 above and below.
    const QRectF at = cover_draw_rect(QSizeF(320, 180), 1.03);
    EXPECT_NEAR(at.left(), -4.8, 1e-9);
    EXPECT_NEAR(at.top(), -2.7, 1e-9);
    EXPECT_NEAR(at.width(), 329.6, 1e-9);
    EXPECT_NEAR(at.height(), 185.4, 1e-9);
    EXPECT_EQ(cover_draw_rect(QSizeF(320, 180), 1.0), QRectF(0, 0, 320, 180));

    Cover c("parkour");
    c.resize(640, 360);
    const QImage img = rendered(c);
    const QImage src = QImage::fromData(*cover_art::png("parkour"), "PNG");
    // The source must be exactly twice the widget's 640 x 360 for the mapping below. Widget column
    // 100 has its centre at 100.5, which falls on 201 in the source, hence 2 * x + 1. Setting the
    // alpha bits on both sides limits the comparison to colour.
    ASSERT_EQ(src.size(), QSize(1280, 720));
    // At rest every widget pixel is the source pixel it maps onto (half scale: no blending).
    for (QPoint p : {QPoint(100, 100), QPoint(320, 180), QPoint(500, 300), QPoint(40, 340)})
        EXPECT_EQ(img.pixel(p) | 0xFF000000, src.pixel(2 * p.x() + 1, 2 * p.y() + 1) | 0xFF000000) << p.x();
    // The rounded corner leaves its tip unpainted.
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(img.pixel(639, 359)), 0);
}

TEST_F(LookCoverTest, CoverWithoutAPictureTakesItsHeightAndPaintsNothing) {
    Cover c("tetris");
    EXPECT_TRUE(c.pix().isNull());
    c.resize(320, 10);
    c.show();
    // The height follows from the width even without a picture, 320 x 9 / 16 = 180, and overrides
    // the 10 asked for.
    EXPECT_EQ(c.height(), 180);
    c.hover(true);  // runs without a visible change
    c.anim().pause();
    // 160 ms is the full duration, so the zoom stands at its end value and the painting below is
    // tested in the hovered state.
    c.anim().setCurrentTime(160);
    EXPECT_DOUBLE_EQ(c.zoom(), 1.03);
    const QImage img = rendered(c);
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7) ASSERT_EQ(qAlpha(img.pixel(x, y)), 0) << x << "," << y;
}

TEST_F(LookCoverTest, HoverTurnsBackFromWhereItStood) {
    Cover c("survival");
    c.hover(true);
    c.anim().pause();
    EXPECT_EQ(c.anim().duration(), 160);
    EXPECT_EQ(c.anim().easingCurve().type(), QEasingCurve::OutCubic);
    c.anim().setCurrentTime(60);
    const double mid = c.zoom();
    EXPECT_GT(mid, 1.0);
    EXPECT_LT(mid, 1.03);

    c.hover(false);  // leave 60 ms later: back from `mid` over the full 160 ms
    c.anim().pause();
    // The way back starts at the current zoom and not at 1.03; starting from the full zoom would
    // make the picture jump when the pointer leaves early.
    EXPECT_DOUBLE_EQ(c.anim().startValue().toDouble(), mid);
    c.anim().setCurrentTime(0);
    EXPECT_DOUBLE_EQ(c.zoom(), mid);
    // One millisecond before the end the zoom is still above 1, which shows that the shorter way
    // back is spread over the whole 160 ms.
    c.anim().setCurrentTime(159);
    EXPECT_GT(c.zoom(), 1.0);
    c.anim().setCurrentTime(160);
    EXPECT_DOUBLE_EQ(c.zoom(), 1.0);

    c.hover(true);
    c.anim().pause();
    c.anim().setCurrentTime(100);
    const double z = c.zoom();
    c.hover(true);  // again: no jump, on from where it stands
    c.anim().pause();
    c.anim().setCurrentTime(0);
    EXPECT_DOUBLE_EQ(c.zoom(), z);
    EXPECT_DOUBLE_EQ(c.anim().endValue().toDouble(), 1.03);
}

}  // namespace
}  // namespace ostrel::qtui::library

#include "look_cover_test.moc"
