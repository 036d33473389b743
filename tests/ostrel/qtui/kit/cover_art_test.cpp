#include "ostrel/qtui/kit/look/cover_art.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <set>

#include "kit_test.hpp"

namespace ostrel::qtui {
namespace {

std::uint32_t be32(const QByteArray& b, int at) {
    auto u = [&](int i) { return std::uint32_t(std::uint8_t(b[at + i])); };
    return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

TEST(CoverArt, SevenPixelArtPictures) {
    for (const char* mode : {"survival", "parkour", "horror", "blocks", "replace", "dropper", "playrooms"}) {
        SCOPED_TRACE(mode);
        auto bytes = cover_art::png(mode);
        ASSERT_TRUE(bytes.has_value());
        ASSERT_GT(bytes->size(), 33);
        EXPECT_EQ(bytes->left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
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
        img = img.convertToFormat(QImage::Format_RGB32);
        std::set<QRgb> colours;
        bool flat = true;
        for (int cy = 0; cy < 36 && flat; ++cy) {
            for (int cx = 0; cx < 64 && flat; ++cx) {
                QRgb cell = img.pixel(cx * 20, cy * 20);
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

TEST(CoverArt, OtherIdsHaveNone) {
    for (const char* id : {"library", "", "Survival", "../covers/survival", "survival.png"}) {
        EXPECT_FALSE(cover_art::png(id).has_value()) << id;
    }
}

}  // namespace
}  // namespace ostrel::qtui
