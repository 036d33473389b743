/*
 * Checks the night sky in two stages: plan_sky() yields stars and islands as plain rectangles and
 * colours, which are compared number by number, and paint_sky() yields the pixmap, which is
 * compared with stored pictures. The plan must depend on the size alone, since the tests expect
 * the same stars and pixels on each call. Sizes given to both are logical; the ratio scales only
 * the pixmap.
 */
#include "ostrel/qtui/kit/motion/night_sky.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "kit_test.hpp"

namespace ostrel::qtui::motion {
namespace {

class NightSkyTest : public testing::KitTest {};

TEST_F(NightSkyTest, PlanOf1000x700) {
    SkyPlan plan = plan_sky(1000, 700);
    // The star counts in these tests fit one star per full 7,000 square pixels: 1000 x 700 / 7,000
    // = 100.
    ASSERT_EQ(plan.stars.size(), 100u);
    EXPECT_EQ(plan.stars[0].rect, QRectF(280, 213, 3, 3));
    EXPECT_EQ(plan.stars[0].color, QColor(0xC9, 0xC0, 0xFF, 43));
    EXPECT_EQ(plan.stars[1].rect, QRectF(785, 437, 2, 2));
    EXPECT_EQ(plan.stars[1].color, QColor(255, 255, 255, 40));
    int far = 0, near = 0;
    const SkyIsland* first_far = nullptr;
    const SkyIsland* first_near = nullptr;
    // The pointers kept here point into plan.island_list, so the plan must stay unchanged while
    // they are used.
    for (const auto& isl : plan.island_list) {
        if (isl.row == 0) {
            if (!first_far) first_far = &isl;
            ++far;
        } else {
            if (!first_near) first_near = &isl;
            ++near;
        }
    }
    EXPECT_EQ(far, 6);
    EXPECT_EQ(near, 4);
    // Stops the test before a null pointer is read below if a row has no island.
    ASSERT_TRUE(first_far && first_near);
    EXPECT_NEAR(first_far->x, -70.035, 0.0005);
    EXPECT_EQ(first_far->columns, 9);
    EXPECT_EQ(first_far->depth, 2);
    EXPECT_TRUE(first_far->lamp);
    EXPECT_NEAR(first_near->x, -36.222, 0.0005);
    EXPECT_EQ(first_near->columns, 6);
    EXPECT_EQ(first_near->depth, 3);
    EXPECT_FALSE(first_near->lamp);
    // The far island's first column: one block deep (ends are one shallower), a 4 px top strip.
    EXPECT_EQ(plan.islands[0].rect.height(), 14.0);
    EXPECT_EQ(plan.islands[1].rect.height(), 4.0);
    EXPECT_EQ(plan.islands[0].color, QColor(0x1C, 0x11, 0x40, 150));
    EXPECT_EQ(plan.islands[1].color, QColor(0x3A, 0x2A, 0x6E, 150));
}

TEST_F(NightSkyTest, SizesAndTheStarsRelativePlaces) {
    // Device sizes are cut, not rounded up: 101 x 1.5 = 151.5 gives 151.
    EXPECT_EQ(paint_sky(101, 50, 1.5).width(), 151);
    EXPECT_EQ(paint_sky(101, 50, 1.5).devicePixelRatio(), 1.5);
    EXPECT_TRUE(plan_sky(100, 69).stars.empty());  // 6,900 square pixels
    EXPECT_EQ(plan_sky(100, 70).stars.size(), 1u);
    // A zero side still gives one pixel, so the pixmap is never null; the other side is 300 x 2.0
    // = 600.
    for (auto [w, h] : {std::pair{0, 300}, std::pair{300, 0}}) {
        QPixmap pm = paint_sky(w, h, 2.0);
        EXPECT_EQ(pm.width(), w ? 600 : 1);
        EXPECT_EQ(pm.height(), h ? 600 : 1);
        SkyPlan plan = plan_sky(w, h);
        EXPECT_TRUE(plan.stars.empty());
        EXPECT_FALSE(plan.island_list.empty());  // each row starts left of the edge
    }
    // The k-th star keeps its relative place, side, colour and alpha at every size.
    SkyPlan a = plan_sky(1000, 700), b = plan_sky(1800, 1050);
    // Stars sit on whole pixels, so a relative place may be off by up to a pixel: 1/700 is about
    // 0.0014, within the 0.002 allowed.
    for (std::size_t k = 0; k < 20; ++k) {
        EXPECT_NEAR(a.stars[k].rect.x() / 1000, b.stars[k].rect.x() / 1800, 0.002);
        EXPECT_NEAR(a.stars[k].rect.y() / 700, b.stars[k].rect.y() / 1050, 0.002);
        EXPECT_EQ(a.stars[k].rect.size(), b.stars[k].rect.size());
        EXPECT_EQ(a.stars[k].color, b.stars[k].color);
    }
}

// Golden pictures: tests/data/qtui/night_sky_1000x700_<ratio>.png. OSTREL_WRITE_GOLDEN=1 rewrites
// them (after a deliberate change of the picture).
TEST_F(NightSkyTest, RepeatsExactlyAndMatchesItsGoldenImages) {
    const auto dir = std::filesystem::path(OSTREL_SOURCE_DIR) / "tests" / "data" / "qtui";
    for (int ratio : {1, 2}) {
        // RGB32 gives both pictures four bytes per pixel, which the QRgb casts below rely on.
        QImage img = paint_sky(1000, 700, ratio).toImage().convertToFormat(QImage::Format_RGB32);
        QImage again = paint_sky(1000, 700, ratio).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(img, again);
        const auto file = dir / ("night_sky_1000x700_" + std::to_string(ratio) + ".png");
        const char* write = std::getenv("OSTREL_WRITE_GOLDEN");
        // A rewritten file is read back and compared at once, so a writing run passes through the
        // same checks.
        if (write && std::string(write) == "1") {
            std::filesystem::create_directories(dir);
            ASSERT_TRUE(img.save(QString::fromStdString(file.string())));
        }
        QImage golden(QString::fromStdString(file.string()));
        ASSERT_FALSE(golden.isNull()) << file;
        golden = golden.convertToFormat(QImage::Format_RGB32);
        // The loops index the golden picture by the new picture's size, so a mismatch has to stop
        // the test here.
        ASSERT_EQ(golden.size(), img.size());
        int worst = 0;
        for (int y = 0; y < img.height(); ++y) {
            auto* p = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            auto* g = reinterpret_cast<const QRgb*>(golden.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                worst = std::max({worst, std::abs(qRed(p[x]) - qRed(g[x])), std::abs(qGreen(p[x]) - qGreen(g[x])),
                                  std::abs(qBlue(p[x]) - qBlue(g[x]))});
            }
        }
        // Two paintings in one run must be equal, but the stored file may differ by 2 in a
        // channel. The channels are not summed: 2, 2, 2 passes and a single 3 fails.
        EXPECT_LE(worst, 2) << "ratio " << ratio;
    }
    // The first star (3 x 3 at (280, 213)) is lighter than its left neighbour in every channel.
    QImage img = paint_sky(1000, 700, 1).toImage();
    // (281, 214) is the star's middle pixel; x = 278 lies two pixels left of its edge at 280.
    QColor star = img.pixelColor(281, 214), left = img.pixelColor(278, 214);
    EXPECT_GE(star.red() - left.red(), 15);
    EXPECT_GE(star.green() - left.green(), 15);
    EXPECT_GE(star.blue() - left.blue(), 15);
    // Place and size are each scaled and cut on their own: 3.75 gives 3 and 12.5 gives 12. Cutting
    // the far edge, 16.25 to 16, would give a width of 13.
    EXPECT_EQ(sky_source(QRect(3, 3, 10, 10), 1.25), QRect(3, 3, 12, 12));
}

}  // namespace
}  // namespace ostrel::qtui::motion
