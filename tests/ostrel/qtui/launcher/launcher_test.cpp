/*
 * Tests the launcher's painted parts by rendering them into images and probing single pixels or
 * counting ink in rectangles. Fonts, animations and the cover drawing come first, followed by the
 * status pill, brand row and sidebar row that are checked in both a compact and a full form.
 * Motion is off for the whole test program unless a test sets the environment variable itself, so
 * animated changes land at once and a render directly after them shows the end state. The forms
 * switch at different widths: the status pill is still compact at 100 px, while the brand and
 * sidebar rows are full there and compact at 99.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/cover_art.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/kit/stage/covers.hpp"
#include "ostrel/qtui/launcher/brand_row.hpp"
#include "ostrel/qtui/launcher/cover.hpp"
#include "ostrel/qtui/launcher/nav_row.hpp"
#include "ostrel/qtui/launcher/paint_kit.hpp"
#include "ostrel/qtui/launcher/status_pill.hpp"

namespace ostrel::qtui::launcher {
namespace {

using ostrel::testing::ink;
using ostrel::testing::KitTest;
using ostrel::testing::over_black;
using ostrel::testing::pixel_near;
using ostrel::testing::rendered;
using ostrel::testing::ScopedEnv;
using tokens::qc;

class LauncherTest : public KitTest {};

// A new QImage has uninitialised memory, so it is cleared first; after that any alpha above 0 was
// painted by the code under test.
QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

int alpha(const QImage& img, int x, int y) { return qAlpha(img.pixel(x, y)); }

// ---- painting kit ----

TEST_F(LauncherTest, FontSpacingOnlyWhenAsked) {
    const QFont plain = _font(14);
    EXPECT_EQ(plain.family(), "Inter Tight");
    EXPECT_EQ(plain.pixelSize(), 14);
    EXPECT_EQ(plain.weight(), QFont::Normal);
    // Without a spacing argument the font must keep QFont's default, both value and type, and not
    // an explicit spacing of 0.
    EXPECT_EQ(plain.letterSpacing(), QFont().letterSpacing());
    EXPECT_EQ(plain.letterSpacingType(), QFont().letterSpacingType());
    const QFont closer = _font(13, QFont::Bold, -0.6);
    EXPECT_EQ(closer.weight(), QFont::Bold);
    EXPECT_NEAR(closer.letterSpacing(), -0.6, 1.0 / 64);  // Qt keeps 1/64 px steps
    EXPECT_EQ(closer.letterSpacingType(), QFont::AbsoluteSpacing);
}

TEST_F(LauncherTest, GoWithoutMotionFeedsTheEndOnceAndStopsARun) {
    QObject owner;
    std::vector<QVariant> got;
    Anim* a = _anim(
        &owner, [&](const QVariant& v) { got.push_back(v); }, tokens::FAST);
    EXPECT_EQ(a->duration(), tokens::FAST);
    EXPECT_EQ(a->easingCurve().type(), QEasingCurve::OutCubic);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->start();
    // Paused and moved by hand, so the run sits mid-way without timers or waiting.
    a->pause();
    a->setCurrentTime(80);
    // Drops the values fed by the manual run, so the count below covers _go() alone.
    got.clear();
    _go(*a, 0.3, 0.0);  // the test main turns motion off
    ASSERT_EQ(got.size(), 1u);
    // The end value 0.0 arrives, not the start 0.3: without motion the start is skipped and the
    // callback runs once.
    EXPECT_EQ(got[0].toDouble(), 0.0);
    EXPECT_EQ(a->state(), QAbstractAnimation::Stopped);
    // Geometry values go through the same way.
    _go(*a, QRect(0, 0, 1, 1), QRect(4, 5, 6, 7));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].toRect(), QRect(4, 5, 6, 7));
}

TEST_F(LauncherTest, GoWithMotionRunsTheWholeDurationFromTheGivenStart) {
    // Turns motion on for this test, so _go() starts a real run instead of jumping to the end.
    ScopedEnv motion("VELMORA_REDUCE_MOTION", "0");
    QObject owner;
    std::vector<double> got;
    Anim* a = _anim(
        &owner, [&](const QVariant& v) { got.push_back(v.toDouble()); }, 200, QEasingCurve::Linear);
    _go(*a, 0.0, 1.0);
    a->pause();
    a->setCurrentTime(100);
    // Reversed half-way: the new run starts where the old one stood and lasts 200 ms again.
    _go(*a, got.back(), 0.0);
    EXPECT_EQ(a->state(), QAbstractAnimation::Running);
    // Paused again before time is set by hand, so the animation timer cannot move the value
    // between two checks.
    a->pause();
    a->setCurrentTime(0);
    EXPECT_DOUBLE_EQ(got.back(), 0.5);
    a->setCurrentTime(100);
    // Half of the new run from 0.5 to 0.0 gives 0.25. Had the duration been shortened to the
    // distance left, 100 ms would already have reached 0.
    EXPECT_DOUBLE_EQ(got.back(), 0.25);
    a->setCurrentTime(200);
    EXPECT_DOUBLE_EQ(got.back(), 0.0);
}

TEST_F(LauncherTest, MilkHighlightLeavesItsPen) {
    QImage img = blank(200, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    _milk_highlight(p, QRectF(0, 0, 200, 40), 16);
    // The painter keeps the 1 px gradient pen after the call, so code that draws next must set its
    // own pen.
    EXPECT_EQ(p.pen().width(), 1);
    EXPECT_EQ(p.pen().brush().style(), Qt::LinearGradientPattern);
    p.end();
    // The line is strongest in the middle and fades towards both ends: x 100 must be more opaque
    // than x 20.
    EXPECT_GT(alpha(img, 100, 1), alpha(img, 20, 1));
    EXPECT_EQ(alpha(img, 5, 1), 0);  // the line stops short of the corners
}

// ---- covers ----

TEST_F(LauncherTest, CoverPlacementTable) {
    const QSizeF pic(1280, 720);
    struct Case {
        QRectF r;
        double zoom, k;
        QRectF target;
    };
    // The larger of the two side ratios sets the scale, so the picture fills the rectangle and the
    // excess is cut evenly. For 300x100, 300 / 1280 = 0.234375 beats 100 / 720; the height becomes
    // 168.75 and the top (100 - 168.75) / 2 = -34.375. Zoom multiplies that scale: 0.25 * 1.05 =
    // 0.2625 makes 336x189, which hangs over by 8 px left and right and 4.5 px above and below.
    const Case cases[] = {
        {QRectF(0, 0, 300, 100), 1.0, 0.234375, QRectF(0, -34.375, 300, 168.75)},
        {QRectF(0, 0, 32, 22), 1.0, 22.0 / 720, QRectF(16 - 1280 * 22.0 / 720 / 2, 0, 1280 * 22.0 / 720, 22)},
        {QRectF(0, 0, 320, 180), 1.05, 0.2625, QRectF(-8, -4.5, 336, 189)},
        {QRectF(10, 20, 640, 360), 1.0, 0.5, QRectF(10, 20, 640, 360)},
    };
    for (const Case& c : cases) {
        const CoverPlace got = cover_place(pic, c.r, c.zoom);
        EXPECT_NEAR(got.k, c.k, 1e-12) << c.r.width();
        EXPECT_NEAR(got.target.x(), c.target.x(), 1e-9) << c.r.width();
        EXPECT_NEAR(got.target.y(), c.target.y(), 1e-9) << c.r.width();
        EXPECT_NEAR(got.target.width(), c.target.width(), 1e-9) << c.r.width();
        EXPECT_NEAR(got.target.height(), c.target.height(), 1e-9) << c.r.width();
    }
    const CoverPlace icon = cover_place(pic, QRectF(0, 0, 32, 22));
    // For a 32x22 icon the height decides: 1280 * 22 / 720 = 39.11, so (39.11 - 32) / 2 = 3.56 px
    // are lost on each side.
    EXPECT_NEAR(icon.target.width(), 39.11, 0.01);
    EXPECT_NEAR(-icon.target.x(), 3.56, 0.01);
}

TEST_F(LauncherTest, CoverShowsThePicturesMiddleBandWithHardPixels) {
    QImage source;
    source.loadFromData(*cover_art::png("survival"), "PNG");
    QImage img = blank(300, 100);
    QPainter p(&img);
    // Radius 0 keeps the corners square, so samples near the edges are not affected by rounding.
    draw_cover(p, QRectF(0, 0, 300, 100), "survival", 0);
    p.end();
    // Nearest-pixel sampling: the target's pixel shows the source pixel it maps to.
    for (QPoint at : {QPoint(150, 50), QPoint(10, 5), QPoint(290, 95)}) {
        const double k = 0.234375;
        // Maps the centre of a target pixel back to the source, undoing first the -34.375 px shift
        // and then the scale. For (150, 50): 150.5 / 0.234375 = 642.1 and 84.875 / 0.234375 =
        // 362.1, so source pixel (642, 362) must show.
        const QPoint src(static_cast<int>((at.x() + 0.5) / k), static_cast<int>((at.y() + 0.5 + 34.375) / k));
        EXPECT_TRUE(pixel_near(img, at, source.pixelColor(src), 4)) << at.x() << "," << at.y();
    }
}

TEST_F(LauncherTest, CoverWithoutArtPaintsTheFallbackEveryTime) {
    // Two rounds, because a miss must leave nothing behind that changes the next call: the id
    // still counts as not stored and the fallback is painted again.
    for (int call = 0; call < 2; ++call) {
        QImage img = blank(220, 140);
        QPainter p(&img);
        draw_cover(p, QRectF(10, 10, 200, 120), "no-such-game", 12);
        p.end();
        EXPECT_FALSE(stage::cover_stored("no-such-game"));
        // Two opposite corners prove the gradient's direction, from the lighter violet at the top
        // left to the dark end at the bottom right.
        EXPECT_TRUE(pixel_near(img, {14, 16}, qc("#2A145E"), 6));
        EXPECT_TRUE(pixel_near(img, {205, 125}, qc("#0B0720"), 6));
        EXPECT_EQ(alpha(img, 11, 11), 0);  // rounded corner cut
        // The crown tile in the 48 x 48 square from (86, 46): face, band, and the gradient just
        // outside it.
        EXPECT_TRUE(pixel_near(img, {91, 60}, qc("#14161A"), 4));
        EXPECT_TRUE(pixel_near(img, {100, 76}, qc("#F59E0B"), 4));
        EXPECT_FALSE(pixel_near(img, {84, 60}, qc("#14161A"), 4));
    }
}

TEST_F(LauncherTest, DrawCoverLeavesThePainterAsFound) {
    QImage img = blank(100, 100);
    QPainter p(&img);
    // Clip, hints, pen and brush are all given values that differ from a new painter's, so a reset
    // to defaults would show up as well as a leftover change.
    p.setClipRect(QRect(5, 5, 60, 60));
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor("#123456"), 2));
    p.setBrush(QColor("#654321"));
    const auto hints = p.renderHints();
    const QRectF clip = p.clipBoundingRect();
    const QPen pen = p.pen();
    const QBrush brush = p.brush();
    draw_cover(p, QRectF(0, 0, 90, 50), "survival", 6);
    // Called for a game with art and one without, since the two take different drawing paths and
    // both must restore the state.
    draw_cover(p, QRectF(0, 0, 90, 50), "no-such-game", 6);
    EXPECT_EQ(p.renderHints(), hints);
    EXPECT_TRUE(p.hasClipping());
    EXPECT_EQ(p.clipBoundingRect(), clip);
    EXPECT_EQ(p.pen(), pen);
    EXPECT_EQ(p.brush(), brush);
    p.end();
    // x 70 is inside the 90 px cover but outside the clip, which ends at 64. A cover that replaced
    // the clip instead of narrowing it would paint here.
    EXPECT_EQ(alpha(img, 70, 20), 0);  // the caller's clip still cut the cover
}

// ---- status pill ----

TEST_F(LauncherTest, StatusPillSetRepaintsOnlyOnChange) {
    StatusPill pill;
    EXPECT_EQ(pill.text(), "Offline");
    EXPECT_EQ(pill.tone(), "muted");
    EXPECT_EQ(pill.height(), 34);
    pill.set("LIVE", "ok");
    pill.set("LIVE", "ok");
    EXPECT_EQ(pill.repaints_asked(), 1);
    // A new tone with the same word counts as a change; comparing the text alone would leave the
    // old colour on screen.
    pill.set("LIVE", "warn");
    EXPECT_EQ(pill.repaints_asked(), 2);
}

TEST_F(LauncherTest, StatusPillFormsAndTones) {
    struct Case {
        const char* tone;
        std::string_view dot;
    };
    // An unknown tone such as "odd" gets the same dot colour as "muted" instead of failing.
    const Case cases[] = {
        {"ok", tokens::GREEN}, {"warn", tokens::AMBER}, {"muted", tokens::TEXT_3}, {"odd", tokens::TEXT_3}};
    for (const Case& c : cases) {
        StatusPill pill;
        pill.set("LIVE", c.tone);
        pill.resize(100, 34);
        QImage img = rendered(pill);
        EXPECT_EQ(pill.toolTip(), "LIVE");
        // Compact: the dot on the centre (49.5, 17), nothing at the pill's left end.
        EXPECT_TRUE(pixel_near(img, {49, 17}, qc(c.dot), 8)) << c.tone;
        EXPECT_EQ(alpha(img, 4, 17), 0);
        EXPECT_EQ(ink(img, QRect(70, 0, 30, 34)), 0);
        // One pixel more than 100 switches to the full form: the dot moves from the centre to x 18
        // and the word appears beside it.
        pill.resize(101, 34);
        img = rendered(pill);
        EXPECT_TRUE(pixel_near(img, {18, 17}, qc(c.dot), 8)) << c.tone;
        EXPECT_GT(alpha(img, 4, 17), 0);                // the pill's faint fill
        EXPECT_GT(ink(img, QRect(34, 8, 60, 18)), 30);  // the word
    }
    // The word's colour: TEXT_2 only for "muted" (sampled at the brightest ink of the word).
    auto brightest = [](const QImage& img) {
        // Antialiased edges are darker than the text colour, so the brightest pixel comes closest
        // to the colour actually set.
        QColor best(0, 0, 0);
        for (int y = 8; y < 26; ++y)
            for (int x = 34; x < 90; ++x) {
                const QColor c = over_black(img, x, y);
                if (c.lightness() > best.lightness()) best = c;
            }
        return best;
    };
    // Both pills have the same dot colour, so only the word can tell them apart: an unknown tone
    // keeps the normal text colour, "muted" gets the dimmer one. The wide letters give enough
    // fully covered pixels to sample.
    StatusPill muted, odd;
    muted.set("WWWW", "muted");
    odd.set("WWWW", "odd");
    muted.resize(140, 34);
    odd.resize(140, 34);
    const QColor m = brightest(rendered(muted)), o = brightest(rendered(odd));
    EXPECT_NEAR(m.blue(), qc(tokens::TEXT_2).blue(), 12);
    EXPECT_NEAR(o.green(), qc(tokens::TEXT).green(), 12);
    // An empty word: pill and dot, an empty tooltip.
    StatusPill empty;
    empty.set("", "ok");
    empty.resize(160, 34);
    QImage img = rendered(empty);
    EXPECT_TRUE(empty.toolTip().isEmpty());
    EXPECT_TRUE(pixel_near(img, {18, 17}, qc(tokens::GREEN), 8));
    // The fill still reaches the right end at 160 px: an empty word does not shrink the pill.
    EXPECT_GT(alpha(img, 150, 17), 0);
}

// ---- brand row ----

TEST_F(LauncherTest, BrandRowFormsAndClick) {
    BrandRow row;
    EXPECT_EQ(row.toolTip(), "Home");
    EXPECT_EQ(row.accessibleName(), "Velmora, Home");
    EXPECT_EQ(row.height(), 40);
    row.resize(100, 40);
    QImage img = rendered(row);
    EXPECT_TRUE(pixel_near(img, {22, 25}, qc("#F59E0B"), 4));  // the tile's band at (8, 4)
    EXPECT_GT(ink(img, QRect(52, 4, 46, 30)), 30);             // the wordmark
    // One pixel below 100 the wordmark goes and the 32 px tile is centred: (99 - 32) / 2 = 33.5,
    // so it ends at 65.5 and everything from x 66 on must be empty.
    row.resize(99, 40);
    img = rendered(row);
    EXPECT_EQ(ink(img, QRect(66, 0, 33, 40)), 0);
    EXPECT_EQ(ink(img, QRect(0, 0, 33, 40)), 0);  // the tile starts at 33.5
    EXPECT_GT(alpha(img, 35, 20), 0);
    EXPECT_GT(alpha(img, 64, 20), 0);

    // A click in the middle must work in both forms: on the centred tile at 99 px and between tile
    // and wordmark's end at 100 px.
    for (int width : {99, 100}) {
        BrandRow b;
        b.resize(width, 40);
        b.show();
        QSignalSpy clicked(&b, &QPushButton::clicked);
        QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(width / 2, 20));
        EXPECT_EQ(clicked.count(), 1) << width;
    }
}

// ---- sidebar row ----

TEST_F(LauncherTest, NavRowCompactAndFullForms) {
    NavRow game("Survival", "home", "survival");  // a game row: the icon is never shown
    game.mark = "running";
    EXPECT_EQ(game.height(), 40);
    EXPECT_EQ(game.sizeHint(), QSize(200, 40));
    // 99 px is the widest compact form; at 100 px the name, the left-hand cover and the mark at
    // the right return.
    game.resize(99, 40);
    QImage img = rendered(game);
    // Compact: the cover centred (49.5, 20), the running dot on its top-right corner.
    EXPECT_EQ(alpha(img, 49, 20), 255);
    EXPECT_TRUE(pixel_near(img, {64, 10}, qc(tokens::GREEN), 10));
    EXPECT_EQ(ink(img, QRect(0, 0, 30, 40)), 0);
    game.resize(100, 40);
    img = rendered(game);
    EXPECT_EQ(alpha(img, 28, 20), 255);                             // the cover from x 12
    // The mark sits 16 px from the right edge: 100 - 16 = 84 here, and 184 in the 200 px row
    // below, where the arrow is looked for between 180 and 187.
    EXPECT_TRUE(pixel_near(img, {84, 20}, qc(tokens::GREEN), 10));  // the running dot at mx

    // Without a game id the row is a navigation row: 38 px high instead of 40, with a line icon in
    // place of a cover.
    NavRow nav("Home", "home");
    EXPECT_EQ(nav.height(), 38);
    nav.resize(200, 38);
    img = rendered(nav);
    EXPECT_GT(ink(img, QRect(12, 10, 18, 18)), 10);  // the glyph around (21, 19)
    EXPECT_LT(alpha(img, 21, 19), 255);              // line strokes, no filled picture
    EXPECT_GT(ink(img, QRect(44, 8, 40, 22)), 20);   // the name from 44
    // In the compact form the glyph moves to the middle, x 30, and the name that began at 44 must
    // be gone.
    nav.resize(60, 38);
    img = rendered(nav);
    EXPECT_GT(ink(img, QRect(20, 10, 20, 18)), 10);
    EXPECT_EQ(ink(img, QRect(44, 0, 16, 38)), 0);

    // The external arrow in the full form only; a navigation row shows no running dot compact.
    NavRow store("Store", "store");
    store.mark = "external";
    store.resize(200, 38);
    img = rendered(store);
    EXPECT_GT(ink(img, QRect(180, 13, 8, 8)), 4);
    store.resize(99, 38);
    store.mark = "running";
    img = rendered(store);
    EXPECT_EQ(ink(img, QRect(60, 0, 39, 38)), 0);

    // A game without cover art still gets a picture: the fallback.
    NavRow unknown("Mystery", {}, "no-such-game");
    unknown.resize(200, 40);
    img = rendered(unknown);
    EXPECT_EQ(alpha(img, 20, 20), 255);
}

TEST_F(LauncherTest, NavRowHoverWithoutMotionJumps) {
    NavRow row("Home", "home");
    row.resize(200, 38);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Sent directly to the row, so the test does not depend on where the real pointer is.
    QCoreApplication::sendEvent(&row, &enter);
    // With motion off the value must reach its end within the event call; no event loop runs
    // before the check.
    EXPECT_EQ(row.h(), 1.0);
    QImage washed = rendered(row);
    EXPECT_GT(alpha(washed, 150, 5), 0);  // the wash, clear of name and icon
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&row, &leave);
    EXPECT_EQ(row.h(), 0.0);
    EXPECT_EQ(alpha(rendered(row), 150, 5), 0);
    // A checked row never gets the wash.
    row.setChecked(true);
    // The hover event still arrives; what must stay away is the wash in the painted picture, so
    // the pixel is checked.
    QCoreApplication::sendEvent(&row, &enter);
    EXPECT_EQ(alpha(rendered(row), 150, 5), 0);
}

}  // namespace
}  // namespace ostrel::qtui::launcher
