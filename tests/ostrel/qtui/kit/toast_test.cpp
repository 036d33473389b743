/*
 * Drives toast() and the Toast it creates: how the pill is sized, placed and painted, how its
 * animation runs, and how a new toast replaces the old one. Toast::_live() gives the one toast of
 * the application, held in a QPointer so a test can see it turn null when the widget is deleted.
 * Tests that look at the animation pause it and set its time by hand, which makes them independent
 * of the clock.
 */
#include "ostrel/qtui/kit/controls/toast.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <cmath>

#include "kit_test.hpp"

namespace ostrel::qtui::aurakit {
namespace {

QWidget* shown_window(QSize size) {
    auto* win = new QWidget;
    win->resize(size);
    win->show();
    return win;
}

class ToastTest : public testing::KitTest {};

TEST_F(ToastTest, SizeAndPlaceFollowTheTextAndTheWindow) {
    struct Case {
        const char* name;
        QSize window;
        QString text;
    };
    const Case cases[] = {
        {"empty text", {400, 300}, ""},
        {"Saved", {401, 300}, "Saved"},
        {"wider than the window", {120, 300}, "A message far too long for such a narrow window"},
        {"window under 72 px", {400, 50}, "Saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* win = shown_window(c.window);
        toast(win, c.text);
        QPointer<Toast> t = Toast::_live();
        ASSERT_TRUE(t);
        t->seq()->pause();
        QFont f = t->font();
        EXPECT_EQ(f.pixelSize(), 13);
        EXPECT_EQ(f.weight(), QFont::DemiBold);
        // Text width plus 64, so an empty text still gives a pill of 64 by 40.
        int w = QFontMetrics(f).horizontalAdvance(c.text) + 64;
        EXPECT_EQ(t->size(), QSize(w, 40));
        // Measured from the window's bottom, with no clamping: a window 50 high gives y1 = -22,
        // and the toast starts at -8.
        EXPECT_EQ(t->y1(), c.window.height() - 72);
        // floor matters once the pill is wider than the window: a difference of -5 gives -3, where
        // integer division would give -2. The left edge then lies outside the window.
        int x = int(std::floor((c.window.width() - w) / 2.0));
        EXPECT_EQ(t->pos(), QPoint(x, t->y1() + 14));
        EXPECT_EQ(t->parentWidget(), win);
        EXPECT_TRUE(t->isVisible());
        // The words are painted: the accessibility tree reads them from its name.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(t.data());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text(QAccessible::Name), c.text);
        if (c.text.isEmpty()) {
            EXPECT_EQ(t->size(), QSize(64, 40));
        }
        if (c.window.width() < w) {
            EXPECT_LT(x, 0);
        }
        delete win;
        EXPECT_FALSE(Toast::_live()) << "gone with its window";
    }
}

TEST_F(ToastTest, SequenceFadesRisesHoldsAndRemovesItselfWhateverTheMotionSetting) {
    for (bool reduce : {true, false}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "motion");
        testing::ScopedEnv env("VELMORA_REDUCE_MOTION",
                               reduce ? std::optional<std::string>("1") : std::nullopt);
        QWidget* win = shown_window({400, 300});
        toast(win);
        QPointer<Toast> t = Toast::_live();
        ASSERT_TRUE(t);
        EXPECT_EQ(t->text(), "Saved");
        auto* seq = t->seq();
        // Timeline checked below: opacity rises over 0 to 200 ms, the pill is at rest by 260,
        // stays opaque until 1760 and fades over the last 320, so 1920 is the middle of the fade
        // and 2080 the end.
        seq->pause();
        EXPECT_EQ(seq->duration(), 2080);
        const int x = t->x();
        const int y1 = 228;
        seq->setCurrentTime(0);
        EXPECT_DOUBLE_EQ(t->fx()->opacity(), 0.0);
        EXPECT_EQ(t->pos(), QPoint(x, y1 + 14));
        win->resize(700, 500);  // nothing moves with the window
        seq->setCurrentTime(100);
        EXPECT_NEAR(t->fx()->opacity(), 0.5, 1e-6);
        EXPECT_GT(t->y(), y1 + 2);
        seq->setCurrentTime(200);
        EXPECT_DOUBLE_EQ(t->fx()->opacity(), 1.0);
        seq->setCurrentTime(260);
        EXPECT_EQ(t->pos(), QPoint(x, y1));
        seq->setCurrentTime(1760);
        EXPECT_DOUBLE_EQ(t->fx()->opacity(), 1.0);
        seq->setCurrentTime(1920);
        EXPECT_NEAR(t->fx()->opacity(), 0.5, 1e-6);
        EXPECT_EQ(t->pos(), QPoint(x, y1));
        seq->setCurrentTime(2080);
        EXPECT_EQ(seq->state(), QAbstractAnimation::Stopped);
        // Reaching the end stops the group, but the widget goes through a deferred delete, which
        // has to run before the pointer turns null.
        testing::drain_deferred_deletes();
        EXPECT_FALSE(t);
        EXPECT_FALSE(Toast::_live());
        delete win;
    }
}

TEST_F(ToastTest, OneToastForTheWholeApplication) {
    QWidget* a = shown_window({400, 300});
    QWidget* b = shown_window({400, 300});
    toast(a, "first");
    QPointer<Toast> first = Toast::_live();
    toast(a, "second");
    QPointer<Toast> second = Toast::_live();
    ASSERT_TRUE(second);
    // The new toast is live at once; the old one need only be gone after the deferred deletes have
    // run.
    EXPECT_NE(first, second);
    testing::drain_deferred_deletes();
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    toast(b->findChild<QWidget*>() ? b->findChild<QWidget*>() : b, "elsewhere");
    QPointer<Toast> third = Toast::_live();
    testing::drain_deferred_deletes();
    EXPECT_FALSE(second) << "a toast on another window removes it too";
    ASSERT_TRUE(third);
    EXPECT_EQ(third->parentWidget(), b);

    // No anchor, or a window that is not visible: nothing, and the showing toast stays.
    auto* hidden = new QWidget;
    hidden->resize(300, 200);
    // The button's own window is hidden, so as an anchor it counts the same as none.
    auto* inside = new QPushButton("x", hidden);
    toast(nullptr);
    toast(inside);
    testing::drain_deferred_deletes();
    EXPECT_EQ(Toast::_live(), third);
    EXPECT_TRUE(hidden->findChildren<Toast*>().isEmpty());
    delete hidden;
}

TEST_F(ToastTest, ClicksReachTheWidgetsBeneath) {
    QWidget* win = shown_window({400, 300});
    auto* button = new QPushButton("beneath", win);
    // The strip from y = 200 to 299 lies under the resting toast, which covers 228 to 267 in a
    // window 300 high.
    button->setGeometry(0, 200, 400, 100);
    button->show();
    toast(button, "Saved");
    QPointer<Toast> t = Toast::_live();
    ASSERT_TRUE(t);
    t->seq()->pause();
    t->seq()->setCurrentTime(500);
    QPoint centre = t->geometry().center();
    // childAt skips widgets that are transparent for the mouse, so it finds the button although
    // the toast lies on top.
    EXPECT_EQ(win->childAt(centre), button);
}

TEST_F(ToastTest, PaintingOfThePill) {
    QFont f;
    f.setPixelSize(13);
    QImage img(200, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        paint_toast(p, img.size(), "Saved", f);
    }
    // Near the right end, clear of the text: (22, 18, 38) at alpha 235.
    QRgb fill = img.pixel(180, 20);
    EXPECT_NEAR(qAlpha(fill), 235, 2);
    // The image holds colours multiplied by their alpha, so the expected fill is 22 * 235 / 255 =
    // 20, and likewise 16 and 35, in whole numbers.
    EXPECT_TRUE(
        testing::pixel_near(img, QPoint(180, 20), QColor(22 * 235 / 255, 18 * 235 / 255, 38 * 235 / 255)));
    EXPECT_TRUE(testing::pixel_near(img, QPoint(24, 20), QColor(52, 211, 153)));
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << "round ends";
    // An empty text shows only the dot.
    QImage dot(64, 40, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    {
        QPainter p(&dot);
        paint_toast(p, dot.size(), "", f);
    }
    // The dot keeps its place at x = 24 in the narrower pill, and x = 45 already shows plain fill,
    // the 20, 16, 35 worked out above.
    EXPECT_TRUE(testing::pixel_near(dot, QPoint(24, 20), QColor(52, 211, 153)));
    EXPECT_TRUE(testing::pixel_near(dot, QPoint(45, 20), QColor(20, 16, 35)));
}

}  // namespace
}  // namespace ostrel::qtui::aurakit
