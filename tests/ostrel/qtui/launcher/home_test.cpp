/*
 * Checks the launcher's home page from its greeting down to the pixels of the featured card. Most
 * tests build a HomePage from the shared GAMES list with a clock function that returns a fixed
 * hour, then resize, filter or click it and read its public widgets. shown_modes() turns the grid
 * into a list of mode ids, so filter and column tests compare order as well as content. Counters
 * on the page and the featured card show when work was skipped, and the last test paints the
 * featured card straight into an image.
 */
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include "kit_test.hpp"
#include "ostrel/qtui/launcher/featured.hpp"
#include "ostrel/qtui/launcher/game_card.hpp"
#include "ostrel/qtui/launcher/home_page.hpp"

namespace ostrel::qtui::launcher {
namespace {

using ostrel::testing::KitTest;

// Each entry holds the mode id, display name, description and status. The tests lean on positions
// and wording: index 5 must be "dropper", two names hold "Velmora", five hold an "o", and "dark"
// occurs in a description but in no name. Changing an entry can change the expected results
// further down.
const std::vector<GameEntry> GAMES = {
    {"survival", "Survival Velmora", "Chat spawns mobs, gifts drop loot.", "Running"},
    {"parkour", "100-Dedur Uzuvode", "A hundred levels of jumps.", "Ready"},
    {"horror", "Murkfall", "Horror parkour in the dark.", "Ready"},
    {"blocks", "Block Destruction", "Chat votes which blocks vanish.", "Ready"},
    {"replace", "Chunk Replacement", "Chat votes which blocks take over.", "Ready"},
    {"dropper", "Dropper", "Fall through the levels.", "Ready"},
    {"playrooms", "Playrooms Velmora", "Rooms full of games.", "Ready"},
};

class HomeTest : public KitTest {};

// The page with a viewport `width` px wide (tall enough that no scroll bar takes any).
std::unique_ptr<HomePage> page_at(int width, const std::vector<GameEntry>& games = GAMES) {
    // The clock is fixed at 9, so pages from here greet with "Good morning"; the tooltip check for
    // long names depends on that.
    auto page = std::make_unique<HomePage>(games, "survival", "anna", "Paper 1.21 · LIVE", [] { return 9; });
    page->resize(width, 4000);
    page->show();  // a hidden scroll area keeps its resize for later
    return page;
}

// Lists the modes in grid order and skips items that are not a GameCard, so a result also proves
// the order of the cards.
QStringList shown_modes(const HomePage& page) {
    QStringList out;
    for (int i = 0; i < page.grid->count(); ++i)
        if (auto* c = qobject_cast<GameCard*>(page.grid->itemAt(i)->widget())) out << c->mode;
    return out;
}

TEST_F(HomeTest, GreetingByTheHour) {
    // Each part of the day is probed at its edges: morning starts at 5, afternoon at 12, evening
    // at 18. Evening also runs past midnight, so 0 and 4 still belong to it.
    const std::pair<int, const char*> hours[] = {
        {4, "Good evening"},    {5, "Good morning"},  {11, "Good morning"}, {12, "Good afternoon"},
        {17, "Good afternoon"}, {18, "Good evening"}, {0, "Good evening"}};
    for (const auto& [hour, part] : hours) {
        // A plain copy, because a structured binding cannot be captured by a lambda before C++20.
        // It is declared ahead of the page, so it outlives the clock that refers to it.
        int h = hour;
        // With an empty name the greeting is the bare part of the day, without comma, markup or
        // full stop.
        HomePage page(GAMES, "survival", "", "", [&] { return h; });
        EXPECT_EQ(page.greet->text(), part) << hour;
    }
    // A name of spaces is not treated as empty: it is neither trimmed nor dropped and still gets
    // its span and full stop.
    EXPECT_EQ(
        greeting(9, "   "),
        "Good morning, <span style='font-family:\"Instrument Serif\";font-style:italic;font-weight:400'>   "
        ".</span>");
    // The name goes into rich text, so its markup characters must be escaped; otherwise "<b>"
    // would be read as a tag and vanish from the greeting.
    const QString marked = greeting(20, "<b>&x</b>");
    EXPECT_TRUE(marked.contains("&lt;b&gt;&amp;x&lt;/b&gt;."));
    // QTextDocument parses the text as HTML, so toPlainText() gives what a reader sees: the name's
    // own characters, with the styling span gone.
    QTextDocument doc;
    doc.setHtml(marked);
    EXPECT_EQ(doc.toPlainText(), "Good evening, <b>&x</b>.");
    EXPECT_TRUE(greeting(20, "it's \"me\"").contains("it&#x27;s &quot;me&quot;"));
}

// A name of any length (a hand-edited configuration holds any) stays on the greeting's one line:
// cut with "…" where it does not fit, whole in the tooltip, and the page never wider than its view.
TEST_F(HomeTest, ALongNameNeverWidensThePage) {
    for (const int width : {1020, 1660})
        for (const int n : {10, 40, 120}) {
            // Grows the name to n characters by picking each letter from the current length: at 7
            // comes "h", then "i" and "j", so n = 10 gives "sweeperhij". Without spaces there is
            // no place where the line could break between words.
            QString name = "sweeper";
            while (name.size() < n) name += QChar(char16_t(u'a' + name.size() % 26));
            auto page = page_at(width);
            page->set_name(name);
            // Layout requests are posted events; delivering them now settles the widths before
            // they are measured.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QTextDocument doc;
            doc.setHtml(page->greet->text());
            const QString shown = doc.toPlainText();
            const bool cut = shown.contains(QChar(0x2026));
            EXPECT_LE(page->widget()->width(), page->viewport()->width()) << n << " at " << width;
            EXPECT_LE(page->greet->sizeHint().width(), page->greet->width()) << shown.toStdString();
            // The ellipsis must appear exactly when the full name is no longer readable, which
            // rules out both a silent cut and a needless mark.
            EXPECT_EQ(cut, !shown.contains(name)) << shown.toStdString();
            EXPECT_EQ(page->greet->toolTip(), cut ? "Good morning, " + name + "." : QString()) << n << " at " << width;
            // At 40 characters the outcome is left open and only the agreement of text, width and
            // tooltip is checked. 10 must fit and 120 must be cut at both page widths.
            if (n != 40) {
                EXPECT_EQ(cut, n == 120) << width;
            }
        }
}

TEST_F(HomeTest, PageForSevenModes) {
    auto page = page_at(1300);
    EXPECT_EQ(page->count->text(), "7");
    EXPECT_EQ(page->featured->name, "Survival Velmora");
    EXPECT_EQ(page->featured->desc, "Chat spawns mobs, gifts drop loot.");
    EXPECT_EQ(page->featured->meta, "Paper 1.21 · LIVE");
    ASSERT_EQ(page->cards.size(), 7u);
    // Compared in upper case, so the test accepts the badge in any letter case.
    EXPECT_EQ(page->cards[0]->badge.toUpper(), "RUNNING");
    EXPECT_EQ(page->cards[3]->badge.toUpper(), "READY");
    bool ready_label = false;
    // The label is searched by its text among all child labels, so its place in the page may
    // change.
    for (auto* l : page->findChildren<QLabel*>()) ready_label |= l->text() == "Ready when you are.";
    EXPECT_TRUE(ready_label);

    // Signals pass through unchanged.
    QSignalSpy open(page.get(), &HomePage::open_game), hovered(page.get(), &HomePage::hovered);
    QSignalSpy play(page.get(), &HomePage::play), gifts(page.get(), &HomePage::gifts);
    page->show();
    QTest::mouseClick(page->cards[5], Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    ASSERT_EQ(open.count(), 1);
    // The signal carries the mode id, not the display name: card 5 is the sixth entry, "dropper".
    EXPECT_EQ(open.at(0).at(0).toString(), "dropper");
    QTest::mouseClick(page->featured->play_btn, Qt::LeftButton);
    QTest::mouseClick(page->featured->gifts_btn, Qt::LeftButton);
    EXPECT_EQ(play.count(), 1);
    EXPECT_EQ(gifts.count(), 1);
    // The event is sent by hand, so no real pointer is needed. Leaving a card reports an empty id,
    // meaning that no card is hovered.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(page->cards[2], &leave);
    ASSERT_EQ(hovered.count(), 1);
    EXPECT_EQ(hovered.at(0).at(0).toString(), "");
}

TEST_F(HomeTest, LoadedGameLookUp) {
    // A loaded mode that is not in the list shows its id as the name and an empty description,
    // while the list's cards are unaffected.
    HomePage unknown(GAMES, "tetris", "", "", [] { return 9; });
    EXPECT_EQ(unknown.featured->name, "tetris");
    EXPECT_EQ(unknown.featured->desc, "");
    EXPECT_EQ(unknown.cards.size(), 7u);
    auto twice = GAMES;
    // With two entries of the same id the later one supplies the featured name and text.
    twice.push_back({"survival", "Survival Again", "Later text.", "Running"});
    HomePage later(twice, "survival", "", "", [] { return 9; });
    EXPECT_EQ(later.featured->name, "Survival Again");
    EXPECT_EQ(later.featured->desc, "Later text.");
    // An empty game list is valid: the count reads "0" and the notice for no results is shown.
    HomePage none({}, "survival", "", "", [] { return 9; });
    EXPECT_EQ(none.count->text(), "0");
    EXPECT_FALSE(none.empty->isHidden());
}

TEST_F(HomeTest, FilterByDisplayNameOnly) {
    auto page = page_at(1300);
    const struct {
        const char* q;
        QStringList modes;
    } cases[] = {
        {"blo", {"blocks"}},
        {"  VELMORA ", {"survival", "playrooms"}},
        {"zzz", {}},
        {"dark", {}},     // only in a description
        {"parkour", {}},  // only in a mode id
        {"", {"survival", "parkour", "horror", "blocks", "replace", "dropper", "playrooms"}},
    };
    // The search ignores outer spaces and case, so "  VELMORA " finds two games. "blo" finds one,
    // although the description of "replace" also mentions blocks. One page serves all cases, so
    // the final empty query must also bring back the cards the earlier ones hid.
    for (const auto& c : cases) {
        page->filter(c.q);
        EXPECT_EQ(shown_modes(*page), c.modes) << c.q;
        EXPECT_EQ(page->count->text(), QString::number(c.modes.size())) << c.q;
        EXPECT_EQ(page->empty->isHidden(), !c.modes.isEmpty()) << c.q;
        // Filtered cards stay in `cards` and are hidden, not deleted; the loop checks every one of
        // them, not just those in the grid.
        for (GameCard* card : page->cards) EXPECT_EQ(card->isHidden(), !c.modes.contains(card->mode)) << c.q;
    }
}

TEST_F(HomeTest, ColumnsFollowTheViewport) {
    // Pairs on both sides of each threshold: three columns start at 920 px and four at 1200 px.
    // Even a 60 px view keeps two.
    const std::pair<int, int> widths[] = {{919, 2}, {920, 3}, {1199, 3}, {1200, 4}, {60, 2}};
    for (const auto& [w, cols] : widths) {
        auto page = page_at(w);
        // Confirms that no scroll bar took width; otherwise the thresholds would be tested at a
        // narrower view than the table says.
        EXPECT_EQ(page->viewport()->width(), w);
        EXPECT_EQ(page->columns(), cols) << w;
    }
    auto page = page_at(1000);
    page->filter("o");  // five names hold an "o"
    EXPECT_EQ(shown_modes(*page), (QStringList{"survival", "parkour", "blocks", "dropper", "playrooms"}));
    // Cells fill row by row without gaps for filtered games. With three columns the fourth match,
    // index 3, goes to row 3 / 3 = 1, column 3 % 3 = 0.
    const std::pair<int, int> places[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}};
    for (int i = 0; i < page->grid->count(); ++i) {
        int row, col, rs, cs;
        page->grid->getItemPosition(i, &row, &col, &rs, &cs);
        EXPECT_EQ(std::make_pair(row, col), places[i]) << i;
    }
    // The unused fourth column must have stretch 0, or it would claim a share of the width and
    // narrow the three columns with cards.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(page->grid->columnStretch(c), c < 3 ? 1 : 0);
    // A resize within the band, search unchanged: the grid is left alone.
    const int before = page->rebuilds();
    page->resize(1010, 4000);
    page->resize(1150, 4000);
    // Trimmed and case-folded, " O " is the same search as "o", so it must not rebuild the grid
    // either.
    page->filter(" O ");
    EXPECT_EQ(page->rebuilds(), before);
    // 1300 px crosses the 1200 px threshold, from three columns to four, and must cost exactly one
    // rebuild.
    page->resize(1300, 4000);
    EXPECT_EQ(page->rebuilds(), before + 1);
}

TEST_F(HomeTest, MetaRepaintsOnlyItsLine) {
    auto page = page_at(1300);
    page->set_meta("Paper 1.21 · offline");
    page->set_meta("Paper 1.21 · offline");
    // The second call brings the same text and adds no repaint; the text given at construction is
    // not counted either.
    EXPECT_EQ(page->featured->repaints_asked(), 1);
    EXPECT_EQ(page->featured->meta, "Paper 1.21 · offline");
}

TEST_F(HomeTest, FeaturedCardPaintingAndGlow) {
    // An id without a glow colour of its own gets a default; both colours share the alpha 150.
    EXPECT_EQ(play_glow("tetris"), QColor(0xC8, 0xB4, 0xFF, 150));
    EXPECT_EQ(play_glow("dropper"), QColor(0xFF, 0x5F, 0xA2, 150));
    Featured f("survival", "Survival Velmora", "Chat spawns mobs.", "LIVE");
    QSignalSpy play(&f, &Featured::play), gifts(&f, &Featured::gifts);
    f.play_btn->click();
    f.gifts_btn->click();
    EXPECT_EQ(play.count(), 1);
    EXPECT_EQ(gifts.count(), 1);

    QImage img(1000, 300, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // 30 times 7 characters make 210, far more than the column can hold, so the line has to be
    // cut.
    const QString long_meta = QString("status ").repeated(30);
    paint_featured(p, QSizeF(1000, 300), {"survival", "Survival Velmora", "Chat spawns mobs.", long_meta});
    p.end();
    EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0);  // corners outside the rounded card
    EXPECT_EQ(qAlpha(img.pixel(998, 298)), 0);
    EXPECT_EQ(qAlpha(img.pixel(300, 150)), 255);  // the cover
    // The status line is cut at the column's right edge (x 959.5), not past it.
    const QRectF meta = featured_meta_box(QSizeF(1000, 300));
    int ink_inside = 0, ink_after = 0;
    for (int y = int(meta.top()); y < int(meta.bottom()); ++y) {
        for (int x = int(meta.left()); x < int(meta.right()) - 1; ++x)
            ink_inside += qAlpha(img.pixel(x, y)) > 200;
        // With the right edge at 959.5 this scan starts at x 960, while the inside scan stops
        // before 958, so the column at the edge itself counts for neither. It ends before 990 to
        // stay off the card's right border.
        for (int x = int(meta.right()) + 1; x < 990; ++x) {
            const QColor c = img.pixelColor(x, y);
            ink_after += c.lightness() > 120;
        }
    }
    EXPECT_GT(ink_inside, 100);
    EXPECT_EQ(ink_after, 0);
}

}  // namespace
}  // namespace ostrel::qtui::launcher
