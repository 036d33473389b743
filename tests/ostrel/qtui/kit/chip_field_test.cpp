/*
 * Checks a chip, which shows one name as a pill, and the field that lays chips out in a flow with
 * a line edit at the end. Names reach the field through its constructor, setText or typing plus
 * Return, and leave through setText or a click on a chip. The cases compare three views of that
 * state: names(), the chips in the layout and the edited signal. Replaced chips are deleted late,
 * so chip counts are taken only after the deferred deletes are drained.
 */
#include "ostrel/qtui/kit/stage/chip_field.hpp"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/stage/flow_layout.hpp"

namespace ostrel::qtui::stage {
namespace {

class ChipFieldTest : public testing::KitTest {
protected:
    void SetUp() override {
        testing::KitTest::SetUp();
        install_theme_once();
    }
    // The theme manager is shared, and one case switches it to light, so dark is put back for
    // whatever runs next.
    void TearDown() override {
        theme::manager()->set("dark");
        testing::KitTest::TearDown();
    }
};

// Reads the chips in layout order, so it can disagree with names() if the two drift apart. The
// cast skips the line edit, which sits in the same flow.
QStringList chip_texts(const ChipField& field) {
    QStringList out;
    for (int i = 0; i < field.flow()->count(); ++i) {
        QWidget* w = field.flow()->itemAt(i)->widget();
        if (auto* chip = qobject_cast<Chip*>(w)) out << chip->text();
    }
    return out;
}

void type_and_enter(ChipField& field, const QString& text) {
    field.add_edit()->setText(text);
    QTest::keyClick(field.add_edit(), Qt::Key_Return);
}

TEST_F(ChipFieldTest, ChipDisplayFormWidthAndTooltip) {
    struct Case {
        QString text;
        QString shown;
    };
    // Underscores become spaces, the ends are trimmed, and a letter that follows a non-letter is
    // raised while the rest are lowered: "1up o'neil" gives "1Up O'Neil". The sharp s grows to two
    // letters, "Ss".
    const Case cases[] = {
        {"honey_block", "Honey Block"},
        {"tnt", "Tnt"},
        {"TNT", "Tnt"},
        {"  _magma_block_ ", "Magma Block"},
        {"1up o'neil", "1Up O'Neil"},
        {"", ""},
        {QString::fromUtf8("\u00DFand"), QString::fromUtf8("Ssand")},
    };
    for (const auto& c : cases) {
        Chip chip(c.text);
        EXPECT_EQ(chip.shown(), c.shown) << c.text.toStdString();
        EXPECT_EQ(chip.text(), c.text);
        EXPECT_EQ(chip.height(), 36);
        // The text is measured in its shown form and 66 px are added for everything else, so an
        // empty name still gives a chip 66 wide.
        EXPECT_EQ(chip.width(), QFontMetrics(chip.font()).horizontalAdvance(c.shown) + 66);
        EXPECT_EQ(chip.toolTip(), "Let chat vote " + c.shown + " again");
    }
    Chip empty("");
    EXPECT_EQ(empty.width(), 66);
    EXPECT_EQ(empty.toolTip(), "Let chat vote  again");
}

TEST_F(ChipFieldTest, OnlyALeftReleaseInsideRemoves) {
    struct Case {
        const char* name;
        Qt::MouseButton button;
        QPoint at;
        int removed;
    };
    // The press is at (10, 10) in each case and only the release point varies. (10, 50) is below
    // the chip, which is 36 high.
    const Case cases[] = {
        {"left inside", Qt::LeftButton, {10, 10}, 1},
        {"left outside", Qt::LeftButton, {10, 50}, 0},
        {"right", Qt::RightButton, {10, 10}, 0},
        {"middle", Qt::MiddleButton, {10, 10}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Chip chip("tnt");
        QSignalSpy removed(&chip, &Chip::removed);
        QTest::mousePress(&chip, c.button, {}, QPoint(10, 10));
        QTest::mouseRelease(&chip, c.button, {}, c.at);
        ASSERT_EQ(removed.count(), c.removed);
        // The signal's argument is read only where an emission is expected, since the spy's list
        // is empty otherwise.
        if (c.removed) {
            EXPECT_EQ(removed.at(0).at(0).toString(), "tnt");
        }
    }
}

TEST_F(ChipFieldTest, ChipPaintingFollowsTheThemeAndTheHover) {
    const QSize size(120, 36);
    QFont font;
    font.setPixelSize(13);
    auto paint = [&](bool hover, bool night) {
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        // A black ground gives translucent parts of the chip a known colour to blend with.
        img.fill(Qt::black);
        QPainter p(&img);
        paint_chip(p, size, "", "", font, hover, night);
        return img;
    };
    const QPoint fill(60, 30);        // inside the pill, clear of text and swatch
    const QPoint mark(120 - 18, 18);  // the remove mark's centre
    theme::manager()->set("dark");
    EXPECT_TRUE(testing::pixel_near(paint(false, true), fill, QColor(14, 14, 14)));
    EXPECT_TRUE(testing::pixel_near(paint(true, true), fill, QColor(26, 26, 26)));
    theme::manager()->set("light");
    // Looked up after the switch to light, because a token's colour depends on the current theme.
    QColor subtle = theme::tok("subtle");
    EXPECT_TRUE(testing::pixel_near(paint(false, false), fill, subtle));
    // In light the hover leaves the fill alone and shows only in the remove mark, which turns from
    // muted to pink.
    EXPECT_TRUE(testing::pixel_near(paint(true, false), fill, subtle));
    QColor muted = theme::tok("muted");
    EXPECT_TRUE(testing::pixel_near(paint(false, false), mark, muted, 40));
    EXPECT_TRUE(testing::pixel_near(paint(true, false), mark, QColor("#FF8FB1"), 40));
}

TEST_F(ChipFieldTest, TypingAddsNewNamesOnce) {
    struct Case {
        const char* name;
        QStringList start;
        QString typed;
        QStringList names;
        int edited;
    };
    // Typed text is split at commas and compared without case, so in the first case HONEY_BLOCK is
    // dropped as a repeat of honey_block. However many names one entry adds, edited fires once,
    // and it stays silent when nothing is new. A space and an underscore count as different.
    const Case cases[] = {
        {"three with a repeat", {}, "honey_block, tnt, HONEY_BLOCK", {"honey_block", "tnt"}, 1},
        {"commas and spaces", {"tnt"}, " , ,, ", {"tnt"}, 0},
        {"another case of a name", {"honey_block"}, "Honey_Block", {"honey_block"}, 0},
        {"a space for the underscore", {"honey_block"}, "honey block", {"honey_block", "honey block"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChipField field(c.start);
        QSignalSpy edited(&field, &ChipField::edited);
        type_and_enter(field, c.typed);
        EXPECT_EQ(field.names(), c.names);
        EXPECT_EQ(chip_texts(field), c.names);
        EXPECT_EQ(edited.count(), c.edited);
        // The edit is emptied even when the entry added nothing.
        EXPECT_TRUE(field.add_edit()->text().isEmpty());
        EXPECT_EQ(field.flow()->itemAt(field.flow()->count() - 1)->widget(), field.add_edit());
    }
}

TEST_F(ChipFieldTest, TextSetTextAndRemoval) {
    ChipField field({"a,b", " c "});
    EXPECT_EQ(field.names(), (QStringList{"a", "b", "c"})) << "the constructor goes through setText";
    QSignalSpy edited(&field, &ChipField::edited);
    // Unlike typing, setText keeps repeats and does not emit edited.
    field.setText("tnt, sand, tnt");
    EXPECT_EQ(field.names(), (QStringList{"tnt", "sand", "tnt"}));
    EXPECT_EQ(edited.count(), 0);
    // Without this the replaced chips would still be children of the field and be counted with the
    // three new ones.
    testing::drain_deferred_deletes();
    EXPECT_EQ(field.findChildren<Chip*>().size(), 3) << "the old chips are gone";
    // A click on either "tnt" removes both, with one edited.
    auto chips = field.findChildren<Chip*>();
    Chip* first = chips.front();
    ASSERT_EQ(first->text(), "tnt");
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(field.names(), QStringList{"sand"});
    EXPECT_EQ(edited.count(), 1);
    // The clicked chip is hidden at once but deleted later, which is why the pointer can still be
    // used here.
    EXPECT_TRUE(first->isHidden());
    testing::drain_deferred_deletes();
    EXPECT_EQ(field.findChildren<Chip*>().size(), 1);

    field.setText("honey_block, tnt");
    // Text not yet entered is part of text(), trimmed, while the edit keeps it exactly as typed.
    field.add_edit()->setText("  sand ");
    EXPECT_EQ(field.text(), "honey_block, tnt, sand");
    EXPECT_EQ(field.add_edit()->text(), "  sand ");
    // Only the chips are cleared; the pending "sand" in the edit survives and is still reported.
    field.setText("");
    EXPECT_EQ(field.text(), "sand");
    field.add_edit()->clear();
    EXPECT_EQ(field.text(), "");
    // The one remaining item is the line edit.
    EXPECT_EQ(field.flow()->count(), 1);
}

TEST_F(ChipFieldTest, HeightForWidth) {
    ChipField field({"honey_block", "tnt", "magma_block", "sand"});
    EXPECT_TRUE(field.hasHeightForWidth());
    for (int w : {200, 400, 900}) EXPECT_EQ(field.heightForWidth(w), field.flow()->heightForWidth(w) + 8);
    field.resize(120, 200);
    // The hint's height is worked out for a width of at least 300: a field 120 wide uses 300, one
    // 800 wide uses 800. The hint's own width stays 600.
    EXPECT_EQ(field.sizeHint(), QSize(600, field.flow()->heightForWidth(300) + 8));
    field.resize(800, 200);
    EXPECT_EQ(field.sizeHint(), QSize(600, field.flow()->heightForWidth(800) + 8));
    EXPECT_EQ(field.add_edit()->objectName(), "ChipAdd");
    EXPECT_EQ(field.add_edit()->width(), 240);  // its height: 40 asked, the sheet's line-edit minimum wins
    EXPECT_EQ(field.add_edit()->placeholderText(), "Add a block, then press Enter");
}

}  // namespace
}  // namespace ostrel::qtui::stage
