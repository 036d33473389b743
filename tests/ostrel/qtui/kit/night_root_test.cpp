/*
 * Checks when a NightRoot paints a new sky and when it reuses the kept one, by counting calls of
 * make_sky() in a subclass. Widgets are drawn into images, whose pixels tell which theme was used.
 * The dark theme shows the sky; the light theme, or a missing theme manager, gives a plain fill.
 */
#include "ostrel/qtui/kit/motion/night_root.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/night_sky.hpp"

namespace ostrel::qtui {
namespace {

// Counts its paintings and lets the test choose the ratio.
class CountingRoot : public NightRoot {
public:
    double dpr() const override { return ratio; }
    int paintings = 0;
    double ratio = 1.0;

protected:
    // A call here means the kept picture did not fit. The base still paints it, so the pixels can
    // be compared with motion::paint_sky().
    QPixmap make_sky(int w, int h, double r) override {
        ++paintings;
        return NightRoot::make_sky(w, h, r);
    }
};

// The green ground would show wherever the widget left a pixel unpainted.
QImage render(QWidget& w) {
    QImage img(w.size(), QImage::Format_RGB32);
    img.fill(Qt::green);
    w.render(&img);
    return img;
}

class NightRootTest : public testing::KitTest {};

TEST_F(NightRootTest, WithoutAManagerFillsThePageColourAndIgnoresThemes) {
    ASSERT_EQ(theme::manager(), nullptr);
    CountingRoot root;
    root.resize(120, 80);
    EXPECT_EQ(root.objectName(), "Root");
    EXPECT_TRUE(root.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_TRUE(root.sky().isNull());
    QImage img = render(root);
    EXPECT_EQ(img.pixelColor(60, 40), QColor("#07060E"));
    EXPECT_EQ(root.paintings, 0);
}

TEST_F(NightRootTest, OnePicturePerSizeAndRatio) {
    install_theme_once();
    theme::manager()->set("dark");
    CountingRoot root;
    root.resize(300, 200);
    render(root);
    render(root);
    EXPECT_EQ(root.paintings, 1);
    // 310 replaces the picture for 300, so going back to 300 paints again: 1 + 1 + 1 = 3.
    root.resize(310, 200);
    render(root);
    root.resize(300, 200);
    QImage night = render(root);
    EXPECT_EQ(root.paintings, 3);  // the cache holds the last picture only
    QImage expected = motion::paint_sky(300, 200, 1.0).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(night, expected);

    theme::manager()->set("light");
    QImage light = render(root);
    EXPECT_EQ(light.pixelColor(150, 100), QColor("#F4F5F7"));
    theme::manager()->set("dark");
    render(root);
    EXPECT_EQ(root.paintings, 3);  // night again at the same size: the kept picture

    // The size is unchanged, so the new ratio alone forces the fourth painting: 300 x 2.0 = 600
    // pixels wide.
    root.ratio = 2.0;
    QPixmap sky = root.sky();
    EXPECT_EQ(root.paintings, 4);
    EXPECT_EQ(sky.width(), 600);
    EXPECT_EQ(sky.devicePixelRatio(), 2.0);
}

TEST_F(NightRootTest, ThemeChangeRepaints) {
    install_theme_once();
    theme::manager()->set("dark");
    CountingRoot root;
    root.resize(100, 80);
    root.show();
    QApplication::processEvents();
    QImage before = root.grab().toImage();
    theme::manager()->set("light");
    QApplication::processEvents();
    EXPECT_EQ(root.grab().toImage().pixelColor(50, 40), QColor("#F4F5F7"));
    EXPECT_NE(before.pixelColor(50, 40), QColor("#F4F5F7"));
}

}  // namespace
}  // namespace ostrel::qtui
