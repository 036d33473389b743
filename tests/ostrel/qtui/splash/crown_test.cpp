/*
 * Paints the crown tile and the one-colour crown mark into transparent in-memory images and checks
 * the pixels. Small helpers make the canvas and run the painter. One test compares whole pictures
 * with stored PNG files at two device pixel ratios, while the others sample single points for
 * colour, grid coverage and blending. The last paints on a painter with unusual settings and
 * checks that they survive.
 */
#include "ostrel/qtui/splash/crown.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit_test.hpp"

namespace ostrel::qtui::splash {
namespace {

using ostrel::testing::KitTest;
using ostrel::testing::pixel_near;

class CrownTest : public KitTest {};

// Takes the size in logical units: 64 at ratio 2 gives 128 device pixels, and painters on the
// image still use 0 to 64. The fill is needed because a new QImage holds uninitialised memory.
QImage blank(int w, int h, double ratio = 1.0) {
    QImage img(static_cast<int>(w * ratio), static_cast<int>(h * ratio), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::transparent);
    return img;
}

QImage crown(int size, bool ring, double ratio) {
    QImage img = blank(size, size, ratio);
    QPainter p(&img);
    paint_crown(p, QRectF(0, 0, size, size), ring);
    p.end();
    return img;
}

QImage mark(int width, double ratio) {
    QImage img = blank(width, width * 3 / 4, ratio);
    QPainter p(&img);
    paint_crown_mark(p, QRectF(0, 0, width, width * 0.75), QColor("#FFFFFF"));
    p.end();
    return img;
}

// Golden pictures: tests/data/qtui/<name>_<ratio>.png. OSTREL_WRITE_GOLDEN=1 rewrites them after a
// deliberate change of the picture.
void expect_golden(const QImage& img, const std::string& name) {
    const auto dir = std::filesystem::path(OSTREL_SOURCE_DIR) / "tests" / "data" / "qtui";
    const auto file = dir / (name + ".png");
    const char* write = std::getenv("OSTREL_WRITE_GOLDEN");
    // A rewriting run goes on to load the file it has just saved, so the comparison below then
    // only checks the round trip through PNG.
    if (write && std::string(write) == "1") {
        ASSERT_TRUE(img.save(QString::fromStdString(file.string())));
    }
    QImage golden(QString::fromStdString(file.string()));
    ASSERT_FALSE(golden.isNull()) << file;
    // Both images need the same 32-bit format, since the loop reads their scan lines as QRgb.
    golden = golden.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage got = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Must come before the loop, which indexes the golden image with the bounds of the new one. A
    // failed ASSERT leaves only this helper, so the caller goes on to its next picture.
    ASSERT_EQ(golden.size(), got.size()) << name;
    int worst = 0;
    for (int y = 0; y < got.height(); ++y) {
        auto* a = reinterpret_cast<const QRgb*>(got.constScanLine(y));
        auto* b = reinterpret_cast<const QRgb*>(golden.constScanLine(y));
        for (int x = 0; x < got.width(); ++x) {
            // Keeps the largest difference of a single channel, not a sum: one pixel off by 3
            // fails, while a whole picture off by 2 passes.
            worst = std::max({worst, std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                              std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
        }
    }
    EXPECT_LE(worst, 2) << name;
}

TEST_F(CrownTest, MatchesItsGoldenImagesAtBothRatios) {
    for (double ratio : {1.0, 2.0}) {
        const std::string r = std::to_string(static_cast<int>(ratio));
        expect_golden(crown(64, true, ratio), "crown_64_ring_" + r);
        expect_golden(crown(64, false, ratio), "crown_64_bare_" + r);
        expect_golden(mark(48, ratio), "crown_mark_48_" + r);
    }
}

TEST_F(CrownTest, TileColoursSitWhereTheDesignPutsThem) {
    const QImage img = crown(256, true, 1.0);
    // Face inside the ring, band, highlight, jewel, dot; outside the ring's corner stays clear.
    EXPECT_TRUE(pixel_near(img, {30, 128}, QColor("#14161A")));
    EXPECT_TRUE(pixel_near(img, {100, 160}, QColor("#F59E0B")));
    EXPECT_TRUE(pixel_near(img, {60, 120}, QColor("#FDE68A")));
    EXPECT_TRUE(pixel_near(img, {128, 144}, QColor("#4F46E5")));
    EXPECT_TRUE(pixel_near(img, {196, 196}, QColor("#EF4444")));
    EXPECT_EQ(qAlpha(img.pixel(2, 2)), 0);
    // Without the ring the face is not painted.
    const QImage bare = crown(256, false, 1.0);
    EXPECT_EQ(qAlpha(bare.pixel(30, 128)), 0);
    EXPECT_TRUE(pixel_near(bare, {100, 160}, QColor("#F59E0B")));
}

TEST_F(CrownTest, MarkCoversItsGridAndIsThreeQuartersAsHighAsWide) {
    // u = 2: a 32 px wide mark is 24 px high.
    QImage img = blank(40, 40);
    QPainter p(&img);
    // The rectangle is 100 high, yet the height must follow from the width: 32 * 3 / 4 = 24.
    paint_crown_mark(p, QRectF(4, 4, 32, 100), QColor("#FF0000"));
    p.end();
    auto filled = [&](int col, int row) {
        // Samples the lower right pixel of a 2 px cell, so column 7, row 0 reads pixel (19, 5).
        // Requiring 255 means a partly covered pixel counts as empty.
        return qAlpha(img.pixel(4 + col * 2 + 1, 4 + row * 2 + 1)) == 255;
    };
    EXPECT_TRUE(filled(7, 0));
    EXPECT_FALSE(filled(0, 0));
    EXPECT_TRUE(filled(0, 2));
    EXPECT_FALSE(filled(3, 3));
    EXPECT_TRUE(filled(14, 4));
    EXPECT_TRUE(filled(1, 11));
    EXPECT_FALSE(filled(0, 11));
    EXPECT_EQ(qAlpha(img.pixel(20, 4 + 24 + 1)), 0);  // nothing below row 11
    // A translucent colour shows denser where the post meets the band.
    QImage t = blank(32, 24);
    QPainter q(&t);
    paint_crown_mark(q, QRectF(0, 0, 32, 24), QColor(255, 255, 255, 100));
    q.end();
    // Compares cell (7, 6) with cell (2, 10). Two layers of alpha 100 blend to about 161, where
    // one stays at 100.
    EXPECT_GT(qAlpha(t.pixel(2 * 7 + 1, 2 * 6 + 1)), qAlpha(t.pixel(2 * 2 + 1, 2 * 10 + 1)));
}

TEST_F(CrownTest, BothLeaveThePainterAsTheyFoundIt) {
    QImage img = blank(100, 100);
    QPainter p(&img);
    p.setPen(QPen(QColor("#123456"), 3.5));
    p.setBrush(QColor("#654321"));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setTransform(QTransform::fromTranslate(3, 4).scale(1.5, 1.5));
    // Copies, not references, because pen() and transform() return references to the painter's
    // live state.
    const QPen pen = p.pen();
    const QBrush brush = p.brush();
    const auto hints = p.renderHints();
    const QTransform tr = p.transform();
    paint_crown(p, QRectF(5, 5, 32, 32));
    paint_crown(p, QRectF(5, 5, 32, 32), false);
    paint_crown_mark(p, QRectF(5, 5, 46, 30), QColor("#FFFFFF"));
    EXPECT_EQ(p.pen(), pen);
    EXPECT_EQ(p.brush(), brush);
    EXPECT_EQ(p.renderHints(), hints);
    EXPECT_EQ(p.transform(), tr);
    p.end();
}

}  // namespace
}  // namespace ostrel::qtui::splash
