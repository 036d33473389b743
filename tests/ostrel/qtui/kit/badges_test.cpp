/*
 * Paints the logo, the theme button's icon and the avatar, and checks single pixels and texts.
 * Images start out transparent, so alpha shows where something was drawn. The theme manager is
 * shared by the whole process, so the fixture sets the dark theme before and after each test; the
 * toggle test relies on starting from it.
 */
#include "ostrel/qtui/kit/widgets/badges.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/widgets/avatar.hpp"

namespace ostrel::qtui::widgets {
namespace {

QImage logo(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    paint_logo(p, size);
    return img;
}

class BadgesTest : public testing::KitTest {
protected:
    void SetUp() override {
        testing::KitTest::SetUp();
        install_theme_once();
        theme::manager()->set("dark");
    }
    void TearDown() override {
        theme::manager()->set("dark");
        testing::KitTest::TearDown();
    }
};

TEST_F(BadgesTest, LogoFromTheDesignSquare) {
    for (const char* name : {"dark", "light"}) {
        SCOPED_TRACE(name);
        theme::manager()->set(name);
        LogoTile tile(256);
        QImage img(256, 256, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps Qt from filling the widget's background,
        // which would hide the clear corner checked below. The same colours are expected in both
        // themes, so the logo must not follow the theme.
        tile.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        struct Sample {
            QPoint at;
            const char* colour;
        };
        for (const Sample& s :
             {Sample{{128, 220}, "#14161A"}, Sample{{8, 128}, "#6D5BFF"}, Sample{{70, 100}, "#F59E0B"},
              Sample{{56, 88}, "#FDE68A"}, Sample{{88, 144}, "#4F46E5"}, Sample{{196, 196}, "#EF4444"}}) {
            EXPECT_TRUE(testing::pixel_near(img, s.at, QColor(s.colour))) << s.colour;
        }
        EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0);
    }
    QImage small = logo(30);
    // This is the red spot of the large tile scaled down: 196 / 256 * 30 = 22.97, which falls in
    // pixel 22.
    EXPECT_TRUE(testing::pixel_near(small, {22, 22}, QColor("#EF4444")));
    // The ring keeps its 1.4 px floor (x 0.24 to 1.64): pixel 1 is two thirds ring, pixel 3 tile.
    EXPECT_GT(testing::over_black(small, 1, 15).blue(), 150);
    EXPECT_TRUE(testing::pixel_near(small, {3, 15}, QColor("#14161A")));
    EXPECT_EQ(LogoTile().size(), QSize(30, 30));
}

TEST_F(BadgesTest, ThemeToggleShowsTheThemeAClickSwitchesTo) {
    ThemeToggle toggle;
    // The button does not change the theme by itself; the click reaches the manager only through
    // this connection.
    QObject::connect(&toggle, &QPushButton::clicked, theme::manager(), &theme::ThemeManager::toggle);
    EXPECT_EQ(toggle.size(), QSize(34, 34));
    EXPECT_EQ(toggle.property("kind").toString(), "round");
    struct Case {
        const char* theme;
        const char* tip;
        bool sun;
    };
    for (const Case& c :
         {Case{"dark", "Switch to light mode", true}, Case{"light", "Switch to dark mode", false}}) {
        SCOPED_TRACE(c.theme);
        // The dark case needs no click, since the fixture has set it. The light case clicks, so it
        // also checks that the button's texts follow the manager.
        if (theme::manager()->name() != c.theme) QTest::mouseClick(&toggle, Qt::LeftButton);
        EXPECT_EQ(theme::manager()->name(), c.theme);
        EXPECT_EQ(toggle.toolTip(), c.tip);
        EXPECT_EQ(toggle.accessibleName(), c.tip);
        QImage img(34, 34, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter p(&img);
            paint_theme_icon(p, QSizeF(34, 34), c.sun, Qt::white);
        }
        // Each point is covered by one icon and blank in the other, so the two checks together
        // tell sun from moon.
        EXPECT_EQ(qAlpha(img.pixel(25, 17)) > 100, c.sun) << "a ray";
        EXPECT_EQ(qAlpha(img.pixel(11, 19)) > 100, !c.sun) << "the moon's body";
    }
}

TEST_F(BadgesTest, AvatarInitials) {
    struct Case {
        QString name;
        QString shown;
    };
    // The text is the first two letters or digits in upper case, not the initials of the words:
    // a-b skips the dash and gives AB. The case beyond the 16-bit range takes two QChars per
    // letter, so the name has to be read by code point. A name without any letter or digit shows
    // V.
    const Case cases[] = {
        {"river_fox99", "RI"},
        {"a-b", "AB"},
        {"x", "X"},
        {"42", "42"},
        {QString::fromUcs4(U"\U00010428x"), QString::fromUcs4(U"\U00010400X")},
        {"", "V"},
        {" .,-! ", "V"},
    };
    for (const auto& c : cases) {
        Avatar a;
        a.set_name(c.name);
        EXPECT_EQ(a.text(), c.shown) << c.name.toStdString();
    }
    Avatar a;
    // Before set_name is called the text stays empty; V appears only once a name has been given.
    EXPECT_EQ(a.text(), "");
    EXPECT_EQ(a.toolTip(), "Account");
    a.set_name("river");
    EXPECT_EQ(a.text(), "RI");
    a.set_name("rick");
    EXPECT_EQ(a.text(), "RI");
}

}  // namespace
}  // namespace ostrel::qtui::widgets
