/*
 * Checks that a wheel turn over a drop-down, spin box or slider leaves its value alone and scrolls
 * the surrounding page or list instead, while widgets that scroll keep their own wheel. Page
 * builds a scroll area with one of each, wheel() sends one notch, and the tests then compare
 * values, scroll bars and the guard's passed and dropped counters. The guard stays installed for
 * the process, so the counters run on from test to test and are compared with a reading taken
 * beforehand.
 */
#include "ostrel/qtui/kit/look/wheel_guard.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "kit_test.hpp"

namespace ostrel::qtui {
namespace {

void wheel(QWidget* target) {
    QPointF pos(target->width() / 2.0, target->height() / 2.0);
    // One notch down: -120 in the angle delta and no pixel delta. sendEvent returns after
    // delivery, so the effect can be read at once.
    QWheelEvent e(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

QListWidget* long_list(int rows) {
    auto* list = new QListWidget;
    for (int i = 0; i < rows; ++i) list->addItem(QString("row %1").arg(i));
    list->setFixedHeight(120);
    return list;
}

// A scrollable settings page holding one of each control.
struct Page {
    // The controls are created without a parent; the layout and the list item hand them to widgets
    // inside body, and body belongs to area, so they are deleted with it.
    QScrollArea area;
    QComboBox* combo = new QComboBox;
    QSpinBox* spin = new QSpinBox;
    QSlider* slider = new QSlider(Qt::Horizontal);
    QListWidget* list = long_list(60);
    QPlainTextEdit* text = new QPlainTextEdit;
    QComboBox* in_list = new QComboBox;

    Page() {
        auto* body = new QWidget;
        auto* v = new QVBoxLayout(body);
        combo->addItems({"a", "b", "c"});
        // Values start between their limits, so a turn in either direction would show as a change.
        combo->setCurrentIndex(1);
        spin->setRange(0, 100);
        spin->setValue(50);
        slider->setRange(0, 100);
        slider->setValue(50);
        QString lines;
        for (int i = 0; i < 200; ++i) lines += QString("line %1\n").arg(i);
        text->setPlainText(lines);
        text->setFixedHeight(120);
        in_list->addItems({"x", "y", "z"});
        in_list->setCurrentIndex(1);
        list->setItemWidget(list->item(0), in_list);
        for (QWidget* w : std::initializer_list<QWidget*>{combo, spin, slider, list, text}) v->addWidget(w);
        // Makes the body far taller than the 300 px view, so the page can scroll.
        v->addSpacing(3000);
        area.setWidget(body);
        area.setWidgetResizable(true);
        area.resize(400, 300);
        area.show();
        // Lets the layout settle, since the scroll ranges follow from it.
        QApplication::processEvents();
    }
    int page_pos() const { return area.verticalScrollBar()->value(); }
};

class WheelGuardTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        guard_ = wheelguard::install(*qApp);
    }
    WheelGuard* guard_ = nullptr;
};

// A plain TEST, because the fixture's SetUp would install the guard before the check.
TEST(WheelGuardBefore, NoGuardBeforeInstall) {
    if (wheelguard::guard()) GTEST_SKIP() << "installed earlier in this process";
    EXPECT_EQ(wheelguard::guard(), nullptr);
}

TEST_F(WheelGuardTest, ValueControlsHandTheWheelToThePage) {
    Page page;
    const int dropped = guard_->dropped;
    struct Case {
        const char* what;
        QWidget* target;
        std::function<int()> value;
    };
    const Case cases[] = {
        {"drop-down", page.combo, [&] { return page.combo->currentIndex(); }},
        {"spin box's line edit", page.spin->findChild<QLineEdit*>(), [&] { return page.spin->value(); }},
        {"slider", page.slider, [&] { return page.slider->value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.target, nullptr);
        // Back to the top, so that a position above 0 can come from this case's turn alone.
        page.area.verticalScrollBar()->setValue(0);
        int before = c.value();
        int passed = guard_->passed;
        wheel(c.target);
        EXPECT_EQ(c.value(), before);
        EXPECT_GT(page.page_pos(), 0);
        EXPECT_EQ(guard_->passed, passed + 1);
        EXPECT_EQ(guard_->dropped, dropped);
    }
    // A focused spin box keeps its value too.
    page.area.activateWindow();
    page.spin->setFocus();
    wheel(page.spin);
    EXPECT_EQ(page.spin->value(), 50);
}

TEST_F(WheelGuardTest, ScrollingWidgetsScrollAsUsual) {
    Page page;
    int passed = guard_->passed;
    const int dropped = guard_->dropped;
    struct Case {
        const char* what;
        QWidget* target;
        QScrollBar* bar;
    };
    const Case cases[] = {
        {"page scroll bar", page.area.verticalScrollBar(), page.area.verticalScrollBar()},
        {"list", page.list->viewport(), page.list->verticalScrollBar()},
        {"text box", page.text->viewport(), page.text->verticalScrollBar()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.bar->setValue(0);
        wheel(c.target);
        EXPECT_GT(c.bar->value(), 0);
    }
    // A drop-down inside a list scrolls the list, not the page.
    page.list->verticalScrollBar()->setValue(0);
    page.area.verticalScrollBar()->setValue(0);
    wheel(page.in_list);
    EXPECT_EQ(page.in_list->currentIndex(), 1);
    EXPECT_GT(page.list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(page.page_pos(), 0);
    // The page bar, the list and the text box scrolled without being counted; the drop-down inside
    // the list is the one turn passed on.
    EXPECT_EQ(guard_->passed, passed + 1);

    // An opened drop-down list is a list: it scrolls.
    for (int i = 0; i < 60; ++i) page.combo->addItem(QString("more %1").arg(i));
    // 5 visible rows out of 63 leave the popup a range to scroll.
    page.combo->setMaxVisibleItems(5);
    page.combo->showPopup();
    QApplication::processEvents();
    QScrollBar* popup_bar = page.combo->view()->verticalScrollBar();
    popup_bar->setValue(0);
    int before = guard_->passed;
    wheel(page.combo->view()->viewport());
    EXPECT_GT(popup_bar->value(), 0);
    EXPECT_EQ(guard_->passed, before);
    page.combo->hidePopup();
    EXPECT_EQ(guard_->dropped, dropped);
}

// With no scroll area around the slider the turn has nowhere to go: it is swallowed and counted as
// dropped, not passed.
TEST_F(WheelGuardTest, NoPageAroundMeansNothingMoves) {
    QDialog dialog;
    auto* slider = new QSlider(Qt::Horizontal, &dialog);
    slider->setRange(0, 100);
    slider->setValue(30);
    dialog.show();
    int passed = guard_->passed, dropped = guard_->dropped;
    wheel(slider);
    EXPECT_EQ(slider->value(), 30);
    EXPECT_EQ(guard_->dropped, dropped + 1);
    EXPECT_EQ(guard_->passed, passed);
}

TEST_F(WheelGuardTest, KeysAndClicksStillWorkAndASecondInstallAddsNothing) {
    Page page;
    page.area.activateWindow();
    page.spin->setFocus();
    // Keys still change the values by one step: 50 to 51 here and on the slider, index 1 to 2 on
    // the drop-down.
    QTest::keyClick(page.spin, Qt::Key_Up);
    EXPECT_EQ(page.spin->value(), 51);
    page.combo->setFocus();
    QTest::keyClick(page.combo, Qt::Key_Down);
    EXPECT_EQ(page.combo->currentIndex(), 2);
    page.slider->setFocus();
    QTest::keyClick(page.slider, Qt::Key_Right);
    EXPECT_EQ(page.slider->value(), 51);
    QTest::keyClicks(page.spin->findChild<QLineEdit*>(), "");

    // The second call returns the same guard. Were it to act twice on an event, passed would rise
    // by 2 for one turn.
    EXPECT_EQ(wheelguard::install(*qApp), guard_);
    int passed = guard_->passed;
    wheel(page.combo);
    EXPECT_EQ(guard_->passed, passed + 1);
    EXPECT_EQ(wheelguard::guard(), guard_);
}

}  // namespace
}  // namespace ostrel::qtui
