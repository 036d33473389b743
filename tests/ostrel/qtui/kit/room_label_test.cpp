// The label that keeps its room: in a column with a button under it, a shorter text, or a longer
// one it foresaw, leaves the button where it was; an unforeseen longer text grows it once.

#include "ostrel/qtui/kit/widgets/room_label.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"

namespace ostrel::qtui::widgets {
namespace {

const QString SHORT = QStringLiteral("Connecting\u2026 \u00B7 @anna");
const QString LONG = QStringLiteral(
    "Disconnected \u00B7 Simulated LIVE is off: press Go LIVE on the Gameplay page, then click Connect "
    "again to try the gifts.");
const QString LONGER = LONG + QStringLiteral(" And one more sentence that wraps onto a further line again.");

class RoomLabelTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        theme::manager()->set("light");
        root = new QWidget;  // the tear-down deletes it with the other top-level widgets
        lay = new QVBoxLayout(root);
        lay->setContentsMargins(0, 0, 0, 0);
        line = new RoomLabel("muted");
        lay->addWidget(line);
        below = new QPushButton("Start server");
        lay->addWidget(below);
        lay->addStretch(1);
        root->resize(240, 600);
        root->show();
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
    }
    int button_top() {
        settle();
        return below->y();
    }
    QWidget* root = nullptr;
    QVBoxLayout* lay = nullptr;
    RoomLabel* line = nullptr;
    QPushButton* below = nullptr;
};

TEST_F(RoomLabelTest, AShorterTextKeepsTheRoomAndTheTextSitsAtItsTop) {
    line->show_text(LONG);
    const int at_long = button_top();
    line->show_text(SHORT);
    EXPECT_EQ(line->text(), SHORT);
    EXPECT_EQ(button_top(), at_long);
    EXPECT_TRUE(line->alignment() & Qt::AlignTop);
    line->show_text({});
    EXPECT_EQ(button_top(), at_long);
    // Back to the long text: nothing moves either way.
    line->show_text(LONG);
    EXPECT_EQ(button_top(), at_long);
}

TEST_F(RoomLabelTest, AForeseenTextMovesNothingAndAnUnforeseenLongerOneGrowsOnce) {
    line->show_text(SHORT);
    const int at_short = button_top();
    line->foresee({LONG});
    const int room = button_top();
    EXPECT_GT(room, at_short);  // the room is taken now, before the text comes
    line->show_text(LONG);
    EXPECT_EQ(button_top(), room);
    line->show_text(LONGER);
    const int grown = button_top();
    EXPECT_GT(grown, room);
    line->show_text(SHORT);
    EXPECT_EQ(button_top(), grown);
}

TEST_F(RoomLabelTest, TheRoomFollowsTheWidthAndTheHeldTextsAreBounded) {
    line->show_text(LONG);
    const int narrow = button_top();
    root->resize(900, 600);
    line->show_text(SHORT);
    EXPECT_LT(button_top(), narrow);  // fewer lines at the wider width, still the long text's
    EXPECT_EQ(line->held_height(900), line->heightForWidth(900));
    // Past the bound the fewest characters go first: the long text keeps its room.
    for (int i = 0; i < RoomLabel::HELD_MAX + 2; ++i) line->show_text(QString::number(i));
    EXPECT_GE(line->held_height(240), [&] {
        RoomLabel fresh("muted");
        fresh.show_text(LONG);
        fresh.ensurePolished();
        return fresh.held_height(240);
    }());
}

}  // namespace
}  // namespace ostrel::qtui::widgets
