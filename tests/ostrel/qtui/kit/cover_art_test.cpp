/*
 * Checks the built-in cover pictures at both ends: the PNG bytes looked up by id, and the small
 * pixmap the stage keeps and enlarges again. The pictures are pixel art, 64 x 36 cells drawn as 20
 * px squares, so one pixel per cell is enough to rebuild the 1280 x 720 file exactly. The cell
 * finder that makes such a reduction possible is tested on generated images.
 */
#include "ostrel/qtui/kit/look/cover_art.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <set>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/stage/covers.hpp"

namespace ostrel::qtui {
namespace {

// Reads a big-endian number, the byte order PNG uses. Each byte goes through uint8_t first,
// because a signed char would extend its sign: 720 is stored as 00 00 02 D0, and D0 would
// otherwise spoil the upper bytes.
std::uint32_t be32(const QByteArray& b, int at) {
    auto u = [&](int i) { return std::uint32_t(std::uint8_t(b[at + i])); };
    return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

TEST(CoverArt, SevenPixelArtPictures) {
    for (const char* mode : {"survival", "parkour", "horror", "blocks", "replace", "dropper", "playrooms"}) {
        SCOPED_TRACE(mode);
        auto bytes = cover_art::png(mode);
        ASSERT_TRUE(bytes.has_value());
        // 8 bytes of signature and 25 of the IHDR chunk make 33, so the header reads below, up to
        // offset 28, stay in range.
        ASSERT_GT(bytes->size(), 33);
        EXPECT_EQ(bytes->left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        // The chunk's type follows the signature and a 4-byte length; its data starts at 16 with
        // the width.
        EXPECT_EQ(bytes->mid(12, 4), QByteArray("IHDR"));
        EXPECT_EQ(be32(*bytes, 16), 1280u);
        EXPECT_EQ(be32(*bytes, 20), 720u);
        EXPECT_EQ(int(std::uint8_t((*bytes)[24])), 8);  // bit depth
        EXPECT_EQ(int(std::uint8_t((*bytes)[25])), 2);  // RGB
        EXPECT_EQ(int(std::uint8_t((*bytes)[28])), 0);  // not interlaced
        EXPECT_EQ(cover_art::png(mode), bytes);

        QImage img = QImage::fromData(*bytes, "PNG");
        ASSERT_FALSE(img.isNull());
        ASSERT_EQ(img.size(), QSize(1280, 720));
        // The scan lines are read as QRgb below, which needs four bytes per pixel.
        img = img.convertToFormat(QImage::Format_RGB32);
        std::set<QRgb> colours;
        bool flat = true;
        for (int cy = 0; cy < 36 && flat; ++cy) {
            for (int cx = 0; cx < 64 && flat; ++cx) {
                QRgb cell = img.pixel(cx * 20, cy * 20);
                // The top left pixel stands for its cell, and the other 399 must equal it. The
                // first mismatch clears flat and ends all four loops, so a bad picture reports one
                // cell.
                colours.insert(cell);
                for (int y = cy * 20; y < cy * 20 + 20 && flat; ++y) {
                    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
                    for (int x = cx * 20; x < cx * 20 + 20; ++x) {
                        if (line[x] != cell) {
                            flat = false;
                            ADD_FAILURE() << "cell (" << cx << ", " << cy << ") is not one colour";
                            break;
                        }
                    }
                }
            }
        }
        EXPECT_GE(colours.size(), 16u);
        EXPECT_LE(colours.size(), 29u);
    }
}

TEST(CoverArt, StoredWithOnePixelPerArtPixelAndBackToTheFilesPictureExactly) {
    for (const char* mode : {"survival", "parkour", "horror", "blocks", "replace", "dropper", "playrooms"}) {
        SCOPED_TRACE(mode);
        const std::optional<QPixmap> pm = stage::cover(mode);
        ASSERT_TRUE(pm.has_value());
        EXPECT_EQ(pm->size(), QSize(64, 36));
        // Equal cache keys mean that the second call hands back the same pixmap data.
        EXPECT_EQ(stage::cover(mode)->cacheKey(), pm->cacheKey());
        const QImage file =
            QImage::fromData(*cover_art::png(mode), "PNG").convertToFormat(QImage::Format_RGB32);
        // Exact equality holds only if enlarging repeats pixels; any smoothing would mix colours
        // at the cell edges.
        EXPECT_EQ(stage::full_size(*pm).toImage().convertToFormat(QImage::Format_RGB32), file);
    }
    // Any other pixmap is handed back as it is.
    QPixmap other(40, 20);
    other.fill(Qt::red);
    EXPECT_EQ(stage::full_size(other).cacheKey(), other.cacheKey());
}

TEST(CoverArt, PixelArtCellIsTheLargestSingleColouredSquare) {
    // A picture of 2 x 2 cells of `cell` pixels each, four colours (or one pixel off).
    auto picture = [](int cell, bool spoilt) {
        QImage img(2 * cell, 2 * cell, QImage::Format_RGB32);
        // The division gives 0 or 1 on each axis, so red and green are 0 or 200 and the four cells
        // all differ.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb(x / cell * 200, y / cell * 200, 50));
        if (spoilt) img.setPixel(img.width() - 1, img.height() - 1, qRgb(1, 2, 3));
        return img;
    };
    struct Case {
        int cell;
        bool spoilt;
        int want;
    };
    // With one corner pixel off, no square larger than 1 divides the 40 x 40 picture into plain
    // cells, so the answer falls from 20 to 1.
    for (const Case& c :
         {Case{20, false, 20}, Case{6, false, 6}, Case{1, false, 1}, Case{20, true, 1}, Case{7, false, 7}}) {
        EXPECT_EQ(stage::pixel_art_cell(picture(c.cell, c.spoilt)), c.want) << c.cell << " " << c.spoilt;
    }
    // One colour throughout: the whole common side.
    QImage flat(40, 30, QImage::Format_RGB32);
    flat.fill(Qt::blue);
    // The cell must divide both sides, and the greatest common divisor of 40 and 30 is 10.
    EXPECT_EQ(stage::pixel_art_cell(flat), 10);
}

TEST(CoverArt, OtherIdsHaveNone) {
    // Ids must match exactly: another case, a path or a file suffix finds nothing.
    for (const char* id : {"library", "", "Survival", "../covers/survival", "survival.png"}) {
        EXPECT_FALSE(cover_art::png(id).has_value()) << id;
    }
}

}  // namespace
}  // namespace ostrel::qtui
