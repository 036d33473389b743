/*
 * Checks that the two font families can be found by name, with QFontInfo reporting the font really
 * matched, so that a family that is absent or lacks a weight shows up as a substitute instead of
 * passing unnoticed.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

#include "kit_test.hpp"

namespace ostrel::qtui {
namespace {

TEST(Fonts, ShippedFamiliesResolve) {
    for (int weight : {300, 400, 500, 600, 700, 800}) {
        SCOPED_TRACE(weight);
        QFont f("Inter Tight");
        f.setPixelSize(14);
        f.setWeight(QFont::Weight(weight));
        QFontInfo info(f);
        EXPECT_EQ(info.family(), "Inter Tight");
        EXPECT_EQ(int(info.weight()), weight);
    }
    EXPECT_TRUE(QFontDatabase::families().contains("Instrument Serif"));
    QFont serif("Instrument Serif");
    serif.setItalic(true);
    EXPECT_EQ(QFontInfo(serif).family(), "Instrument Serif");
    EXPECT_TRUE(QFontInfo(serif).italic());
}

}  // namespace
}  // namespace ostrel::qtui
