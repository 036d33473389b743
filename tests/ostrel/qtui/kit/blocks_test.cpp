/*
 * Checks how a block's name becomes a colour and how a small block is painted from one.
 * block_color tidies the name, looks for a known colour and otherwise works out a hue from the
 * characters, so an unknown name gets the same colour each time.
 */
#include "ostrel/qtui/kit/stage/blocks.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "kit_test.hpp"

namespace ostrel::qtui::stage {
namespace {

TEST(BlockColor, TableHintsAndHues) {
    struct Case {
        QString name;
        QColor colour;
    };
    auto hue = [](int h) { return QColor::fromHsl(h, 120, 150); };
    // Names are trimmed, put in lower case and get underscores for spaces. Grass has a colour of
    // its own, but Tall Grass falls through to the hue: each code point times its position from 1,
    // summed, modulo 360. For tall_grass that is 5918 % 360 = 158, and for ab 97 + 2 * 98 = 293.
    // The emoji counts as one code point: 128293 % 360 = 133.
    const Case cases[] = {
        {"Magma Block", QColor("#C2410C")},
        {"  magma_block  ", QColor("#C2410C")},
        {" TNT ", QColor("#E5484D")},
        {"Glass Pane", QColor("#A5F3FC")},
        {"Stained Glass", QColor("#A5F3FC")},
        {"Oak Fence", QColor("#A0784E")},
        {"Oak Log", QColor("#B8925A")},
        {"Mangrove Log", QColor("#7A5530")},
        {"Deepslate Iron Ore", QColor("#C9CED6")},
        {"Spore Blossom", QColor("#9CA3AF")},
        {"Grass", QColor("#5BAA3C")},
        {"Tall Grass", hue(158)},
        {"ab", hue(293)},
        {"cobblestone", hue(256)},
        {"Netherrack", hue(40)},
        {"Stone Bricks", hue(5)},
        {QString::fromUtf8("\U0001F525"), hue(133)},
        {"", hue(0)},
        {"   ", hue(0)},
        {"Red\tSand", hue([] {
             int sum = 0, i = 1;
             // The tab stays a tab, since only spaces become underscores.
             for (QChar c : QString("red\tsand")) sum += c.unicode() * i++;
             return sum % 360;
         }())},
    };
    for (const auto& c : cases) {
        QColor got = block_color(c.name);
        EXPECT_EQ(got, c.colour) << c.name.toStdString() << ": " << got.name().toStdString();
        EXPECT_EQ(got.alpha(), 255);
    }
}

TEST(PaintBlock, SideTopAndHighlightWithHardEdges) {
    const QColor col("#C2410C");
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    // Switched on so that the test can see paint_block put it back. The exact colours below need
    // it off while the block is painted.
    p.setRenderHint(QPainter::Antialiasing, true);
    paint_block(p, QRectF(11, 11, 14, 14), col);
    EXPECT_TRUE(p.testRenderHint(QPainter::Antialiasing)) << "the painter's setting comes back";
    p.end();
    // The square covers pixels 11 to 24 both ways, so 24 is the last one painted and 10 and 25
    // stay black. A tolerance of 0 fails on any blended edge.
    EXPECT_TRUE(testing::pixel_near(img, {12, 22}, col.darker(135), 0));
    EXPECT_TRUE(testing::pixel_near(img, {24, 24}, col.darker(135), 0));
    EXPECT_TRUE(testing::pixel_near(img, {20, 13}, col, 0));
    EXPECT_TRUE(testing::pixel_near(img, {11, 11}, col, 0));
    EXPECT_TRUE(testing::pixel_near(img, {14, 13}, col.lighter(135), 0));
    EXPECT_TRUE(testing::pixel_near(img, {10, 10}, Qt::black, 0));
    EXPECT_TRUE(testing::pixel_near(img, {25, 25}, Qt::black, 0));
}

}  // namespace
}  // namespace ostrel::qtui::stage
