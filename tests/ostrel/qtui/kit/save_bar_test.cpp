#include "ostrel/qtui/kit/stage/save_bar.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"

namespace ostrel::qtui::stage {
namespace {

using testing::MotionOn;

struct Lab {
    QWidget page;
    int saves = 0;
    SaveBar* bar;
    explicit Lab(QSize size = {1000, 700}) : bar(new SaveBar(&page, [this] { ++saves; })) {
        page.resize(size);
        page.show();
    }
};

class SaveBarTest : public testing::KitTest {};

TEST_F(SaveBarTest, ConstructionChildrenAndButton) {
    Lab lab;
    SaveBar* bar = lab.bar;
    EXPECT_EQ(bar->objectName(), "SaveBar");
    EXPECT_EQ(bar->size(), QSize(470, 64));
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->parentWidget(), &lab.page);
    auto* dot = bar->findChild<QLabel*>("SaveDot");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->text(), QString::fromUtf8("\u25CF"));
    EXPECT_EQ(bar->msg()->objectName(), "SaveMsg");
    EXPECT_EQ(bar->msg()->text(), "You have unsaved changes");
    EXPECT_EQ(bar->btn()->text(), "Save changes");
    EXPECT_EQ(bar->btn()->property("kind").toString(), "primary");
    QTest::mouseClick(bar->btn(), Qt::LeftButton);
    EXPECT_EQ(lab.saves, 1);
}

TEST_F(SaveBarTest, SlidesWithMotion) {
    MotionOn motion;
    Lab lab;
    SaveBar* bar = lab.bar;
    QVariantAnimation* anim = bar->anim();

    // Clean on a bar never shown: default message, no tone, nothing moves.
    bar->set_dirty(false);
    EXPECT_EQ(bar->msg()->text(), "You have unsaved changes");
    EXPECT_EQ(bar->msg()->property("tone").toString(), "");
    EXPECT_NE(anim->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(bar->isHidden());

    bar->set_dirty(true);
    EXPECT_TRUE(bar->isVisible());
    ASSERT_EQ(anim->state(), QAbstractAnimation::Running);
    EXPECT_EQ(anim->duration(), 380);
    EXPECT_EQ(anim->easingCurve().type(), QEasingCurve::OutQuint);
    anim->setCurrentTime(100);  // still running: no event loop turns here
    bar->set_dirty(true);       // again during the slide: not restarted
    EXPECT_EQ(anim->currentTime(), 100);
    EXPECT_EQ(anim->state(), QAbstractAnimation::Running);
    anim->pause();

    // Clean half-way: turns from where it is.
    const double k_mid = bar->k();
    ASSERT_GT(k_mid, 0.0);
    ASSERT_LT(k_mid, 1.0);
    bar->set_dirty(false);
    anim->pause();
    EXPECT_EQ(anim->duration(), 220);
    EXPECT_EQ(anim->easingCurve().type(), QEasingCurve::InCubic);
    EXPECT_DOUBLE_EQ(anim->startValue().toDouble(), k_mid);
    // Dirty during the slide away: turns up again.
    anim->setCurrentTime(110);
    const double k_down = bar->k();
    bar->set_dirty(true);
    anim->pause();
    EXPECT_EQ(anim->duration(), 380);
    EXPECT_DOUBLE_EQ(anim->startValue().toDouble(), k_down);
    anim->setCurrentTime(380);
    EXPECT_EQ(bar->k(), 1.0);
    EXPECT_EQ(bar->pos(), QPoint((1000 - 470) / 2, 700 - 88));

    // An error on a bar that is up moves nothing and shows the reason in the warning tone.
    bar->set_dirty(true, "Enter a number");
    EXPECT_NE(anim->state(), QAbstractAnimation::Running);
    EXPECT_EQ(bar->msg()->text(), "Enter a number");
    EXPECT_EQ(bar->msg()->property("tone").toString(), "warn");
    bar->set_dirty(true);
    EXPECT_EQ(bar->msg()->text(), "You have unsaved changes");
    EXPECT_EQ(bar->msg()->property("tone").toString(), "");

    // Resizes re-centre the bar; the slide away hides it at its last frame.
    lab.page.resize(800, 500);
    EXPECT_EQ(bar->pos(), QPoint(165, 412));
    bar->set_dirty(false);
    anim->pause();
    anim->setCurrentTime(220);
    EXPECT_TRUE(bar->isHidden());
    lab.page.resize(900, 600);
    EXPECT_EQ(bar->pos(), QPoint(215, 600)) << "a hidden bar waits just below the bottom edge";
}

TEST_F(SaveBarTest, WithoutMotionItJumps) {
    Lab lab({401, 300});
    SaveBar* bar = lab.bar;
    bar->set_dirty(true);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->k(), 1.0);
    EXPECT_EQ(bar->pos(), QPoint(-34, 212));
    bar->set_dirty(false);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->k(), 0.0);
    EXPECT_EQ(bar->pos(), QPoint(-34, 300));
}

TEST_F(SaveBarTest, PanelByTheme) {
    for (bool night : {true, false}) {
        QImage img(470, 64, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        {
            QPainter p(&img);
            paint_save_bar(p, img.size(), night);
        }
        QColor panel = night ? QColor(28 * 245 / 255, 18 * 245 / 255, 66 * 245 / 255) : QColor(255, 255, 255);
        EXPECT_TRUE(testing::pixel_near(img, {235, 32}, panel)) << night;
        // The outer half of the 1 px white border at alpha 46, the same in both themes.
        EXPECT_TRUE(testing::pixel_near(img, {235, 0}, QColor(23, 23, 23), 6)) << night;
        EXPECT_TRUE(testing::pixel_near(img, {1, 1}, Qt::black)) << "round corners";
    }
}

}  // namespace
}  // namespace ostrel::qtui::stage
