/*
 * Tests the library from the single tile up to the whole page: tile geometry, painted marks and
 * mouse releases first, then what the page does with them. A release on a tile reports its mode,
 * and the page makes that game the pick and updates the texts, pill, button and stage. Picking
 * alone does not switch games; only the play button reaches the switch function handed to the
 * page. The confirmation in the last case is answered by a scripted reply, so no dialog waits for
 * a user.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/library/game_tile.hpp"
#include "ostrel/qtui/library/library_page.hpp"
#include "ostrel/qtui/library/stage.hpp"
#include "ostrel/qtui/shell/tables.hpp"

namespace ostrel::qtui::library {
namespace {

using ostrel::testing::KitTest;
using ostrel::testing::pixel_near;
using tokens::qc;

class LibraryTest : public KitTest {
protected:
    // The scripted answer and the list of shown dialogs outlive a single case. Left in place, they
    // would answer a dialog in a later case or spoil its count.
    void TearDown() override {
        dialogs::clear_auto_answer();
        dialogs::clear_shown_for_tests();
        KitTest::TearDown();
    }
};

QImage rendered_on_black(QWidget& w) {
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    // Empty render flags leave out the window background and the child widgets, so the image holds
    // just the widget's own painting over black. On an opaque ground, translucent strokes become
    // fixed colours that pixel_near can compare.
    w.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    return img;
}

// Counts paint events of the watched widgets.
struct PaintCounter : QObject {
    std::map<QObject*, int> n;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++n[o];
        // Returning false passes the event on; true would swallow the paint event and the widget
        // would not be drawn.
        return false;
    }
};

// ---- tiles ----

TEST_F(LibraryTest, TileGeometry) {
    // The cover box loses 9 px on each side, 120 - 18 = 102, and is 16:9 high: 102 x 9 / 16 =
    // 57.375.
    const QRectF box = tile_cover_box(QSizeF(120, 150));
    EXPECT_EQ(box, QRectF(9, 9, 102, 57.375));
    EXPECT_EQ(tile_frame(QSizeF(120, 150)), QRectF(1, 1, 118, 148));
    // The height stops growing at 96. That is reached at a cover width of 96 x 16 / 9 = 170.67,
    // which is a tile width of 188.67 with the 18 px of margin.
    EXPECT_NEAR(tile_cover_box(QSizeF(188.67, 150)).height(), 96, 0.01);
    EXPECT_DOUBLE_EQ(tile_cover_box(QSizeF(300, 150)).height(), 96);  // wider than 16:9 from here
}

TEST_F(LibraryTest, TilePaintsPickedAndPlayingMarks) {
    // The callback is null because this tile is only painted and does not get a mouse release.
    GameTile tile(nullptr, "dropper", 5);
    tile.resize(160, 150);
    EXPECT_EQ(tile.name, "Dropper");
    EXPECT_EQ(tile.toolTip(), "Dropper");
    EXPECT_EQ(tile.accessibleName(), "Dropper");
    EXPECT_EQ(tile.minimumWidth(), 120);
    const QRectF box = tile_cover_box(QSizeF(160, 150));
    // For a 160 px tile the box runs from x = 9 to 151, so the playing dot is sampled at (142,
    // 18), 9 px in from the top right corner of the cover.
    const QPoint dot(static_cast<int>(box.right() - 9), static_cast<int>(box.top() + 9));
    const QPoint bar(static_cast<int>(box.left() + 24), 140);  // r's bottom (149) - 9, 2 px high
    const QPoint edge(1, 75);

    const QImage plain = rendered_on_black(tile);
    // The negative checks use a wide tolerance of 30, so even a colour near the mark fails them,
    // while the positive ones below allow only 3.
    EXPECT_FALSE(pixel_near(plain, bar, qc("#2BD9C9"), 30));
    EXPECT_FALSE(pixel_near(plain, dot, qc("#10B981"), 30));

    tile.picked = true;
    // The tile compares the running mode it is given with its own. The picked flag is set from
    // outside and is not touched by this.
    tile.update_state("dropper");
    EXPECT_TRUE(tile.playing);
    const QImage both = rendered_on_black(tile);
    EXPECT_TRUE(pixel_near(both, bar, qc("#2BD9C9"), 3));
    EXPECT_TRUE(pixel_near(both, dot, qc("#10B981"), 3));
    const QColor outline = QColor::fromRgb(both.pixel(edge));
    EXPECT_GT(outline.green(), 120);  // the accent's teal, not the faint white line
    EXPECT_GT(outline.blue(), 120);

    tile.update_state("survival");
    EXPECT_FALSE(tile.playing);
    EXPECT_FALSE(pixel_near(rendered_on_black(tile), dot, qc("#10B981"), 30));

    GameTile none(nullptr, "tetris", 0);  // no cover: frame and name, an empty cover box
    none.resize(160, 150);
    EXPECT_TRUE(none.pix.isNull());
    const QImage n = rendered_on_black(none);
    // The tile has the same 160 x 150 size as the first one, so the box computed above applies
    // here too.
    EXPECT_TRUE(pixel_near(n, box.center().toPoint(), QColor(10, 10, 10), 2));
}

TEST_F(LibraryTest, TileReleasesThatPick) {
    struct Row {
        const char* what;
        Qt::MouseButton button;
        QPoint at;
        bool picks;
    };
    // The last pixel of a 160 x 150 widget is (159, 149), and it still counts as inside; a release
    // beyond the edge or with another button must not pick.
    const Row rows[] = {
        {"left inside", Qt::LeftButton, {80, 75}, true},
        {"left at the last pixel", Qt::LeftButton, {159, 149}, true},
        {"left outside", Qt::LeftButton, {170, 75}, false},
        {"left above", Qt::LeftButton, {80, -3}, false},
        {"right", Qt::RightButton, {80, 75}, false},
        {"middle", Qt::MiddleButton, {80, 75}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> picks;
        // A new tile and a new list for each row, so that a pick from an earlier row cannot be
        // counted again. The list is declared first because the callback holds a reference to it.
        GameTile tile([&](const std::string& m) { picks.push_back(m); }, "blocks", 3);
        tile.resize(160, 150);
        tile.show();
        QTest::mouseRelease(&tile, r.button, Qt::NoModifier, r.at);
        EXPECT_EQ(picks.size(), r.picks ? 1u : 0u);
        if (r.picks) {
            EXPECT_EQ(picks[0], "blocks");
        }
    }
}

// ---- the page ----

TEST_F(LibraryTest, PageStartsOnTheRunningGame) {
    std::vector<std::string> switches;
    LibraryPage page("survival", [&](const std::string& m) { switches.push_back(m); });
    // Stops the test on a wrong count, since the loop below indexes seven cards.
    ASSERT_EQ(page.cards.size(), 7u);
    // The cards follow shell::MODE_ORDER and carry their zero-based place in it. "survival" is
    // first there and is the running game, so card 0 alone is both picked and playing.
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(page.cards[i]->mode, shell::MODE_ORDER[i]);
        EXPECT_EQ(page.cards[i]->index, static_cast<int>(i));
        EXPECT_EQ(page.cards[i]->picked, i == 0);
        EXPECT_EQ(page.cards[i]->playing, i == 0);
    }
    EXPECT_EQ(page.h1()->text(), "Library");
    EXPECT_EQ(page.picked, "survival");
    // The number is the zero-based index plus one, padded to two digits and drawn in the mode's
    // accent: index 0 becomes "01".
    EXPECT_EQ(page.st_kicker->text(), "<span style='color:#FF7A3D'>01</span>&nbsp;&nbsp;MINECRAFT SURVIVAL");
    EXPECT_EQ(page.st_title->text(), "Survival Velmora");
    EXPECT_EQ(page.st_line->text(), "Night falls. Your viewers decide what comes out of the dark.");
    EXPECT_EQ(page.st_pill->text(), QString::fromUtf8("\u25CF  Playing now"));
    EXPECT_EQ(page.st_pill->property("pill").toString(), "ok");
    EXPECT_EQ(page.st_pill->property("big").toString(), "1");
    EXPECT_TRUE(page.play_btn->isHidden());
    // For the running game the button is disabled as well as hidden, so it cannot be triggered
    // while it is out of sight.
    EXPECT_FALSE(page.play_btn->isEnabled());
    EXPECT_EQ(page.play_btn->property("kind").toString(), "primary");
    EXPECT_EQ(page.stage->mode(), "survival");
    EXPECT_DOUBLE_EQ(page.stage->k(), 1.0);
    EXPECT_EQ(page.st_kicker->parentWidget()->parentWidget(), page.stage);  // the column lies on the stage

    const char* numbers[] = {"01", "02", "03", "04", "05", "06", "07"};
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_TRUE(LibraryPage::kicker_text(std::string(shell::MODE_ORDER[i]))
                        .contains(QString("'>") + numbers[i] + "</span>"))
            << shell::MODE_ORDER[i];
}

TEST_F(LibraryTest, ClickingATilePicksItsGameAndRepaintsOnlyWhatChanged) {
    std::vector<std::string> switches;
    LibraryPage page("survival", [&](const std::string& m) { switches.push_back(m); });
    page.resize(1400, 900);
    page.show();
    QApplication::processEvents();

    PaintCounter count;
    // Installed after the first event pass, so the paints from showing the page are not counted.
    for (GameTile* t : page.cards) t->installEventFilter(&count);
    QTest::mouseClick(page.cards[5], Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    // Repaints are queued as events, so the counts mean something only after this pass.
    QApplication::processEvents();
    EXPECT_EQ(page.picked, "dropper");
    EXPECT_EQ(page.st_kicker->text(), "<span style='color:#2BD9C9'>06</span>&nbsp;&nbsp;MINECRAFT DROPPER");
    EXPECT_EQ(page.st_title->text(), "Dropper");
    EXPECT_EQ(page.st_line->text(), "100 levels of falling. Find the one way through each floor.");
    EXPECT_EQ(page.st_pill->text(), "In your library");
    EXPECT_EQ(page.st_pill->property("pill").toString(), "accent");
    EXPECT_FALSE(page.play_btn->isHidden());
    EXPECT_TRUE(page.play_btn->isEnabled());
    EXPECT_EQ(page.play_btn->text(), "Play");
    EXPECT_TRUE(page.cards[5]->picked);
    EXPECT_FALSE(page.cards[0]->picked);
    EXPECT_TRUE(page.cards[0]->playing);
    EXPECT_EQ(page.stage->mode(), "dropper");
    EXPECT_GT(count.n[page.cards[0]], 0);  // lost its outline
    EXPECT_EQ(count.n[page.cards[2]], 0);  // untouched

    count.n.clear();
    // Picking the game that is already picked must not schedule a repaint of any tile.
    page.pick("dropper");
    QApplication::processEvents();
    for (GameTile* t : page.cards) EXPECT_EQ(count.n[t], 0) << t->mode;

    page.pick("survival");  // back to the running game
    EXPECT_EQ(page.st_pill->text(), QString::fromUtf8("\u25CF  Playing now"));
    EXPECT_TRUE(page.play_btn->isHidden());
    EXPECT_EQ(page.play_btn->text(), "Playing");
    // Three picks have been made by now and the switch function was not called: choosing a game is
    // kept apart from starting it.
    EXPECT_TRUE(switches.empty());
}

TEST_F(LibraryTest, PlayGoesThroughTheModeSwitch) {
    // The main window's switch as far as the page sees it: a confirmation titled "Game mode".
    std::vector<std::string> switched;
    auto switch_mode = [&](const std::string& target) {
        const shell::ModeInfo* to = shell::mode_info(target);
        // A title's data need not end in a null byte, so its length is passed along.
        const QString name = QString::fromUtf8(to->title.data(), static_cast<qsizetype>(to->title.size()));
        if (dialogs::confirm(nullptr, "Game mode", "Switch to " + name + "?\n\nVelmora saves and stops ...",
                             "Switch"))
            switched.push_back(target);
    };
    LibraryPage page("survival", switch_mode);
    page.resize(1400, 900);
    page.show();
    QTest::mouseClick(page.cards[5], Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));

    // Declines first. The click on the tile above could come before this line because picking
    // opens no dialog.
    dialogs::set_auto_answer([](const QString&, const QString&, const QStringList&) {
        return dialogs::Answer{"cancel", false};
    });
    QTest::mouseClick(page.play_btn, Qt::LeftButton);
    ASSERT_EQ(dialogs::shown().size(), 1u);
    EXPECT_EQ(dialogs::shown()[0].first, "Game mode");
    // Only the start is compared, because the text after the question belongs to this test's own
    // lambda.
    EXPECT_TRUE(dialogs::shown()[0].second.startsWith("Switch to Dropper?"));
    EXPECT_TRUE(switched.empty());
    EXPECT_EQ(page.picked, "dropper");  // declined: the page stays as it was
    EXPECT_EQ(page.st_pill->text(), "In your library");
    EXPECT_FALSE(page.play_btn->isHidden());

    // Takes the last key offered, which is the accepting button here, as the recorded switch below
    // shows.
    dialogs::set_auto_answer([](const QString&, const QString&, const QStringList& keys) {
        return dialogs::Answer{keys.back(), false};
    });
    QTest::mouseClick(page.play_btn, Qt::LeftButton);
    ASSERT_EQ(switched.size(), 1u);
    EXPECT_EQ(switched[0], "dropper");

    // Empties the list of shown dialogs so that the next check sees just what act() does.
    dialogs::clear_shown_for_tests();
    page.act("survival");  // the running mode: nothing
    EXPECT_TRUE(dialogs::shown().empty());
    // Still the one switch from the accepted click; acting on the running mode must add none.
    EXPECT_EQ(switched.size(), 1u);
}

}  // namespace
}  // namespace ostrel::qtui::library
