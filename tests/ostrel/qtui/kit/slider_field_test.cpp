/*
 * Exercises a slider with a value bubble beside it through each way a value can arrive:
 * construction, text, mouse drag, arrow key and wheel. Text is cut to a whole number and clamped
 * to the range, and unreadable text leaves the value alone. The slider, the bubble and `text()`
 * are expected to agree after each `setText`. Two signals are told apart: `edited` comes with each
 * change of value, `released` with the end of a drag.
 */
#include "ostrel/qtui/kit/controls/slider_field.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <clocale>
#include <cstdlib>
#include <string>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/wheel_guard.hpp"

namespace ostrel::qtui::controls {
namespace {

class SliderFieldTest : public testing::KitTest {};

TEST_F(SliderFieldTest, MadeQuietlyWithItsParts) {
    // The start value is cut, not rounded: 5.9 gives 5. The checks after it read the parts without
    // showing the field.
    SliderField f(5.9, 5, 60, "s");
    EXPECT_EQ(f.bubble->text(), "5 s");
    EXPECT_EQ(f.text(), "5");
    EXPECT_EQ(f.unit, "s");
    EXPECT_EQ(f.slider->objectName(), "Big");
    EXPECT_EQ(f.slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(f.slider->minimumWidth(), 260);
    EXPECT_EQ(f.slider->maximumWidth(), 260);
    EXPECT_EQ(f.bubble->objectName(), "Bubble");
    EXPECT_EQ(f.bubble->alignment(), Qt::AlignCenter);
    EXPECT_EQ(f.bubble->minimumWidth(), 78);
    auto* lay = qobject_cast<QHBoxLayout*>(f.layout());
    ASSERT_NE(lay, nullptr);
    EXPECT_EQ(lay->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(lay->spacing(), 14);
    ASSERT_EQ(lay->count(), 3);
    EXPECT_EQ(lay->itemAt(0)->widget(), f.slider);
    EXPECT_EQ(lay->itemAt(1)->widget(), f.bubble);
    // The third item is a stretch, which takes the spare width so that the slider and bubble stay
    // together on the left.
    EXPECT_EQ(lay->stretch(2), 1);

    SliderField speed(8, 2, 30, "ms per tick", 200);
    EXPECT_EQ(speed.bubble->text(), "8 ms per tick");
    EXPECT_EQ(speed.slider->maximumWidth(), 200);
}

TEST_F(SliderFieldTest, SetTextTable) {
    struct Case {
        const char* text;
        int value;  // the value after the call, starting from 12
        int edits;
    };
    // Fractions are cut first and the range 5 to 60 applied after: "-0.5" becomes 0 and then 5,
    // and "100" becomes 60. "12.99" is read, but gives the 12 already there, so it counts no edit.
    // Infinities, an overflowing "1e999" and trailing text such as "12 s" are ignored.
    const Case cases[] = {
        {"12", 12, 0},  {"7.9", 7, 1},    {"-0.5", 5, 1},  {"1e1", 10, 1}, {"100", 60, 1},   {" 20 ", 20, 1},
        {"+20", 20, 1}, {"12.99", 12, 0}, {"", 12, 0},     {"abc", 12, 0}, {"1,5", 12, 0},   {"0x10", 12, 0},
        {"inf", 12, 0}, {"nan", 12, 0},   {"-inf", 12, 0}, {"+-3", 12, 0}, {"1e999", 12, 0}, {"12 s", 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new field for each row, so each one starts from 12 with a spy that has counted
        // nothing.
        SliderField f(12, 5, 60, "s");
        QSignalSpy edited(&f, &SliderField::edited);
        f.setText(QString::fromUtf8(c.text));
        EXPECT_EQ(f.slider->value(), c.value);
        EXPECT_EQ(f.text(), QString::number(c.value));
        EXPECT_EQ(f.bubble->text(), QString::number(c.value) + " s");
        EXPECT_EQ(edited.count(), c.edits);
    }
    SliderField f(5, 5, 60, "s");
    QSignalSpy edited(&f, &SliderField::edited);
    f.setText("12");
    f.setText("12");
    EXPECT_EQ(f.bubble->text(), "12 s");
    EXPECT_EQ(edited.count(), 1);
}

// A locale with a decimal comma, made from the locale sources into a temporary folder.
TEST_F(SliderFieldTest, ReadsAPointUnderADecimalCommaLocale) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string out = dir.path().toStdString() + "/de_DE.UTF-8";
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + out + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef could not build de_DE";
    // `LOCPATH` has to be set before `setlocale`, which looks there for the locale just built.
    testing::ScopedEnv locpath("LOCPATH", dir.path().toStdString());
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    // Copied into a string, because a later `setlocale` may overwrite what `localeconv` returns.
    const std::string point = std::localeconv()->decimal_point;
    SliderField f(12, 5, 60, "s");
    f.setText("7.9");
    const int value = f.slider->value();
    f.setText("7,9");
    const int after_comma = f.slider->value();
    // The numeric locale belongs to the whole process. It goes back to "C" before the expectations
    // run, which is why the results were first kept in locals.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(point, ",");
    EXPECT_EQ(value, 7);
    EXPECT_EQ(after_comma, 7);
}

// Asks the style where the handle is, in the slider's own coordinates. The option is filled by
// hand because `QSlider::initStyleOption` is protected.
QPoint handle_centre(QSlider* s) {
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    opt.upsideDown = false;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

// `buttons` is the state after the event: the left button for a press or a move, none for a
// release. `sendEvent` delivers at once, so the caller can read the slider straight away.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(SliderFieldTest, DragEditsAtEachChangeAndReleasesOnce) {
    SliderField f(5, 5, 60, "s");
    f.resize(400, 40);
    f.show();
    QSignalSpy edited(&f, &SliderField::edited);
    QSignalSpy released(&f, &SliderField::released);
    // Stays the origin of the whole drag: the offsets below count from the press, not from the
    // previous move.
    QPoint at = handle_centre(f.slider);
    mouse(f.slider, QEvent::MouseButtonPress, at, Qt::LeftButton);
    int changes = 0;
    int last = f.slider->value();
    for (int dx : {30, 60, 60, 120}) {
        mouse(f.slider, QEvent::MouseMove, at + QPoint(dx, 0), Qt::LeftButton);
        if (f.slider->value() != last) ++changes;
        last = f.slider->value();
        EXPECT_EQ(f.bubble->text(), QString::number(last) + " s");
    }
    EXPECT_EQ(released.count(), 0);
    mouse(f.slider, QEvent::MouseButtonRelease, at + QPoint(120, 0), Qt::NoButton);
    EXPECT_GT(f.slider->value(), 5);
    EXPECT_EQ(changes, 3);  // the repeated position changes nothing
    EXPECT_EQ(edited.count(), changes);
    EXPECT_EQ(released.count(), 1);

    f.slider->setFocus();
    // A step by key is an edit without a drag, so `edited` goes up by one and `released` stays at
    // 1.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(f.slider, &key);
    EXPECT_EQ(edited.count(), changes + 1);
    EXPECT_EQ(released.count(), 1);
}

TEST_F(SliderFieldTest, AccessibleNameGoesToTheSlider) {
    SliderField f(5, 5, 60, "s");
    f.setAccessibleName("Voting duration");
    EXPECT_EQ(f.slider->accessibleName(), "Voting duration");
    // The cast reads the name kept by the `QWidget` base, which stays empty, so the name is not
    // given twice.
    EXPECT_EQ(static_cast<QWidget&>(f).accessibleName(), "");
}

TEST_F(SliderFieldTest, TheWheelScrollsThePageNotTheSlider) {
    wheelguard::install(*qApp);
    QScrollArea area;
    auto* body = new QWidget;
    auto* lay = new QVBoxLayout(body);
    auto* f = new SliderField(20, 5, 60, "s");
    lay->addWidget(f);
    // Makes the page far taller than the 300 px area, so there is something to scroll.
    lay->addSpacing(2000);
    area.setWidget(body);
    area.resize(500, 300);
    area.show();
    QSignalSpy edited(f, &SliderField::edited);
    QPointF pos(f->slider->width() / 2.0, f->slider->height() / 2.0);
    // One wheel notch downwards, sent straight to the slider; its value must stay at 20 with no
    // edit.
    QWheelEvent e(pos, f->slider->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(f->slider, &e);
    EXPECT_EQ(f->slider->value(), 20);
    EXPECT_EQ(edited.count(), 0);
}

}  // namespace
}  // namespace ostrel::qtui::controls
