/*
 * Drives a row of exclusive segment buttons and reads back its index, its `changed` signal, its
 * highlight rectangle and its painted track. Tests that need real geometry put the control in a
 * shown window and turn the event loop first. Glides are checked without waiting: the running
 * animation is paused and then moved by hand with `setCurrentTime`. Motion is off unless a
 * `MotionOn` is in scope, and the theme is set to dark before each test, so a test has to ask for
 * motion or for the light theme itself.
 */
#include "ostrel/qtui/kit/widgets/segmented.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"

namespace ostrel::qtui::widgets {
namespace {

using testing::MotionOn;

// The layout makes `seg` a child of `window`, which then deletes it. Events are processed once so
// that the segments have their laid-out places before a test reads them.
struct ShownSegmented {
    QWidget window;
    Segmented* seg;
    explicit ShownSegmented(QStringList labels) : seg(new Segmented(labels)) {
        auto* v = new QVBoxLayout(&window);
        v->addWidget(seg);
        window.resize(600, 80);
        window.show();
        QApplication::processEvents();
    }
};

// The flags leave out `DrawChildren`, so the buttons are missing and the image holds just what the
// widget paints itself. Black that remains means nothing was painted there.
QImage grab(QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return img;
}

class SegmentedTest : public testing::KitTest {
protected:
    void SetUp() override {
        testing::KitTest::SetUp();
        install_theme_once();
        theme::manager()->set("dark");
    }
    void TearDown() override {
        // The theme manager is shared, so a test that went light must not leave that behind.
        theme::manager()->set("dark");
        testing::KitTest::TearDown();
    }
};

TEST_F(SegmentedTest, NewControlAndSegmentWidths) {
    ShownSegmented s({"Off", "On", "Sometimes"});
    ASSERT_EQ(s.seg->buttons().size(), 3);
    EXPECT_EQ(s.seg->objectName(), "Segmented");
    EXPECT_EQ(s.seg->index(), 0);
    EXPECT_TRUE(s.seg->buttons()[0]->isChecked());
    EXPECT_FALSE(s.seg->buttons()[1]->isChecked());
    EXPECT_FALSE(s.seg->_pill());
    for (auto* b : s.seg->buttons()) {
        QFont f = b->font();
        f.setPixelSize(13);
        f.setWeight(QFont::Bold);
        // The width is that of the bold 13 px text plus 34, measured in bold whether or not the
        // segment is checked.
        EXPECT_EQ(b->minimumWidth(), QFontMetrics(f).horizontalAdvance(b->text()) + 34);
        EXPECT_EQ(b->property("kind").toString(), "seg");
    }
    s.seg->set_label(1, "On (3)");
    EXPECT_EQ(s.seg->buttons()[1]->text(), "On (3)");
    QFont f = s.seg->buttons()[1]->font();
    f.setPixelSize(13);
    f.setWeight(QFont::Bold);
    // The label now reads "On (3)", but the minimum width is still that of "On": `set_label` does
    // not measure again.
    EXPECT_EQ(s.seg->buttons()[1]->minimumWidth(), QFontMetrics(f).horizontalAdvance("On") + 34);
}

TEST_F(SegmentedTest, SelectGlidesAtNightWithMotionAndEmitsOnce) {
    MotionOn motion;
    ShownSegmented s({"A", "B", "C"});
    QSignalSpy changed(s.seg, &Segmented::changed);
    // Taken before `select`, because `_target` follows the chosen index.
    const QRectF from = s.seg->_target();
    s.seg->select(2);
    EXPECT_TRUE(s.seg->buttons()[2]->isChecked());
    EXPECT_FALSE(s.seg->buttons()[0]->isChecked());
    EXPECT_EQ(s.seg->index(), 2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
    QVariantAnimation* anim = s.seg->_anim();
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->state(), QAbstractAnimation::Running);
    // Paused so that real time cannot move the glide; from here `setCurrentTime` alone sets its
    // progress.
    anim->pause();
    EXPECT_EQ(anim->duration(), 240);
    EXPECT_EQ(anim->easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_EQ(anim->startValue().toRectF(), from);
    EXPECT_EQ(anim->endValue().toRectF(), QRectF(s.seg->buttons()[2]->geometry()));
    anim->setCurrentTime(120);
    ASSERT_TRUE(s.seg->_pill());
    const QRectF mid = *s.seg->_pill();
    // A second select during the glide starts from where the highlight is.
    s.seg->select(1);
    QVariantAnimation* next = s.seg->_anim();
    ASSERT_NE(next, anim);
    next->pause();
    // The new glide begins at the rectangle reached after 120 of 240 ms, not at segment 2, so the
    // highlight does not jump.
    EXPECT_EQ(next->startValue().toRectF(), mid);
    next->setCurrentTime(240);
    // An empty `_pill` means no glide is under way and the highlight rests on the target.
    EXPECT_FALSE(s.seg->_pill());
    EXPECT_EQ(changed.count(), 2);

    // The current index again, and a click on the checked segment: checks stay, nothing emitted.
    s.seg->select(1);
    QTest::mouseClick(s.seg->buttons()[1], Qt::LeftButton);
    EXPECT_TRUE(s.seg->buttons()[1]->isChecked());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(SegmentedTest, NoGlideBeforeShowWithoutMotionOrByDay) {
    {
        MotionOn motion;
        Segmented hidden({"A", "B"});
        QSignalSpy changed(&hidden, &Segmented::changed);
        // A control that was never shown still changes its index and emits; it just makes no
        // animation.
        hidden.select(1);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(hidden._anim(), nullptr);
    }
    {
        ShownSegmented s({"A", "B"});  // motion off (the test main's setting)
        s.seg->select(1);
        EXPECT_EQ(s.seg->_anim(), nullptr);
        EXPECT_FALSE(s.seg->_pill());
    }
    MotionOn motion;
    theme::manager()->set("light");
    ShownSegmented s({"A", "B"});
    s.seg->select(1);
    EXPECT_EQ(s.seg->_anim(), nullptr);
    QImage img = grab(s.seg);
    // Only the flat track: its colour inside segment 0's area (no highlight under segment 1).
    QRect b1 = s.seg->buttons()[1]->geometry();
    EXPECT_TRUE(testing::pixel_near(img, {b1.left() - 2, 3}, QColor("#EEF0F4")));
}

TEST_F(SegmentedTest, TrackFollowsTheShownSegments) {
    ShownSegmented s({"A", "B", "C"});
    s.seg->buttons()[2]->hide();
    QApplication::processEvents();
    QImage img = grab(s.seg);
    int right = s.seg->buttons()[1]->geometry().right();
    int y = s.seg->height() / 2;
    // `right()` is the last column inside the segment, so +3 is the third of the 4 track pixels
    // beyond it and +8 is clear of the track.
    EXPECT_FALSE(testing::pixel_near(img, {right + 3, y}, Qt::black, 1)) << "track 4 px beyond";
    EXPECT_TRUE(testing::pixel_near(img, {right + 8, y}, Qt::black, 1));
    for (auto* b : s.seg->buttons()) b->hide();
    QImage none = grab(s.seg);
    EXPECT_TRUE(testing::pixel_near(none, {10, y}, Qt::black, 1)) << "nothing painted";

    // A resize at rest: the highlight rests on the segment's new place.
    for (auto* b : s.seg->buttons()) b->show();
    s.seg->select(1);
    s.window.resize(700, 90);
    QApplication::processEvents();
    EXPECT_FALSE(s.seg->_pill());
    EXPECT_EQ(s.seg->_target(), QRectF(s.seg->buttons()[1]->geometry()));
}

}  // namespace
}  // namespace ostrel::qtui::widgets
