/*
 * Checks that widgets really render under the xcb platform and that an environment variable set
 * for one test entry reaches the process.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "kit_test.hpp"

namespace ostrel::qtui {
namespace {

class Display : public testing::KitTest {};

TEST_F(Display, RunsOnTheVirtualServer) {
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    QWidget w;
    w.resize(64, 48);
    w.setStyleSheet("background: #336699;");
    w.show();
    QImage img = w.grab().toImage();
    // Samples the centre of the 64 by 48 widget, away from its edges.
    EXPECT_TRUE(testing::pixel_near(img, QPoint(32, 24), QColor(0x33, 0x66, 0x99)));
}

TEST_F(Display, SeesItsOwnEnvironment) {
    const char* entry = std::getenv("OSTREL_DISPLAY_ENTRY");
    // getenv returns null when the variable is unset, and the skip also keeps std::string from
    // being built from null.
    if (!entry) GTEST_SKIP() << "only the second entry sets OSTREL_DISPLAY_ENTRY";
    EXPECT_EQ(std::string(entry), "second");
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
}

}  // namespace
}  // namespace ostrel::qtui
