/*
 * Drives the picker that replaces Qt's combo box list, from the input that opens it to the signals
 * a pick emits. Events are sent to a combo box; the hook installed on the application takes the
 * opening ones and shows an AuraPicker, which the tests then find among the window's children. A
 * pick or Escape closes it, at once without motion or after a fade with it, and the object itself
 * goes when deferred deletes are drained. Placement and the printable test are plain functions and
 * need no window.
 */
#include "ostrel/qtui/kit/controls/picker.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QVariantAnimation>
#include <functional>
#include <memory>
#include <vector>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/controls/aurakit.hpp"
#include "ostrel/qtui/kit/controls/option_list.hpp"

namespace ostrel::qtui::aurakit {
namespace {

// Records the event types a combo box itself gets to see (object filters run after the hook).
class Recorder : public QObject {
public:
    std::vector<QEvent::Type> seen;
    // Returning false passes the event on, so recording does not change what the combo box does
    // with it.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick ||
            e->type() == QEvent::KeyPress)
            seen.push_back(e->type());
        return false;
    }
};

// A window with one combo box in it. The combo box and any picker are found under win, so deleting
// win removes them together; the struct itself deletes nothing.
struct Window {
    QWidget* win = new QWidget;
    QComboBox* combo = new QComboBox(win);

    explicit Window(int options, int current = 0) {
        win->resize(500, 400);
        combo->setGeometry(20, 20, 260, 42);
        for (int i = 0; i < options; ++i) combo->addItem(QString("Option %1").arg(i));
        // An empty combo box has no valid index, so -1 is set in place of the requested one.
        combo->setCurrentIndex(options ? current : -1);
        win->show();
    }
    AuraPicker* picker() const {
        auto all = win->findChildren<AuraPicker*>();
        return all.isEmpty() ? nullptr : all.back();
    }
    // Counts closed pickers too until their deferred delete has run, which is why tests drain
    // before they open another.
    int pickers() const { return int(win->findChildren<AuraPicker*>().size()); }
};

// Create the spies after the combo box is filled and its index set, or those changes are counted
// as well. The first two signals report a user's choice, even of the current option; the third
// reports a change of index.
struct Spies {
    QSignalSpy activated;
    QSignalSpy text;
    QSignalSpy changed;
    explicit Spies(QComboBox* c)
        : activated(c, &QComboBox::activated),
          text(c, &QComboBox::textActivated),
          changed(c, &QComboBox::currentIndexChanged) {}
};

std::unique_ptr<QEvent> mouse(QEvent::Type type, Qt::MouseButton button) {
    // The second point is the first moved by the combo box's (20, 20) position in the window.
    return std::make_unique<QMouseEvent>(type, QPointF(30, 20), QPointF(50, 40), button, button,
                                         Qt::NoModifier);
}

std::unique_ptr<QEvent> key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
    return std::make_unique<QKeyEvent>(QEvent::KeyPress, k, mods, text);
}

void close_everything() {
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        // A popup that is still active after close() would make this loop endless, so it stops
        // there.
        if (QApplication::activePopupWidget() == popup) break;
    }
    testing::drain_deferred_deletes();
}

class PickerTest : public testing::KitTest {
protected:
    void SetUp() override {
        testing::KitTest::SetUp();
        // Runs before each test of the fixture on the same application object and so counts on
        // install being repeatable, which SecondInstallAddsNoSecondHook checks.
        install(*qApp);
    }
    void TearDown() override {
        // The probe is set through the class, not on one picker, so a leftover would reach into
        // later tests.
        AuraPicker::set_scroll_probe_for_tests(nullptr);
        testing::KitTest::TearDown();
    }
};

using testing::MotionOn;

TEST_F(PickerTest, HookOpensThePickerForTheOpeningInputsOnlyAndNeverQtsList) {
    struct Case {
        const char* name;
        // A factory, so that each event is built right before it is sent.
        std::function<std::unique_ptr<QEvent>()> event;
        bool opens;
    };
    const Case cases[] = {
        {"left press", [] { return mouse(QEvent::MouseButtonPress, Qt::LeftButton); }, true},
        {"left double click", [] { return mouse(QEvent::MouseButtonDblClick, Qt::LeftButton); }, true},
        {"Space", [] { return key(Qt::Key_Space, Qt::NoModifier, " "); }, true},
        {"F4", [] { return key(Qt::Key_F4); }, true},
        {"Shift+F4", [] { return key(Qt::Key_F4, Qt::ShiftModifier); }, true},
        {"Ctrl+F4", [] { return key(Qt::Key_F4, Qt::ControlModifier); }, true},
        {"Return", [] { return key(Qt::Key_Return, Qt::NoModifier, "\r"); }, true},
        {"Enter", [] { return key(Qt::Key_Enter, Qt::KeypadModifier, "\r"); }, true},
        {"Alt+Down", [] { return key(Qt::Key_Down, Qt::AltModifier); }, true},
        {"right press", [] { return mouse(QEvent::MouseButtonPress, Qt::RightButton); }, false},
        {"Down", [] { return key(Qt::Key_Down); }, false},
        {"Alt+Up", [] { return key(Qt::Key_Up, Qt::AltModifier); }, false},
        {"letter", [] { return key(Qt::Key_B, Qt::NoModifier, "b"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(3, 1);
        Recorder rec;
        // The hook filters on the application and sees the event before this filter on the combo
        // box. An empty record therefore proves that the hook consumed it.
        w.combo->installEventFilter(&rec);
        auto e = c.event();
        QApplication::sendEvent(w.combo, e.get());
        EXPECT_EQ(w.pickers(), c.opens ? 1 : 0);
        EXPECT_FALSE(w.combo->view()->isVisible());
        if (c.opens) {
            EXPECT_TRUE(rec.seen.empty()) << "the opening event reached the combo box";
            ASSERT_NE(w.picker(), nullptr);
            EXPECT_TRUE(w.picker()->isVisible());
            EXPECT_EQ(QApplication::activePopupWidget(), w.picker());
        } else {
            // Inputs that do not open the picker must arrive exactly once, so that arrows and
            // letters still change the option Qt's way.
            EXPECT_EQ(rec.seen, std::vector<QEvent::Type>{e->type()});
        }
        w.combo->removeEventFilter(&rec);
        close_everything();
        delete w.win;
    }
}

// These combo boxes are left to Qt: F4 reaches them, and all but the disabled one open Qt's own
// list. An empty combo box differs, because its opening input is swallowed and neither list
// appears.
TEST_F(PickerTest, CombosThatKeepQtsBehaviourAndEmptyCombosThatSwallow) {
    struct Case {
        const char* name;
        std::function<void(QComboBox*)> setup;
        bool qt_list;  // F4 reaches the combo box, which opens Qt's own list
    };
    const Case cases[] = {
        {"disabled", [](QComboBox* c) { c->setEnabled(false); }, false},
        {"editable", [](QComboBox* c) { c->setEditable(true); }, true},
        {"hidden", [](QComboBox* c) { c->hide(); }, true},
        {"plainPopup", [](QComboBox* c) { c->setProperty("plainPopup", true); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(3);
        c.setup(w.combo);
        QApplication::sendEvent(w.combo, key(Qt::Key_F4).get());
        EXPECT_EQ(w.pickers(), 0);
        EXPECT_EQ(w.combo->view()->isVisible(), c.qt_list);
        close_everything();
        delete w.win;
    }

    Window empty(0);
    Spies spies(empty.combo);
    Recorder rec;
    empty.combo->installEventFilter(&rec);
    // A press and a key are both tried, since they reach the hook as different event types.
    QApplication::sendEvent(empty.combo, mouse(QEvent::MouseButtonPress, Qt::LeftButton).get());
    QApplication::sendEvent(empty.combo, key(Qt::Key_Space, Qt::NoModifier, " ").get());
    EXPECT_EQ(empty.pickers(), 0);
    EXPECT_FALSE(empty.combo->view()->isVisible());
    EXPECT_TRUE(rec.seen.empty());
    EXPECT_EQ(empty.combo->currentIndex(), -1);
    EXPECT_EQ(spies.activated.count() + spies.text.count() + spies.changed.count(), 0);
    empty.combo->removeEventFilter(&rec);
}

TEST_F(PickerTest, SecondInstallAddsNoSecondHook) {
    Hook* first = hook();
    ASSERT_NE(first, nullptr);
    install(*qApp);
    EXPECT_EQ(hook(), first);
    Window w(3);
    QApplication::sendEvent(w.combo, key(Qt::Key_F4).get());
    // A second hook could open a second picker for the same key, so the count must be 1 and not
    // merely above 0.
    EXPECT_EQ(w.pickers(), 1);
}

TEST_F(PickerTest, SearchFieldAppearsBeyondEightOptions) {
    {
        Window w(8, 2);
        Spies spies(w.combo);
        QApplication::sendEvent(w.combo, key(Qt::Key_F4).get());
        AuraPicker* p = w.picker();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->search(), nullptr);
        EXPECT_EQ(p->area()->geometry().top(), 8);
        // The hover starts on the current option, 2, so one Down leads to 3. Without a search
        // field the keys go to the list, where Space picks.
        QTest::keyClick(p->rows(), Qt::Key_Down);
        QTest::keyClick(p->rows(), Qt::Key_Space);
        EXPECT_EQ(spies.activated.count(), 1);
        EXPECT_EQ(w.combo->currentIndex(), 3);
        close_everything();
        delete w.win;
    }
    Window w(9, 2);
    Spies spies(w.combo);
    QApplication::sendEvent(w.combo, key(Qt::Key_F4).get());
    AuraPicker* p = w.picker();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->search(), nullptr);
    EXPECT_EQ(p->search()->placeholderText(), "Search");
    EXPECT_EQ(p->search()->objectName(), "PickerSearch");
    // Asked for 34 px; the sheet's min-height plus its border may make it taller.
    EXPECT_EQ(p->search()->geometry().topLeft(), QPoint(10, 10));
    EXPECT_EQ(p->search()->width(), p->width() - 20);
    // The field's top of 10, its 34 px and a gap of 8 put the list at 52; without the field it
    // starts at 8.
    EXPECT_EQ(p->area()->geometry().top(), 52);
    EXPECT_EQ(p->window()->focusWidget(), p->search());
    // With the field focused, Space is text and no longer picks, unlike in the eight-option case
    // above.
    QTest::keyClick(p->search(), Qt::Key_Space);
    EXPECT_EQ(p->search()->text(), " ");
    EXPECT_EQ(spies.activated.count(), 0);
    EXPECT_EQ(p->rows()->items().size(), 9u) << "white space filters nothing";
    // Arrow keys and Return in the field drive the list.
    QTest::keyClick(p->search(), Qt::Key_Down);
    // The white space rebuilt nothing that moves the hover: it is still on option 2, so Down and
    // Return pick 3.
    QTest::keyClick(p->search(), Qt::Key_Return);
    EXPECT_EQ(spies.activated.count(), 1);
    EXPECT_EQ(w.combo->currentIndex(), 3);
}

// The usual place is 6 px under the combo box: 200 + 42 + 6 = 248. The popover is 16 px taller
// than its list, so 206 gives 222, and is capped at 428. The list area keeps 4 px free below: 222
// - 8 - 4 = 210.
TEST(PickerPlacement, BelowAboveAndPushedInsideTheScreen) {
    const QRect screen(0, 0, 1920, 1040);
    struct Case {
        const char* name;
        QPoint at;
        int list_h;
        bool search;
        QRect popover;
        QRect area;
    };
    const Case cases[] = {
        {"below", {100, 200}, 206, false, {100, 248, 340, 222}, {0, 8, 340, 210}},
        {"above", {100, 900}, 206, false, {100, 672, 340, 222}, {0, 8, 340, 210}},
        {"pushed left", {1700, 200}, 206, false, {1571, 248, 340, 222}, {0, 8, 340, 210}},
        {"capped, search", {100, 200}, 2000, true, {100, 248, 340, 428}, {0, 52, 340, 372}},
        {"capped, no search", {100, 200}, 2000, false, {100, 248, 340, 428}, {0, 8, 340, 416}},
        {"left bound wins", {-50, 200}, 206, false, {8, 248, 340, 222}, {0, 8, 340, 210}},
        {"above, capped", {100, 700}, 2000, false, {100, 266, 340, 428}, {0, 8, 340, 416}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Placement p = place_picker(QRect(c.at, QSize(260, 42)), c.list_h, c.search, screen);
        EXPECT_EQ(p.popover, c.popover);
        EXPECT_EQ(p.area, c.area);
        EXPECT_EQ(p.search, c.search ? QRect(10, 10, 320, 34) : QRect());
    }
    // Too low a screen for either side: the top bound wins and the popover may cover the combo box.
    EXPECT_EQ(place_picker(QRect(100, 300, 260, 42), 2000, false, QRect(0, 0, 1920, 600)).popover,
              QRect(100, 8, 340, 428));
    // A wide combo box gives its width to the popover.
    EXPECT_EQ(place_picker(QRect(0, 0, 500, 30), 100, false, screen).popover.width(), 500);
}

TEST_F(PickerTest, PickingEmitsLikeQtsListAndHandsTheFocusBack) {
    struct Case {
        const char* name;
        int pick;
        int changed;
    };
    // Picking the current option again still emits activated and textActivated, as Qt's list does,
    // while currentIndexChanged stays silent because the index is the same.
    for (const Case& c : {Case{"the current option again", 1, 0}, Case{"another option", 2, 1}}) {
        SCOPED_TRACE(c.name);
        Window w(3, 1);
        Spies spies(w.combo);
        QApplication::sendEvent(w.combo, key(Qt::Key_F4).get());
        // QPointer turns null once the picker is deleted, which lets the test see the deletion
        // without touching freed memory.
        QPointer<AuraPicker> p = w.picker();
        ASSERT_TRUE(p);
        // The reference points into the picker's own entries, so it must not be used after the
        // deferred deletes below have run.
        const Entry& row = p->rows()->items()[size_t(c.pick)];
        // The release alone picks; no press has to reach the list first. That matters because the
        // press that opened the popover went to the combo box.
        QTest::mouseRelease(p->rows(), Qt::LeftButton, {}, QPoint(60, row.y + row.h / 2));
        EXPECT_EQ(w.combo->currentIndex(), c.pick);
        ASSERT_EQ(spies.activated.count(), 1);
        EXPECT_EQ(spies.activated.at(0).at(0).toInt(), c.pick);
        ASSERT_EQ(spies.text.count(), 1);
        EXPECT_EQ(spies.text.at(0).at(0).toString(), QString("Option %1").arg(c.pick));
        EXPECT_EQ(spies.changed.count(), c.changed);
        EXPECT_EQ(w.win->focusWidget(), w.combo);
        testing::drain_deferred_deletes();
        EXPECT_FALSE(p) << "motion off: the pick closes the popover at once";
        delete w.win;
    }
}

TEST_F(PickerTest, SecondPickWhileTheFadeRunsEmitsNothing) {
    MotionOn motion;
    Window w(3, 0);
    Spies spies(w.combo);
    QApplication::sendEvent(w.combo, mouse(QEvent::MouseButtonDblClick, Qt::LeftButton).get());
    QPointer<AuraPicker> p = w.picker();
    ASSERT_TRUE(p);
    // Pausing freezes the fade, so the outcome does not depend on how long the test takes. The
    // close starts the animation again, hence the second pause after the first release.
    p->anim()->pause();
    const Entry& row = p->rows()->items()[2];
    QPoint at(60, row.y + 10);
    // A double click's two releases land on the popover, the second one while it fades.
    QTest::mouseRelease(p->rows(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(p->closing());
    p->anim()->pause();
    // The popover is still visible and still gets input, so the list itself has to ignore picks
    // while closing; otherwise each signal would be counted twice or more.
    QTest::mouseRelease(p->rows(), Qt::LeftButton, {}, at);
    QTest::keyClick(p->rows(), Qt::Key_Return);
    EXPECT_EQ(spies.activated.count(), 1);
    EXPECT_EQ(spies.text.count(), 1);
    EXPECT_EQ(spies.changed.count(), 1);
    EXPECT_TRUE(p->isVisible()) << "the fade goes on";
}

TEST_F(PickerTest, ReturnWithoutAHoveredOptionDoesNothingAndEscapeClosesSilently) {
    Window w(0);
    w.combo->addItem("a");
    w.combo->addItem("b");
    // Both options carry the same section text, so the list starts with a heading at entry 0 and
    // option 0 follows at entry 1. Hover counts entries, not options.
    w.combo->setItemData(0, "Section", SECTION_ROLE);
    w.combo->setItemData(1, "Section", SECTION_ROLE);
    w.combo->setCurrentIndex(1);
    Spies spies(w.combo);
    QApplication::sendEvent(w.combo, key(Qt::Key_F4).get());
    QPointer<AuraPicker> p = w.picker();
    ASSERT_TRUE(p);
    for (int hover : {0, -1}) {  // the heading, nothing
        p->rows()->set_hover(hover, false);
        // Neither a heading nor an empty hover is a choice, so the three picking keys must leave
        // the popover open and not start its fade.
        QTest::keyClick(p->rows(), Qt::Key_Return);
        QTest::keyClick(p->rows(), Qt::Key_Enter);
        QTest::keyClick(p->rows(), Qt::Key_Space);
        EXPECT_TRUE(p->isVisible());
        EXPECT_FALSE(p->closing());
    }
    QTest::keyClick(p->rows(), Qt::Key_Escape);
    testing::drain_deferred_deletes();
    EXPECT_FALSE(p);
    EXPECT_EQ(w.combo->currentIndex(), 1);
    // Escape must not look like a choice: no signal of the three is emitted and the index stays at
    // 1.
    EXPECT_EQ(spies.activated.count() + spies.text.count() + spies.changed.count(), 0);
}

TEST_F(PickerTest, WithMotionTheOpeningAndClosingFade) {
    MotionOn motion;
    Window w(3);
    QApplication::sendEvent(w.combo, key(Qt::Key_F4).get());
    QPointer<AuraPicker> p = w.picker();
    ASSERT_TRUE(p);
    QVariantAnimation* anim = p->anim();
    // From here setCurrentTime moves the animation by hand, so the values below are exact and do
    // not follow the clock.
    anim->pause();
    EXPECT_EQ(p->k(), 0.0);
    EXPECT_EQ(p->windowOpacity(), 0.0);
    EXPECT_EQ(anim->duration(), 180);
    EXPECT_EQ(anim->easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_TRUE(p->isVisible());
    anim->setCurrentTime(90);
    // Half of the 180 ms gives 1 - 0.5 * 0.5 * 0.5 = 0.875 with OutCubic.
    EXPECT_NEAR(p->k(), QEasingCurve(QEasingCurve::OutCubic).valueForProgress(0.5), 1e-9);
    // QWidget keeps its opacity in steps of 1/255, so it cannot equal k exactly.
    EXPECT_NEAR(p->windowOpacity(), p->k(), 0.01);

    p->_set_k(0.4);  // the opening fade at 0.4
    p->close_animated();
    EXPECT_TRUE(p->closing());
    EXPECT_EQ(anim->state(), QAbstractAnimation::Running);
    anim->pause();
    EXPECT_EQ(anim->duration(), 120);
    EXPECT_EQ(anim->easingCurve().type(), QEasingCurve::InCubic);
    // The close starts from the k it finds, not from 1, or a popover closed while still opening
    // would flash to full opacity first.
    EXPECT_DOUBLE_EQ(anim->startValue().toDouble(), 0.4);
    EXPECT_DOUBLE_EQ(anim->endValue().toDouble(), 0.0);
    anim->setCurrentTime(60);
    double k_mid = p->k();
    // InCubic gives 0.125 at half time, so k is 0.4 * 0.875 = 0.35.
    EXPECT_NEAR(k_mid, 0.4 * (1 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(0.5)), 1e-9);
    p->close_animated();  // ignored: the running close goes on
    // A restart would show here as time 0 and a start value of 0.35.
    EXPECT_EQ(anim->currentTime(), 60);
    EXPECT_DOUBLE_EQ(anim->startValue().toDouble(), 0.4);
    EXPECT_TRUE(p->isVisible());
    // Reaching the duration ends the animation, and that closes the popover. The object stays
    // readable until the deferred deletes run, which the next check uses.
    anim->setCurrentTime(120);
    EXPECT_EQ(p->k(), 0.0);
    testing::drain_deferred_deletes();
    EXPECT_FALSE(p) << "the end of the fade closes the popover";
}

TEST_F(PickerTest, WithoutMotionThePickerShowsAtFullOpacityAndClosesAtOnce) {
    Window w(3);
    QApplication::sendEvent(w.combo, key(Qt::Key_F4).get());
    QPointer<AuraPicker> p = w.picker();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->k(), 1.0);
    EXPECT_EQ(p->windowOpacity(), 1.0);
    // Without motion k is set straight to 1 and no animation runs, so the popover never shows
    // half-transparent.
    EXPECT_NE(p->anim()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(p->window()->focusWidget(), p->rows());
    p->close_animated();
    EXPECT_FALSE(p->isVisible());
    testing::drain_deferred_deletes();
    EXPECT_FALSE(p);
}

TEST_F(PickerTest, PrintableKeysTypeIntoTheSearchField) {
    Window w(12);
    QApplication::sendEvent(w.combo, key(Qt::Key_F4).get());
    AuraPicker* p = w.picker();
    ASSERT_NE(p, nullptr);
    // Takes the focus away from the search field, so that the key has to be forwarded and the
    // focus moved back with it.
    p->rows()->setFocus();
    QTest::keyClick(p->rows(), Qt::Key_1, Qt::NoModifier);
    EXPECT_EQ(p->search()->text(), "1");
    EXPECT_EQ(p->window()->focusWidget(), p->search());
    EXPECT_EQ(p->rows()->items().size(), 3u) << "options 1, 10 and 11";
    const QString emoji = QString::fromUtf8("\U0001F600");
    ASSERT_EQ(emoji.size(), 2);
    // The emoji is a surrogate pair of two QChars with no key code; the whole text has to be
    // passed on, since half a pair is not a character.
    QKeyEvent smile(QEvent::KeyPress, 0, Qt::NoModifier, emoji);
    QApplication::sendEvent(p->rows(), &smile);
    EXPECT_EQ(p->search()->text(), "1" + emoji);
    // A key without printable text (a control character) is left to the base handling.
    QKeyEvent bell(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier, QString(QChar(7)));
    QApplication::sendEvent(p->rows(), &bell);
    EXPECT_EQ(p->search()->text(), "1" + emoji);
    close_everything();

    Window small(3);
    QApplication::sendEvent(small.combo, key(Qt::Key_F4).get());
    AuraPicker* q = small.picker();
    ASSERT_NE(q, nullptr);
    // With no search field to type into, a letter is dropped: the popover stays open and no field
    // is created.
    QTest::keyClick(q->rows(), Qt::Key_A);
    EXPECT_TRUE(q->isVisible());
    EXPECT_EQ(q->search(), nullptr);
}

TEST_F(PickerTest, BackdropIsTheFrostedWindowUnderThePopover) {
    Window w(3);
    w.win->setStyleSheet("background: #FF0000;");
    // Asks Qt to paint the style sheet's background on this plain widget, which gives the grab a
    // known colour.
    w.win->setAttribute(Qt::WA_StyledBackground);
    QApplication::sendEvent(w.combo, key(Qt::Key_F4).get());
    AuraPicker* p = w.picker();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->backdrop());
    EXPECT_EQ(p->backdrop()->size(), p->size());
    // Under the popover's middle the window is plain red: so is the frosted picture.
    QImage img = p->backdrop()->toImage();
    EXPECT_TRUE(testing::pixel_near(img, QPoint(p->width() / 2, p->height() - 20), QColor(255, 0, 0), 8));
    close_everything();

    // An area wholly outside the window gives a null shot: no backdrop, and the glass still paints.
    AuraPicker outside(w.combo);
    outside.setGeometry(QRect(w.win->mapToGlobal(QPoint(5000, 5000)), QSize(340, 222)));
    outside._grab_backdrop();
    EXPECT_FALSE(outside.backdrop());
}

// Each code point must pass, so "a" followed by the delete character fails as a whole, and empty
// text fails too. The plain space counts as printable although the no-break space, of the same
// Unicode category, does not. The emoji has to be read as one code point, because its two halves
// alone are surrogates.
TEST(PickerPrintable, ByUnicodeCategoryOfEachCodePoint) {
    struct Case {
        QString text;
        bool printable;
    };
    const Case cases[] = {
        {"a", true},
        {" ", true},
        {"ab c", true},
        {QString::fromUtf8("\U0001F600"), true},
        {QString::fromUtf8("\u00E9"), true},
        {"", false},
        {"\t", false},
        {"\r", false},
        {QString(QChar(0x00A0)), false},  // no-break space
        {QString(QChar(0x200B)), false},  // zero width space (format)
        {QString(QChar(0x2028)), false},  // line separator
        {QString(QChar(0xE000)), false},  // private use
        {QString(QChar(0x0378)), false},  // unassigned
        {"a\x7f", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_printable(c.text), c.printable) << c.text.toStdString();
    }
}

}  // namespace
}  // namespace ostrel::qtui::aurakit
