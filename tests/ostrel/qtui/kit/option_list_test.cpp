/*
 * Checks the list inside a picker: how a combo box's options become entries, which entry is
 * hovered, how the pill follows it and what steps and the pointer do. Lab fills a model and makes
 * the picker, whose Rows build their entries from it; the tests then call Rows directly or send it
 * mouse events. Two numberings meet here: hover(), step() and rows() work with entry positions,
 * headings included, while Entry::index and the picked signal carry the combo index. Scroll
 * requests are caught by a probe that all pickers share.
 */
#include "ostrel/qtui/kit/controls/option_list.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QVariantAnimation>
#include <utility>
#include <vector>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/controls/aurakit.hpp"
#include "ostrel/qtui/kit/controls/picker.hpp"

namespace ostrel::qtui::aurakit {
namespace {

// An empty section or description leaves its role unset on the item, which is how an option
// without one looks to the list.
struct Option {
    QString text;
    QString section;
    QString desc;
    bool enabled = true;
};

// A combo box with the options, and a picker made for it (not opened) whose list is under test.
struct Lab {
    // Declared before combo, whose initialiser takes its address; as the parent it also deletes
    // the combo box.
    QWidget win;
    QComboBox* combo = new QComboBox(&win);
    AuraPicker* picker = nullptr;
    std::vector<std::pair<int, int>> scrolls;  // (y, margin) of each scroll request

    // A current of -1 selects no option. The model belongs to the combo box, and the model owns
    // the items appended to it.
    explicit Lab(const std::vector<Option>& options, int current = 0) {
        auto* model = new QStandardItemModel(combo);
        for (const auto& o : options) {
            auto* item = new QStandardItem(o.text);
            if (!o.section.isEmpty()) item->setData(o.section, SECTION_ROLE);
            if (!o.desc.isEmpty()) item->setData(o.desc, Qt::ToolTipRole);
            if (!o.enabled) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            model->appendRow(item);
        }
        combo->setModel(model);
        // Has to follow setModel(), because the index refers to rows of the new model.
        combo->setCurrentIndex(current);
        // Installed before the picker is made; what the first build requests is then dropped by
        // clear(), so a test sees only its own scrolls.
        AuraPicker::set_scroll_probe_for_tests([this](int y, int m) { scrolls.emplace_back(y, m); });
        picker = new AuraPicker(combo);
        scrolls.clear();
    }
    // The probe holds a pointer to this Lab and would outlive it if it were not removed here.
    ~Lab() { AuraPicker::set_scroll_probe_for_tests(nullptr); }
    Rows* rows() const { return picker->rows(); }
};

// Without headings the entry position equals the combo index, and with rows of 40 px row i starts
// at 6 + 40 * i.
std::vector<Option> plain(int n) {
    std::vector<Option> out;
    for (int i = 0; i < n; ++i) out.push_back({QString("Option %1").arg(i), {}, {}});
    return out;
}

using testing::MotionOn;

using Kind = Entry::Kind;

// A pointer move straight to the list (QTest's moves need a shown window).
void move_to(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Reduces the entries to pairs that can be compared in one go, in list order.
std::vector<std::pair<Kind, int>> shape(const Rows* rows) {
    std::vector<std::pair<Kind, int>> out;
    for (const auto& e : rows->items()) out.emplace_back(e.kind, e.kind == Kind::head ? e.h : e.index);
    return out;
}

class OptionListTest : public testing::KitTest {};

TEST_F(OptionListTest, EntriesHeightsAndHeadings) {
    struct Case {
        const char* name;
        std::vector<Option> options;
        QString query;
        std::vector<std::pair<Kind, int>> shape;  // heading: its height; row: its combo index
        int height;
    };
    // The heights add up from margins of 6 px at top and bottom, 30 per heading, 40 per plain row
    // and 54 per row with a description: the first case is 6 + 30 + 40 + 40 + 6 = 122. A heading
    // appears when a section differs from the last named one, so an option without a section does
    // not end the run, while A, B, A needs three. Queries are trimmed, ignore case and search text
    // and description, not headings.
    const Case cases[] = {
        {"one heading, two plain options",
         {{"a", "A", {}}, {"b", "A", {}}},
         "",
         {{Kind::head, 30}, {Kind::row, 0}, {Kind::row, 1}},
         122},
        {"an option with a description", {{"a", {}, "says a"}}, "", {{Kind::row, 0}}, 6 + 54 + 6},
        {"sections A, A, none, A",
         {{"a", "A", {}}, {"b", "A", {}}, {"c", {}, {}}, {"d", "A", {}}},
         "",
         {{Kind::head, 30}, {Kind::row, 0}, {Kind::row, 1}, {Kind::row, 2}, {Kind::row, 3}},
         6 + 30 + 160 + 6},
        {"sections A, B, A",
         {{"a", "A", {}}, {"b", "B", {}}, {"c", "A", {}}},
         "",
         {{Kind::head, 30},
          {Kind::row, 0},
          {Kind::head, 30},
          {Kind::row, 1},
          {Kind::head, 30},
          {Kind::row, 2}},
         6 + 90 + 120 + 6},
        {"white space query", {{"a", {}, {}}, {"b", {}, {}}}, "  \t ", {{Kind::row, 0}, {Kind::row, 1}}, 92},
        {"capitals with spaces, text or description",
         {{"Wither boss", {}, {}}, {"Dragon", {}, "a WITHERED dragon"}, {"Zombie", {}, "slow"}},
         "  WITHER ",
         {{Kind::row, 0}, {Kind::row, 1}},
         6 + 40 + 54 + 6},
        {"a section filtered away loses its heading",
         {{"apple", "Fruit", {}}, {"carrot", "Roots", {}}, {"beet", "Roots", {}}},
         "ap",
         {{Kind::head, 30}, {Kind::row, 0}},
         6 + 30 + 40 + 6},
        {"headings are never matched", {{"apple", "Fruit", {}}}, "fruit", {}, 12},
        {"no options", {}, "", {}, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lab lab(c.options);
        // The picker has already built the full list; a second build must replace those entries,
        // not add to them.
        lab.rows()->build(c.query);
        EXPECT_EQ(shape(lab.rows()), c.shape);
        EXPECT_EQ(lab.rows()->height(), c.height);
        EXPECT_EQ(lab.rows()->minimumHeight(), c.height);
        // Entries lie without gaps: the first starts below the 6 px margin and each next one where
        // the last ended.
        int y = 6;
        for (const auto& e : lab.rows()->items()) {
            EXPECT_EQ(e.y, y);
            y += e.h;
        }
    }
}

TEST_F(OptionListTest, RowsCarryTheirTextDescriptionIconAndState) {
    Lab lab({{"One", "S", "first"}, {"Two", "S", {}, false}});
    lab.combo->setItemIcon(0, QIcon(QPixmap(8, 8)));
    // The icon was set after the picker's own build, so the entries pick it up only by building
    // again.
    lab.rows()->build();
    const auto& items = lab.rows()->items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "S");
    EXPECT_EQ(items[1].text, "One");
    EXPECT_EQ(items[1].desc, "first");
    EXPECT_EQ(items[1].h, DESC_ROW_H);
    EXPECT_FALSE(items[1].icon.isNull());
    EXPECT_TRUE(items[1].enabled);
    EXPECT_TRUE(items[2].icon.isNull());
    EXPECT_FALSE(items[2].enabled);
    // Entry 0 is the heading and entry 2 is disabled, which leaves entry 1 as the only place a
    // step can go.
    EXPECT_EQ(lab.rows()->rows(), std::vector<int>{1});
}

TEST_F(OptionListTest, FirstHoverAfterABuild) {
    struct Case {
        const char* name;
        std::vector<Option> options;
        int current;
        QString query;
        int hover;
    };
    // The expected hover is an entry position: combo index 2 under one heading is entry 3. In the
    // filtered case "b" keeps "ab" and "b" but drops the current "c", so the hover falls back to
    // entry 0.
    const Case cases[] = {
        {"the current option", {{"a", "S", {}}, {"b", "S", {}}, {"c", "S", {}}}, 2, "", 3},
        {"no current option: the first row", {{"a", "S", {}}, {"b", "S", {}}}, -1, "", 1},
        {"current filtered out", {{"ab", {}, {}}, {"b", {}, {}}, {"c", {}, {}}}, 2, "b", 0},
        {"a disabled first row is hovered all the same", {{"a", {}, {}, false}, {"b", {}, {}}}, -1, "", 0},
        {"a disabled current option", {{"a", {}, {}}, {"b", {}, {}, false}}, 1, "", 1},
        {"nothing left", {{"a", {}, {}}}, 0, "zzz", -1},
    };
    // Motion is on, so a pill that does not glide is due to the first hover and not to the switch.
    MotionOn motion;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lab lab(c.options, c.current);
        lab.rows()->build(c.query);
        EXPECT_EQ(lab.rows()->hover(), c.hover);
        EXPECT_NE(lab.rows()->anim()->state(), QAbstractAnimation::Running) << "the first hover never glides";
        if (c.hover >= 0) {
            EXPECT_EQ(lab.rows()->pill_y(), double(lab.rows()->items()[size_t(c.hover)].y));
        }
    }
    // From a disabled current option the next arrow goes to the first enabled row.
    Lab lab({{"a", {}, {}}, {"b", {}, {}, false}, {"c", {}, {}}}, 1);
    // No build() is called here: the hover comes from the build made with the picker.
    EXPECT_EQ(lab.rows()->hover(), 1);
    lab.rows()->step(-1);
    EXPECT_EQ(lab.rows()->hover(), 0);
}

TEST_F(OptionListTest, EmptyListHasNoHoverNoPillAndStepsNowhere) {
    Lab lab({});
    Rows* rows = lab.rows();
    EXPECT_EQ(rows->height(), 12);
    EXPECT_EQ(rows->hover(), -1);
    // Tests that there is no position at all; a pill at 0 would still count as one.
    EXPECT_FALSE(rows->pill_y());
    rows->step(1);
    rows->step(-1);
    EXPECT_EQ(rows->hover(), -1);
    QSignalSpy picked(rows, &Rows::picked);
    QTest::mouseRelease(rows, Qt::LeftButton, {}, QPoint(20, 8));
    EXPECT_EQ(picked.count(), 0);
    EXPECT_TRUE(lab.scrolls.empty());
}

TEST_F(OptionListTest, LaterHoversGlideLinearlyWithMotionAndJumpWithout) {
    for (bool motion : {true, false}) {
        SCOPED_TRACE(motion ? "motion" : "no motion");
        // Lives for one pass of the loop and, being declared before the Lab, is still in force
        // when the Lab is destroyed.
        std::optional<MotionOn> on;
        if (motion) on.emplace();
        Lab lab(plain(5), 0);
        Rows* rows = lab.rows();
        QVariantAnimation* anim = rows->anim();
        rows->set_hover(3);
        EXPECT_EQ(rows->hover(), 3);
        if (motion) {
            ASSERT_EQ(anim->state(), QAbstractAnimation::Running);
            // Paused so that real time cannot move it; setCurrentTime() then places it exactly.
            anim->pause();
            EXPECT_EQ(anim->duration(), 160);
            EXPECT_EQ(anim->easingCurve().type(), QEasingCurve::Linear);
            EXPECT_DOUBLE_EQ(anim->startValue().toDouble(), 6.0);
            EXPECT_DOUBLE_EQ(anim->endValue().toDouble(), 126.0);
            anim->setCurrentTime(80);
            // Half of the 160 ms: 6 + (126 - 6) / 2 = 66. An eased curve would not have to be at
            // the middle here.
            EXPECT_DOUBLE_EQ(*rows->pill_y(), 66.0);
            // Retargeted mid-way: the new glide starts where the pill is.
            rows->set_hover(1);
            // The new target started the animation again, so it has to be paused once more. Row 1
            // lies at 6 + 40 = 46, above the pill, so this glide runs upwards.
            anim->pause();
            EXPECT_DOUBLE_EQ(anim->startValue().toDouble(), 66.0);
            EXPECT_DOUBLE_EQ(anim->endValue().toDouble(), 46.0);
            anim->setCurrentTime(40);
            // Hovering the hovered row again neither restarts the glide nor scrolls.
            size_t scrolls = lab.scrolls.size();
            rows->set_hover(1);
            // A restart would have put the time back to 0 and the state to Running.
            EXPECT_EQ(anim->currentTime(), 40);
            EXPECT_EQ(anim->state(), QAbstractAnimation::Paused);
            EXPECT_EQ(lab.scrolls.size(), scrolls);
        } else {
            EXPECT_NE(anim->state(), QAbstractAnimation::Running);
            EXPECT_DOUBLE_EQ(*rows->pill_y(), 126.0);
        }
    }
}

TEST_F(OptionListTest, StepMovesAmongEnabledRowsAndStopsAtTheEnds) {
    Lab lab({{"a", "S", {}}, {"b", "S", {}, false}, {"c", "S", {}}, {"d", "T", {}}}, 0);
    Rows* rows = lab.rows();
    // entries: head S, a, b (disabled), c, head T, d
    EXPECT_EQ(rows->rows(), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(rows->hover(), 1);
    // Drops earlier requests, so the check below sees only what this step does.
    lab.scrolls.clear();
    rows->step(-1);
    EXPECT_EQ(rows->hover(), 1);
    EXPECT_TRUE(lab.scrolls.empty()) << "a step at the first row does not even scroll";
    rows->step(1);
    EXPECT_EQ(rows->hover(), 3);
    rows->step(1);
    EXPECT_EQ(rows->hover(), 5);
    lab.scrolls.clear();
    rows->step(1);
    EXPECT_EQ(rows->hover(), 5);
    EXPECT_TRUE(lab.scrolls.empty());
    // set_hover() accepts a heading, which step() itself never lands on, so a step has to cope
    // with starting from one.
    rows->set_hover(0);  // a heading: the next step, either way, goes to the first enabled row
    rows->step(-1);
    EXPECT_EQ(rows->hover(), 1);

    // With no enabled row the first one is still hovered after the build, and neither a step nor
    // the pointer can move the hover: y = 50 lies in the second row, 46..86, which is disabled
    // too.
    Lab none({{"a", {}, {}, false}, {"b", {}, {}, false}}, -1);
    EXPECT_EQ(none.rows()->hover(), 0);
    none.rows()->step(1);
    EXPECT_EQ(none.rows()->hover(), 0);
    move_to(none.rows(), QPoint(20, 50));
    EXPECT_EQ(none.rows()->hover(), 0);
}

TEST_F(OptionListTest, HitTestAndScrollMargins) {
    Lab lab({{"a", "S", {}}, {"b", "S", "described"}, {"c", {}, {}}}, 0);
    Rows* rows = lab.rows();
    // head 6..36, a 36..76, b 76..130, c 130..170
    EXPECT_EQ(rows->_at(6), 0);
    EXPECT_EQ(rows->_at(5.5), -1);
    EXPECT_EQ(rows->_at(36), 1);
    EXPECT_EQ(rows->_at(129.9), 2);
    EXPECT_EQ(rows->_at(130), 3);
    EXPECT_EQ(rows->_at(170), -1);
    lab.scrolls.clear();
    // The hover starts at entry 1, so each of these calls is a real change; a repeated hover would
    // request no scroll.
    rows->set_hover(3, false);
    rows->set_hover(2, false);
    rows->set_hover(0, false);
    // A request carries the entry's middle and half its height plus 8: c gives 130 + 20 = 150 and
    // 20 + 8 = 28, b gives 76 + 27 = 103 and 27 + 8 = 35, the heading gives 6 + 15 = 21 and 15 + 8
    // = 23.
    EXPECT_EQ(lab.scrolls, (std::vector<std::pair<int, int>>{{150, 28}, {103, 35}, {21, 23}}));
}

TEST_F(OptionListTest, PointerHoversEnabledRowsAndLeftReleasesPick) {
    Lab lab({{"a", "S", {}}, {"b", "S", {}, false}, {"c", "S", {}}}, 0);
    Rows* rows = lab.rows();
    // The window is never shown, so the width is set by hand; the height stays as built, 162.
    rows->resize(340, rows->height());
    QSignalSpy picked(rows, &Rows::picked);
    // head 6..36, a 36..76, b 76..116, c 116..156
    move_to(rows, QPoint(50, 130));
    EXPECT_EQ(rows->hover(), 3);
    // 2 is in the top margin and 200 lies below the end of the list at 162.
    for (int y : {20, 90, 2, 200}) {  // heading, disabled row, margins: the hover stays
        move_to(rows, QPoint(50, y));
        EXPECT_EQ(rows->hover(), 3);
    }
    // This one is over the enabled row c, so only the button can be the reason for not picking;
    // the three after it use the left button over places that cannot be picked.
    QTest::mouseRelease(rows, Qt::RightButton, {}, QPoint(50, 130));
    QTest::mouseRelease(rows, Qt::LeftButton, {}, QPoint(50, 20));
    QTest::mouseRelease(rows, Qt::LeftButton, {}, QPoint(50, 90));
    QTest::mouseRelease(rows, Qt::LeftButton, {}, QPoint(50, 200));
    EXPECT_EQ(picked.count(), 0);
    // The release alone picks; no press has to come before it.
    QTest::mouseRelease(rows, Qt::LeftButton, {}, QPoint(50, 130));
    ASSERT_EQ(picked.count(), 1);
    // The signal carries the combo index 2, although the row is entry 3 because of the heading.
    EXPECT_EQ(picked.at(0).at(0).toInt(), 2);
}

}  // namespace
}  // namespace ostrel::qtui::aurakit
