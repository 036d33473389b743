/*
 * Checks the game mode picker: a button that names the current mode and opens a ModeMenu with one
 * row per mode. A click on the button opens or closes the menu, and a click on a row selects it,
 * closes the menu and emits changed() if the mode is a new one. The time of the last close is
 * kept, and a click too soon after it does not open the menu again. The tests drive this with real
 * mouse events and, where time matters, a fake clock.
 */
#include "ostrel/qtui/kit/widgets/mode_picker.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"

namespace ostrel::qtui::widgets {
namespace {

// The order matters to the tests, which address modes by index: 0 is the current one at the start
// and 3 is Block Destruction.
std::vector<ModeRecord> seven() {
    return {
        {"survival", "Survival Velmora", "Gifts spawn bosses, kits, nukes", "\u26CF\uFE0F", ""},
        {"parkour", "Parkour", "Climb the levels", "\U0001F3C3", ""},
        {"horror", "Horror", "A dark night", "\U0001F47B", ""},
        {"blocks", "Block Destruction", "Break it all", "\U0001F9F1", ""},
        {"replace", "Chunk Replacement", "Chat picks the blocks", "\U0001F504", ""},
        {"dropper", "Dropper", "Fall and land", "\U0001FA82", ""},
        {"playrooms", "Playrooms", "Balls and rooms", "\U0001F3AE", ""},
    };
}

struct ShownPicker {
    QWidget window;
    ModePicker* picker;
    // The picker gets its parent when it is added to the window's layout, so the window deletes it
    // and the pointer is valid as long as this object is.
    explicit ShownPicker(std::vector<ModeRecord> modes) : picker(new ModePicker(std::move(modes))) {
        auto* v = new QVBoxLayout(&window);
        v->addWidget(picker);
        // The stretch takes up the spare height, so the picker is not pulled larger than it wants
        // to be.
        v->addStretch(1);
        window.resize(400, 200);
        window.show();
        QApplication::processEvents();
    }
};

class ModePickerTest : public testing::KitTest {
protected:
    void SetUp() override {
        testing::KitTest::SetUp();
        install_theme_once();
        theme::manager()->set("dark");
    }
};

TEST_F(ModePickerTest, ClosedPickerTellsTheModeAndSizesToTheNames) {
    ShownPicker s(seven());
    ModePicker* p = s.picker;
    EXPECT_EQ(p->toolTip(),
              "Game mode: Survival Velmora. Click to switch (Velmora restarts in the other mode).");
    EXPECT_EQ(p->accessibleDescription(), "Survival Velmora");
    EXPECT_EQ(p->current_name(), "Survival Velmora");
    EXPECT_EQ(p->height(), 40);
    EXPECT_EQ(p->property("kind").toString(), "modepick");
    EXPECT_LT(p->width(), 260);
    EXPECT_TRUE(p->buttons()[0]->isChecked());
    // Sixty wide letters would need far more room, so the width stops at the limit of 260; the
    // seven real names stay below it.
    ModePicker wide({{"k", QString(60, QChar('W')), "", "", ""}});
    EXPECT_EQ(wide.width(), 260);
}

TEST_F(ModePickerTest, OpensBelowFadingAndClosesWithTheQuarterSecondRule) {
    testing::ScopedEnv reduce("VELMORA_REDUCE_MOTION", "1");
    // In place before the picker exists, so the times the menu records come from this clock, which
    // stands at 1000 until it is advanced.
    motion::ScopedFakeClock clock;
    ShownPicker s(seven());
    ModePicker* p = s.picker;
    ModeMenu* menu = p->popup();
    // Zero stands for "not closed yet" and lies far enough back for the first click to open the
    // menu.
    EXPECT_EQ(menu->closed_at(), 0.0);
    QTest::mouseClick(p, Qt::LeftButton);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), p->mapToGlobal(p->rect().bottomLeft()) + QPoint(0, 6));
    QPropertyAnimation* fade = menu->_fade();
    ASSERT_EQ(fade->state(), QAbstractAnimation::Running) << "the fade runs with reduced motion too";
    // Paused so that real time cannot move the fade on; the test then sets the time itself to
    // reach the end at 120 ms.
    fade->pause();
    EXPECT_EQ(fade->duration(), 120);
    EXPECT_EQ(menu->windowOpacity(), 0.0);
    fade->setCurrentTime(120);
    EXPECT_EQ(menu->windowOpacity(), 1.0);
    EXPECT_EQ(menu->width(), 310);
    // Seven rows of 56 px make 392; the other 28 px of the menu's height lie outside the rows.
    EXPECT_EQ(menu->height(), 420) << "seven rows at the sheet's 56 px";

    QTest::mouseClick(p, Qt::LeftButton);  // open: closes
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(menu->closed_at(), 1000.0);
    clock.advance(0.2);
    // 0.2 s after the close the click is ignored. It must not restart the wait either, since the
    // next one comes just 0.05 s later and has to open the menu.
    QTest::mouseClick(p, Qt::LeftButton);  // too soon
    EXPECT_FALSE(menu->isVisible());
    clock.advance(0.05);
    QTest::mouseClick(p, Qt::LeftButton);  // 0.25 s after the close
    EXPECT_TRUE(menu->isVisible());
}

TEST_F(ModePickerTest, PickingClosesAndEmitsOnlyForANewMode) {
    ShownPicker s(seven());
    ModePicker* p = s.picker;
    QSignalSpy changed(p, &ModePicker::changed);
    QTest::mouseClick(p, Qt::LeftButton);
    ASSERT_TRUE(p->popup()->isVisible());
    // Row 0 is the current mode: the menu closes, no signal is sent, and the row stays checked,
    // though a click on a checked button could switch it off.
    QTest::mouseClick(p->buttons()[0], Qt::LeftButton);
    EXPECT_FALSE(p->popup()->isVisible());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(p->buttons()[0]->isChecked());

    // Opened directly, since a click on the picker so soon after the close would fall under the
    // quarter-second rule.
    p->popup()->show();
    QTest::mouseClick(p->buttons()[3], Qt::LeftButton);
    EXPECT_FALSE(p->popup()->isVisible());
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the index of the new mode, not its key or name.
    EXPECT_EQ(changed.at(0).at(0).toInt(), 3);
    EXPECT_EQ(p->index(), 3);
    EXPECT_EQ(p->current_name(), "Block Destruction");
    EXPECT_EQ(p->accessibleDescription(), "Block Destruction");
    EXPECT_TRUE(p->toolTip().startsWith("Game mode: Block Destruction."));
    for (int k = 0; k < p->buttons().size(); ++k) EXPECT_EQ(p->buttons()[k]->isChecked(), k == 3) << k;
    // Selecting the current mode from code is as silent as clicking its row.
    p->select(3);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ModePickerTest, RowAndTilePainting) {
    ShownPicker s(seven());
    ModePicker* p = s.picker;
    QTest::mouseClick(p, Qt::LeftButton);
    ModeRow* current = p->buttons()[0];
    ModeRow* other = p->buttons()[1];
    // Renders onto black without the window background, so a row that paints no fill of its own
    // stays black at the sampled point.
    auto paint = [](QWidget* w) {
        QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    };
    QImage a = paint(current);
    QImage b = paint(other);
    const int x = current->width() - 8;  // right of the texts, inside the shape
    EXPECT_TRUE(testing::pixel_near(a, {x, current->height() / 2}, theme::tok("subtle")));
    // Two pixels from the right edge the thin outline blends with what is around it, hence the
    // wide tolerance of 60.
    EXPECT_TRUE(testing::pixel_near(a, {x + 6, current->height() / 2}, theme::tok("accent"), 60))
        << "outline";
    EXPECT_TRUE(testing::pixel_near(b, {x, other->height() / 2}, Qt::black)) << "no fill without the pointer";

    QImage tile(26, 26, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    mode_tile(painter, QRectF(0, 0, 26, 26), "x");
    // The font is read from the painter after the call, so mode_tile leaves the size it chose set:
    // 15 px for a tile of 26. A caller that goes on painting has to expect that.
    EXPECT_EQ(painter.font().pixelSize(), 15);
}

}  // namespace
}  // namespace ostrel::qtui::widgets
