// The countdown's frames: derived values through countdown_frame, the seven-segment geometry,
// tabular digits and a few painted pixels read at points computed from the geometry.

#include "ostrel/qtui/stream/countdown_painter.hpp"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <nlohmann/json.hpp>

#include "kit_test.hpp"
#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/stream/seven_seg.hpp"
#include "ostrel/qtui/stream/tabular_digits.hpp"

namespace ostrel::testing {
namespace {

using qtui::stream::countdown_frame;
using qtui::stream::CountdownFrame;

// The Block Destruction defaults' look with `changes` laid over it.
Json look(const Json& changes = Json::object()) {
    // A copy of the defaults. Each change replaces a whole key, so a test names only what matters
    // to it and the rest stays valid.
    Json tm = blocks::DEFAULT_SETTINGS()["timer"];
    for (auto it = changes.begin(); it != changes.end(); ++it) tm[it.key()] = it.value();
    return tm;
}

// The tests pass the remaining time as a separate argument, and that one decides: a frame made
// with 10.0 shows "10" although this summary says 45.
const Json RUNNING = {{"remaining", 45.0}, {"duration", 60}, {"phase", "voting"}, {"paused", false}};

// Takes the summary by value, so the shared RUNNING is not changed.
Json with(Json b, const Json& changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it) b[it.key()] = it.value();
    return b;
}

// Needs a numeric "size" in the look. The default 260 gives 260 x 301.6, rounded to an image 302
// pixels high: the square dial and the label band below it.
QImage paint(const Json& tm, const Json& b, double remaining) {
    const QSizeF size(tm["size"].get<double>(), tm["size"].get<double>() * 1.16);
    QImage img(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    // Opaque black first, so a transparent pixel in the result proves that the painter cleared it
    // and did not merely leave it alone.
    img.fill(Qt::black);
    QPainter p(&img);
    qtui::stream::CountdownPainter().paint(p, QSizeF(img.size()), tm, b, remaining);
    // The painter has to let go of the image before it is returned.
    p.end();
    return img;
}

class CountdownPainterTest : public KitTest {};

// All values belong to the default size of 260: the shadow's 3.12 is 1.2 % of it and the label
// spacing of 2.6 is 1 %. A number of three digits gets smaller type, 78 px for "120" against 109
// px for "45".
TEST_F(CountdownPainterTest, DefaultGeometryAndTextSizes) {
    const CountdownFrame f = countdown_frame(look(), RUNNING, 45.0);
    EXPECT_EQ(f.face, QRectF(2, 2, 256, 256));
    EXPECT_EQ(f.outer, QRectF(12, 12, 236, 236));
    EXPECT_EQ(f.font_px, 109);
    EXPECT_NEAR(f.shadow_dy, 3.12, 1e-9);
    EXPECT_EQ(f.label_px, 24);
    EXPECT_NEAR(f.label_spacing, 2.6, 1e-9);
    EXPECT_EQ(countdown_frame(look(), RUNNING, 120.0).font_px, 78);
    EXPECT_NEAR(countdown_frame(look(), RUNNING, 120.0).digit_h, 70.2, 1e-9);
    EXPECT_EQ(f.txt, "45");
    EXPECT_FALSE(f.clear);
    EXPECT_EQ(f.bg, QColor("#00FF00"));
}

// 5.0000005 is half a microsecond over 5 and still reads "5"; 5.000002 is two over and reads "6".
// Rounding up also means that "0" appears only when the time is really gone, as 0.3 s still reads
// "1".
TEST_F(CountdownPainterTest, TheNumberRoundsUpWithAMicrosecondOfTolerance) {
    struct Case {
        double rem;
        const char* txt;
    } cases[] = {{59.2, "60"}, {5.0000005, "5"}, {5.000002, "6"}, {0.3, "1"}, {0.0, "0"}};
    for (const auto& c : cases) EXPECT_EQ(countdown_frame(look(), RUNNING, c.rem).txt, c.txt) << c.rem;
    // The duration goes up together with the remaining time, so the fraction is exactly 1 and not
    // merely capped there.
    const Json long_round = with(RUNNING, {{"duration", 600}});
    EXPECT_EQ(countdown_frame(look(), long_round, 600.0).txt, "600");
    EXPECT_DOUBLE_EQ(countdown_frame(look(), long_round, 600.0).frac, 1.0);
}

// Both limits are inclusive: 10.0 already warns and 5.0 is already danger. The pulse widens the
// arc from 18 to 24.3, a factor of 1.35, on the full second and is gone at the half. Pausing stops
// it. Deleting forces "0" and hides the arc, but the colour still follows the time, so 30 s stays
// green.
TEST_F(CountdownPainterTest, ColoursPulseAndLabel) {
    const QColor warn("#F59E0B"), danger("#EF4444");
    struct Case {
        const char* name;
        Json b;
        double rem;
        QColor col;
        const char* txt;
        double width;
        const char* word;
        bool arc;
    } cases[] = {
        {"10.0 warns", RUNNING, 10.0, warn, "10", 18.0, "", true},
        {"5.3 still warns", RUNNING, 5.3, warn, "6", 18.0, "", true},
        {"5.0 danger, pulse 1", RUNNING, 5.0, danger, "5", 24.3, "", true},
        {"4.5 pulse 0", RUNNING, 4.5, danger, "5", 18.0, "", true},
        {"0 no pulse", RUNNING, 0.0, danger, "0", 18.0, "", false},
        {"paused", with(RUNNING, {{"paused", true}}), 3.0, danger, "3", 18.0, "PAUSED", true},
        {"deleting wins over paused", with(RUNNING, {{"paused", true}, {"deleting", {{"n", 1}}}}), 3.0,
         danger, "0", 18.0, "DELETING", false},
        {"phase deleting", with(RUNNING, {{"phase", "deleting"}, {"deleting", nullptr}}), 30.0,
         QColor("#22C55E"), "0", 18.0, "DELETING", false},
    };
    for (const auto& c : cases) {
        const CountdownFrame f = countdown_frame(look(), c.b, c.rem);
        EXPECT_EQ(f.col, c.col) << c.name;
        EXPECT_EQ(f.txt, c.txt) << c.name;
        EXPECT_NEAR(f.arc_width, c.width, 1e-9) << c.name;
        EXPECT_EQ(f.word, c.word) << c.name;
        EXPECT_EQ(f.arc, c.arc) << c.name;
        // The word has its own colour: DELETING is red even in the last case, where the ring
        // colour is green.
        if (f.word == "DELETING") {
            EXPECT_EQ(f.word_color, danger) << c.name;
        }
        if (f.word == "PAUSED") {
            EXPECT_EQ(f.word_color, QColor("#F8FAFC")) << c.name;
        }
    }
    // danger_s at or above warn_s skips the warning colour.
    EXPECT_EQ(countdown_frame(look({{"danger_s", 12}}), RUNNING, 11.0).col, danger);
}

// Qt counts arc angles in sixteenths of a degree, and a negative span runs clockwise. A full ring
// is therefore -360 * 16 = -5760, and 30 of 60 s is half of that, -2880.
TEST_F(CountdownPainterTest, ArcSpansAndCaps) {
    struct Case {
        double rem;
        int span;
        Qt::PenCapStyle cap;
        bool arc;
    } cases[] = {
        {60.0, -5760, Qt::FlatCap, true}, {30.0, -2880, Qt::RoundCap, true}, {0.0, 0, Qt::RoundCap, false}};
    for (const auto& c : cases) {
        const CountdownFrame f = countdown_frame(look(), RUNNING, c.rem);
        EXPECT_EQ(f.span, c.span) << c.rem;
        EXPECT_EQ(f.arc_cap, c.cap) << c.rem;
        EXPECT_EQ(f.arc, c.arc) << c.rem;
    }
    // No summary yet: a full ring in the ring colour showing the default 60, no label.
    const CountdownFrame empty = countdown_frame(look(), Json::object(), 0.0);
    // The remaining time passed in is 0, yet without a summary this must not look like a countdown
    // that has ended.
    EXPECT_EQ(empty.span, -5760);
    EXPECT_EQ(empty.col, QColor("#22C55E"));
    EXPECT_EQ(empty.txt, "60");
    EXPECT_TRUE(empty.word.isEmpty());
    // Zero or an empty duration counts as 60; a remaining time above the duration is a full ring.
    EXPECT_DOUBLE_EQ(countdown_frame(look(), with(RUNNING, {{"duration", 0}}), 30.0).frac, 0.5);
    EXPECT_DOUBLE_EQ(countdown_frame(look(), with(RUNNING, {{"duration", ""}}), 30.0).frac, 0.5);
    // A duration below one second counts as one second: 0.5 / 1 = 0.5. Dividing by 0.2 would give
    // 2.5, capped to a full ring.
    EXPECT_DOUBLE_EQ(countdown_frame(look(), with(RUNNING, {{"duration", 0.2}}), 0.5).frac, 0.5);
    EXPECT_DOUBLE_EQ(countdown_frame(look(), RUNNING, 90.0).frac, 1.0);
}

TEST_F(CountdownPainterTest, SwitchesAndUnreadableValues) {
    const Json paused = with(RUNNING, {{"paused", true}});
    EXPECT_TRUE(countdown_frame(look({{"show_label", false}}), paused, 3.0).word.isEmpty());
    // number_ring false keeps text_color; true follows the arc, rebuilt opaque.
    EXPECT_EQ(countdown_frame(look({{"number_ring", false}}), RUNNING, 3.0).tc, QColor("#FFFFFF"));
    // Qt reads eight hex digits as alpha first, so "#80EF4444" is a half transparent red; the
    // number takes the red alone.
    EXPECT_EQ(countdown_frame(look({{"danger_color", "#80EF4444"}}), RUNNING, 3.0).tc, QColor("#EF4444"));
    EXPECT_FALSE(countdown_frame(look({{"digits", "font"}}), RUNNING, 3.0).digital);
    // A hand-edited file: each broken key takes its fall-back.
    const CountdownFrame f = countdown_frame(
        look({{"size", "big"}, {"ring_color", "nope"}, {"background", "custom"}, {"bg_color", "#12"}}),
        RUNNING, 45.0);
    // The broken keys fall back one by one: the size to 260, the ring to its default green, and
    // the custom background to #FF00FF and not to the green background.
    EXPECT_EQ(f.size, 260);
    EXPECT_EQ(f.col, QColor("#22C55E"));
    EXPECT_EQ(f.bg, QColor("#FF00FF"));
    EXPECT_EQ(countdown_frame(look({{"background", "custom"}, {"bg_color", ""}}), RUNNING, 45.0).bg,
              QColor("#FF00FF"));
}

TEST_F(CountdownPainterTest, SevenSegmentGeometry) {
    using qtui::stream::seven_seg_shapes;
    const QRectF dial(0, 0, 260, 260);
    // For a height of 104 the cell is 0.56 * 104 = 58.24 wide, the stroke 0.18 * 104 = 18.72 and
    // the gap 0.14 * 104 = 14.56. Two cells and one gap make 131.04, centred at (260 - 131.04) / 2
    // = 64.48 across and (260 - 104) / 2 = 78 down.
    auto l = seven_seg_shapes(dial, "45", 104.0);
    EXPECT_NEAR(l.w, 58.24, 1e-9);
    EXPECT_NEAR(l.t, 18.72, 1e-9);
    EXPECT_NEAR(l.gap, 14.56, 1e-9);
    EXPECT_NEAR(l.total, 131.04, 1e-9);
    ASSERT_EQ(l.cells.size(), 2u);
    EXPECT_NEAR(l.cells[0].x(), 64.48, 1e-9);
    EXPECT_NEAR(l.y, 78.0, 1e-9);

    const double h = 100.0;
    l = seven_seg_shapes(dial, "1:05", h);
    ASSERT_EQ(l.cells.size(), 4u);
    const double widths[] = {0.56 * h, 0.22 * h, 0.56 * h, 0.56 * h};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(l.cells[i].width(), widths[i], 1e-9) << i;
    // Four cells have three gaps between them: 190 + 42 = 232 at this height.
    EXPECT_NEAR(l.total, (0.56 * 3 + 0.22) * h + 3 * 0.14 * h, 1e-9);
    // "1" then the colon's two squares at 30 % and 70 % of the height.
    ASSERT_TRUE(l.shapes[2].square && l.shapes[3].square);
    // The "1" lights two segments, shapes 0 and 1, so the colon's squares are shapes 2 and 3.
    EXPECT_NEAR(l.shapes[2].rect.center().y(), l.y + 0.3 * h, 1e-9);
    EXPECT_NEAR(l.shapes[3].rect.center().y(), l.y + 0.7 * h, 1e-9);
    EXPECT_NEAR(l.shapes[2].rect.center().x(), l.cells[1].center().x(), 1e-9);

    // Which segments light: count and where the top and bottom ones sit.
    const auto lit = [&](const char* digit) { return seven_seg_shapes(dial, digit, h).shapes; };
    // Looks for a horizontal bar with its top edge at the given height. The width test keeps out
    // upright segments, which may start at the same height.
    const auto has_y = [](const std::vector<qtui::stream::SevenSegShape>& shapes, double top) {
        for (const auto& s : shapes)
            if (std::abs(s.poly.boundingRect().top() - top) < 1e-9 &&
                s.poly.boundingRect().width() > s.poly.boundingRect().height())
                return true;
        return false;
    };
    // The row position depends on the dial and the height and not on the digit, so the value from
    // "8" serves for the other digits too.
    const double y = seven_seg_shapes(dial, "8", h).y;
    const double t = 0.18 * h;
    EXPECT_TRUE(has_y(lit("6"), y));          // "6" has its top
    EXPECT_TRUE(has_y(lit("9"), y + h - t));  // "9" its bottom
    EXPECT_FALSE(has_y(lit("7"), y + h - t));
    EXPECT_EQ(lit("7").size(), 3u);
    EXPECT_EQ(lit("8").size(), 7u);
    // A blank keeps its cell and draws nothing; small heights keep a 2 px stroke.
    l = seven_seg_shapes(dial, " 1", h);
    EXPECT_EQ(l.cells.size(), 2u);
    // Both shapes belong to the "1".
    EXPECT_EQ(l.shapes.size(), 2u);
    // 0.18 * 11 = 1.98 would fall just short of the 2 px minimum.
    EXPECT_DOUBLE_EQ(seven_seg_shapes(dial, "1", 11.0).t, 2.0);
    // The outer edges of "8" fill its cell exactly.
    l = seven_seg_shapes(dial, "8", h);
    // Starts as a null rectangle, which united() ignores, so the origin does not become part of
    // the bounds.
    QRectF all;
    for (const auto& s : l.shapes) all = all.united(s.poly.boundingRect());
    EXPECT_NEAR(all.left(), l.cells[0].left(), 1e-9);
    EXPECT_NEAR(all.right(), l.cells[0].right(), 1e-9);
    EXPECT_NEAR(all.top(), l.cells[0].top(), 1e-9);
    EXPECT_NEAR(all.bottom(), l.cells[0].bottom(), 1e-9);
}

TEST_F(CountdownPainterTest, TabularDigitsGiveEveryDigitOneWidth) {
    QFont font(QString::fromUtf8(qtui::theme::FONT.data(), qsizetype(qtui::theme::FONT.size())));
    font.setWeight(QFont::ExtraBold);
    font.setPixelSize(109);
    const qtui::stream::TabularDigits digits(font);
    const QFontMetricsF fm(font);
    // Makes sure that the font's own digits differ in width; otherwise the equal widths checked
    // next would prove nothing.
    EXPECT_GT(fm.horizontalAdvance("888"), fm.horizontalAdvance("111"));  // proportional figures
    EXPECT_DOUBLE_EQ(digits.width("111"), digits.width("888"));
    EXPECT_DOUBLE_EQ(digits.width("888"), 3 * digits.cell());
    // The cell must be as wide as the widest digit, as a narrower one would let that digit run
    // into its neighbour.
    double widest = 0;
    for (char d = '0'; d <= '9'; ++d) widest = std::max(widest, fm.horizontalAdvance(QChar(d)));
    EXPECT_DOUBLE_EQ(digits.cell(), widest);
}

TEST_F(CountdownPainterTest, PaintedPixels) {
    struct Case {
        const char* name;
        Json tm;
        QColor corner;
    } cases[] = {
        {"green", look(), QColor("#00FF00")},
        {"dark", look({{"background", "dark"}}), QColor(16, 18, 22)},
        {"custom", look({{"background", "custom"}, {"bg_color", "#123456"}}), QColor("#123456")},
    };
    // The point (3, 3) lies in the corner outside the round face, so only the background can
    // colour it.
    for (const auto& c : cases)
        EXPECT_TRUE(pixel_near(paint(c.tm, RUNNING, 45.0), QPoint(3, 3), c.corner)) << c.name;
    const QImage clear = paint(look({{"background", "transparent"}}), RUNNING, 45.0);
    EXPECT_EQ(qAlpha(clear.pixel(3, 3)), 0);
    // RUNNING has no word to show, so the band must be as clear as the corner.
    EXPECT_EQ(qAlpha(clear.pixel(130, 290)), 0);  // the label band

    // 5.0 s left: the danger colour on the arc at the top of the dial, on the lit digit "5"'s top
    // segment, and the face between the ring and the digits.
    const QImage img = paint(look(), RUNNING, 5.0);
    EXPECT_TRUE(pixel_near(img, QPoint(130, 12), QColor("#EF4444")));
    // The same geometry as the painter's for one digit, with the default size's digit height of
    // 104. The digit is red as well because the number follows the arc's colour by default.
    const auto l = qtui::stream::seven_seg_shapes(QRectF(0, 0, 260, 260), "5", 104.0);
    const QPointF top_seg = l.shapes[0].poly.boundingRect().center();  // "5" starts with a
    EXPECT_TRUE(pixel_near(img, top_seg.toPoint(), QColor("#EF4444")));
    // Halfway down this gap: the widened arc ends near y 24 and the digit starts at y 78.
    EXPECT_TRUE(pixel_near(img, QPoint(130, 50), QColor("#0B0F14")));
    // The track shows where the arc has gone (the left half at 30 of 60 s).
    const QImage half = paint(look(), RUNNING, 30.0);
    // The arc starts at the top and runs clockwise, so at half time it covers the right side and
    // leaves the track bare on the left.
    EXPECT_TRUE(pixel_near(half, QPoint(12, 130), QColor("#1F2937")));
    EXPECT_TRUE(pixel_near(half, QPoint(248, 130), QColor("#22C55E")));
}

TEST_F(CountdownPainterTest, TheLabelStandsInTheBandBelowTheDial) {
    // Rows of pixels in the label's colour, above and within the band from y 260 to 301.
    const auto rows_with = [](const QImage& img, const QColor& c, int from, int to) {
        int n = 0;
        for (int y = from; y < to; ++y)
            for (int x = 0; x < img.width(); ++x)
                if (pixel_near(img, QPoint(x, y), c, 2)) {
                    ++n;
                    // One matching pixel is enough, so a row counts once however wide the text is.
                    break;
                }
        return n;
    };
    const Json paused = with(RUNNING, {{"paused", true}});
    const QImage img = paint(look(), paused, 30.0);
    EXPECT_GT(rows_with(img, QColor("#F8FAFC"), 260, 301), 10);
    // At 30 s the ring and the number are green, so the label's near-white could reach the dial
    // only if the label itself did.
    EXPECT_EQ(rows_with(img, QColor("#F8FAFC"), 0, 260), 0);
    // 30 s keeps the arc colour out of the danger range, so the red rows can come only from the
    // word.
    const QImage deleting = paint(look(), with(RUNNING, {{"phase", "deleting"}}), 30.0);
    EXPECT_GT(rows_with(deleting, QColor("#EF4444"), 260, 301), 10);
    EXPECT_EQ(rows_with(paint(look({{"show_label", false}}), paused, 30.0), QColor("#F8FAFC"), 260, 301), 0);
}

}  // namespace
}  // namespace ostrel::testing
