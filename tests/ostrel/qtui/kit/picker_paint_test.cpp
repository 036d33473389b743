/*
 * Paints the picker's glass, frost and option rows into off-screen images and checks chosen
 * pixels, with no window or event loop involved. The helpers build entries by hand, run
 * paint_glass or paint_rows on a transparent canvas and return the image; tests then read alpha
 * directly or judge colours as they look over black. Where a fixed colour would depend on fonts, a
 * test compares whole images with a second painting instead.
 */
#include "ostrel/qtui/kit/controls/picker_paint.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <vector>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/controls/aurakit.hpp"
#include "ostrel/qtui/kit/controls/option_list.hpp"

namespace ostrel::qtui::aurakit {
namespace {

using testing::pixel_near;

// A new QImage holds uninitialised memory, so the fill is what makes "nothing painted" readable as
// alpha 0.
QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QImage glass(QSize size, double k, const QPixmap* backdrop = nullptr) {
    QImage img = blank(size.width(), size.height());
    QPainter p(&img);
    paint_glass(p, size, k, backdrop);
    return img;
}

// The row's height follows from whether a description is given, so callers must choose y values
// that leave room for it. The index is the option's number, which is separate from the entry's
// place in the vector.
Entry row(int y, QString text, QString desc = {}, bool with_icon = false, int index = 0,
          bool enabled = true) {
    Entry e;
    e.kind = Entry::Kind::row;
    e.y = y;
    e.h = desc.isEmpty() ? ROW_H : DESC_ROW_H;
    e.text = std::move(text);
    e.desc = std::move(desc);
    if (with_icon) {
        QPixmap pm(20, 20);
        pm.fill(Qt::transparent);
        e.icon = QIcon(pm);  // not null, paints nothing
    }
    e.index = index;
    e.enabled = enabled;
    return e;
}

// Mind the order: this helper takes current before hover, while RowsLook below takes hover first
// and current near the end. Both are plain ints, so a swap would compile.
QImage rows_image(int w, const std::vector<Entry>& items, int current = -1, int hover = -1,
                  std::optional<double> pill_y = std::nullopt, int pill_h = ROW_H) {
    // Leaves 6 px under the last row to match the 6 px above the first; an empty list keeps just
    // those two margins, 12 px.
    int h = items.empty() ? 12 : items.back().y + items.back().h + 6;
    QImage img = blank(w, h);
    QPainter p(&img);
    paint_rows(p, RowsLook{w, &items, hover, pill_y, pill_h, current});
    return img;
}

// The brightest channel value over black in a box (text strength), and whether anything is drawn.
int brightest(const QImage& img, QRect box) {
    int best = 0;
    // Clipping keeps the pixel reads in range. A box wholly outside the image leaves the loops
    // idle and gives 0, the same answer as an unpainted box, so place boxes inside the image.
    box = box.intersected(img.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            best = std::max(best, testing::over_black(img, x, y).red());
    return best;
}

class PickerPaintTest : public testing::KitTest {};

// Scaling happens about (170, 0): the open glass spans x 1..339, so at 96 % the left edge is 170 -
// 169 * 0.96 = 7.8 and the bottom is 221 * 0.96 = 212.2. The three points lie in the ring between
// both sizes.
TEST_F(PickerPaintTest, GlassGrowsFromNinetySixPercentAboutTheTopMiddle) {
    const QSize size(340, 222);
    QImage closed = glass(size, 0.0);
    QImage open = glass(size, 1.0);
    // k 0: the glass spans x 7.8..332.2 and y 0.96..212.1; k 1: the popover less 1 px.
    for (QPoint at : {QPoint(3, 111), QPoint(170, 216), QPoint(4, 218)}) {
        EXPECT_EQ(qAlpha(closed.pixel(at)), 0) << at.x() << "," << at.y();
    }
    EXPECT_GT(qAlpha(open.pixel(3, 111)), 200);
    EXPECT_GT(qAlpha(open.pixel(170, 216)), 200);
    EXPECT_LT(qAlpha(open.pixel(0, 111)), 100) << "the 1 px inset: only half the edge's pen";
    EXPECT_GT(qAlpha(closed.pixel(170, 5)), 200) << "the top edge stays where it is";
    // The dark fill with the tint: mostly #0E0B1A at alpha 214.
    EXPECT_TRUE(pixel_near(open, QPoint(170, 111), QColor(17, 11, 22), 6));
}

TEST_F(PickerPaintTest, BackdropShowsThroughTheGlass) {
    const QSize size(340, 222);
    QPixmap red(size);
    red.fill(Qt::red);
    QImage with = glass(size, 1.0, &red);
    QImage without = glass(size, 1.0);
    QColor a = testing::over_black(with, 170, 111);
    QColor b = testing::over_black(without, 170, 111);
    // A fill at alpha 214 lets 41 of 255 parts through, so pure red behind it adds roughly 40 to
    // the red channel; 25 leaves room for the tint on top.
    EXPECT_GT(a.red(), b.red() + 25);
    EXPECT_EQ(qAlpha(with.pixel(170, 111)), 255);
}

TEST_F(PickerPaintTest, FrostShrinksToATenthButNeverToNothing) {
    struct Case {
        QSize shot;
        QSize small;
    };
    // Sides are divided by ten and cut, not rounded (428 gives 42), with 1 as the floor. Without
    // the floor, 5 px would become 0, and a pixmap with a zero side is null and cannot be scaled
    // back up.
    for (const auto& c : {Case{{340, 428}, {34, 42}}, Case{{5, 300}, {1, 30}}, Case{{300, 9}, {30, 1}},
                          Case{{3, 3}, {1, 1}}}) {
        EXPECT_EQ(frost_small(c.shot), c.small);
        QPixmap shot(c.shot);
        shot.fill(Qt::blue);
        QPixmap out = frost(shot, QSize(340, 428));
        // The result takes the size asked for, whatever the shot's size, and a plain colour must
        // survive shrinking and growing unchanged.
        EXPECT_EQ(out.size(), QSize(340, 428));
        EXPECT_TRUE(pixel_near(out.toImage(), QPoint(170, 200), QColor(0, 0, 255)));
    }
}

TEST_F(PickerPaintTest, RowsChipsTextBoxesAndAlphas) {
    const int w = 340;
    // Two hundred wide letters overflow the row at either text start, so elision is certain to
    // happen.
    const QString longest(200, QChar('W'));
    struct Case {
        const char* name;
        Entry entry;
        bool chip;
        int text_from;  // where the name starts
    };
    const Case cases[] = {
        {"icon", row(6, longest, {}, true), true, 58},
        {"no icon", row(6, longest), false, 18},
        {"icon, description", row(6, longest, longest, true), true, 58},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img = rows_image(w, {c.entry});
        const int mid = 6 + c.entry.h / 2;
        if (c.chip) {
            // Points 18 and 44 lie on the chip to either side of the 20 px icon, 48 in the gap
            // before the text at 58.
            EXPECT_TRUE(pixel_near(img, QPoint(18, mid), QColor(14, 14, 14)));
            EXPECT_TRUE(pixel_near(img, QPoint(44, mid), QColor(14, 14, 14)));
            EXPECT_TRUE(pixel_near(img, QPoint(48, mid), QColor(0, 0, 0)));
        } else {
            EXPECT_TRUE(pixel_near(img, QPoint(17, mid), QColor(0, 0, 0)));
        }
        // Elided to w - x - 44: nothing in the check mark's 44 px, text right from its start.
        EXPECT_EQ(brightest(img, QRect(w - 43, 6, 43, c.entry.h)), 0);
        EXPECT_GT(brightest(img, QRect(c.text_from, 6, 12, c.entry.h)), 100);
    }
    // A description row: name box y + 8..28 at alpha 255 (90 disabled), description y + 28..46 at
    // alpha 120 (60 disabled).
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        QImage img = rows_image(w, {row(6, "NNNNNNNN", "dddddddd", false, 0, enabled)});
        // The letters' upright stems cover whole pixels, so the brightest value over black equals
        // the pen's alpha. The description box starts 2 px late to keep clear of the name.
        int name = brightest(img, QRect(18, 6 + 8, 120, 20));
        int desc = brightest(img, QRect(18, 6 + 30, 120, 16));
        EXPECT_NEAR(name, enabled ? 255 : 90, 4);
        EXPECT_NEAR(desc, enabled ? 120 : 60, 4);
    }
}

TEST_F(PickerPaintTest, CheckMarkOnTheCurrentOptionOnly) {
    const int w = 340;
    std::vector<Entry> items = {row(6, "a", {}, false, 0), row(46, "b", "about b", false, 1)};
    for (int current : {0, 1, -1}) {
        SCOPED_TRACE(current);
        QImage img = rows_image(w, items, current);
        for (const Entry& e : items) {
            // The path's middle point (w - 27.5, y + h/2 + 3.5).
            QPoint mid(int(w - 27.5), int(e.y + e.h / 2.0 + 3.5));
            int seen = brightest(img, QRect(mid, QSize(2, 1)));
            if (e.index == current) {
                EXPECT_GT(seen, 180);
            } else {
                EXPECT_EQ(brightest(img, QRect(w - 40, e.y, 40, e.h)), 0);
            }
        }
    }
}

TEST_F(PickerPaintTest, HeadingsInCapitalsNeverElided) {
    const int w = 200;
    Entry head;
    head.kind = Entry::Kind::head;
    head.y = 6;
    head.h = HEAD_H;
    head.text = "Bosses & mobs and a very long section name";
    QImage img = rows_image(w, {head});
    QImage expected = blank(w, img.height());
    {
        // The inner scope ends this painter before the images are compared. Its hint, font, pen
        // and box have to match paint_rows exactly, since the comparison is pixel for pixel.
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(255, 255, 255, 110));
        p.setFont(_font(10, QFont::DemiBold, 1.8));
        p.drawText(QRectF(18, 14, w - 36, 22), Qt::AlignLeft | Qt::AlignVCenter, head.text.toUpper());
    }
    EXPECT_EQ(img, expected) << "the whole text in capitals, cut by its box, not elided";
}

TEST_F(PickerPaintTest, HoverPill) {
    const int w = 340;
    // Empty names leave the pill as the one thing that could be painted, so any brightness comes
    // from it.
    std::vector<Entry> items = {row(6, ""), row(46, "")};
    QImage lit = rows_image(w, items, -1, 1, 46.0, 40);
    // (6, 48, 328, 36), radius 12; its left end #9B7BFF at alpha 60 over black.
    EXPECT_TRUE(pixel_near(lit, QPoint(9, 66), QColor(36, 29, 60)));
    EXPECT_TRUE(pixel_near(lit, QPoint(9, 30), QColor(0, 0, 0)));
    EXPECT_TRUE(pixel_near(lit, QPoint(9, 46), QColor(0, 0, 0)) &&
                pixel_near(lit, QPoint(3, 66), QColor(0, 0, 0)));
    // The pill needs a hovered entry that exists: -1 means none, 2 is one past the last entry and
    // 7 is far past it.
    for (int hover : {-1, 2, 7}) {
        SCOPED_TRACE(hover);
        EXPECT_EQ(brightest(rows_image(w, items, -1, hover, 46.0, 40), QRect(0, 0, w, 92)), 0);
    }
    EXPECT_EQ(brightest(rows_image(w, items, -1, 1, std::nullopt, 40), QRect(0, 0, w, 92)), 0);
    QImage empty = rows_image(w, {}, 0, 0, 6.0, 40);
    EXPECT_EQ(empty, blank(w, 12)) << "an empty list paints nothing";
}

TEST_F(PickerPaintTest, KeptTextsPaintWhatAFreshPaintDoes) {
    std::vector<Entry> items = {row(6, "first option", "its description", true, 0),
                                row(60, "second option", {}, false, 1)};
    RowsCache cache;
    auto paint = [&](int w, int current, RowsCache* c) {
        QImage img = blank(w, 112);
        QPainter p(&img);
        paint_rows(p, RowsLook{w, &items, 0, 6.0, DESC_ROW_H, current, c});
        return img;
    };
    // The cache follows the width and the current option (which changes the name's weight).
    for (auto [w, current] : {std::pair{340, 0}, std::pair{340, 0}, std::pair{340, 1}, std::pair{200, 1}}) {
        EXPECT_EQ(paint(w, current, &cache), paint(w, current, nullptr)) << w << " " << current;
    }
    items[1].text = "renamed";  // new entries: the list clears its cache on build
    cache.clear();
    // Width and current option equal those of the last pass, so this step relies on clear() for
    // the new name to show.
    EXPECT_EQ(paint(200, 1, &cache), paint(200, 1, nullptr));
}

}  // namespace
}  // namespace ostrel::qtui::aurakit
