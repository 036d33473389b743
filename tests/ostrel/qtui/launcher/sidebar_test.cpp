/*
 * Exercises the launcher's sidebar, search box and game card as live widgets: input goes in
 * through QTest or hand-made events, and the checks read back public members, signal counts and
 * painted pixels. Most sidebar cases start from shown(), which runs the event loop once because
 * layout and the highlight's placement are finished there. Cases that change the width or bring
 * rows back run the loop again before they compare geometry. The search box and game card cases
 * build their own widgets and use the fixture only for its KitTest base. Motion is off unless a
 * case turns it on, so the highlight's geometry can be compared at once.
 */
#include "ostrel/qtui/launcher/sidebar.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/widgets/avatar.hpp"
#include "ostrel/qtui/launcher/account_row.hpp"
#include "ostrel/qtui/launcher/brand_row.hpp"
#include "ostrel/qtui/launcher/game_card.hpp"
#include "ostrel/qtui/launcher/highlight.hpp"
#include "ostrel/qtui/launcher/nav_row.hpp"
#include <cmath>

#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/launcher/paint_kit.hpp"
#include "ostrel/qtui/launcher/search_box.hpp"
#include "ostrel/qtui/launcher/status_pill.hpp"

namespace ostrel::qtui::launcher {
namespace {

using ostrel::testing::ink;
using ostrel::testing::KitTest;
using ostrel::testing::rendered;

// The order matters: the expected row keys and filter results below list the games in this
// sequence. The key and the title differ on purpose in "parkour", whose title does not contain its
// key, so the filter case can tell which of the two is searched.
const Sidebar::Modes MODES = {
    {"survival", "Survival Velmora"},   {"parkour", "100-Dedur Uzuvode"}, {"horror", "Murkfall"},
    {"blocks", "Block Destruction"},    {"replace", "Chunk Replacement"}, {"dropper", "Dropper"},
    {"playrooms", "Playrooms Velmora"},
};

// The helpers read Sidebar::rows directly. It yields pairs of key and row widget, the fixed
// destinations first and then the games, whose keys carry the prefix "game:".
class SidebarTest : public KitTest {
protected:
    // A shown sidebar with its deferred re-select run.
    std::unique_ptr<Sidebar> shown(bool library = true, const QString& version = {}) {
        // "survival" is the running game here, so its row carries the "running" mark. The version
        // string ends up in the account row.
        auto s = std::make_unique<Sidebar>(MODES, "survival", library, version);
        s->resize(Sidebar::WIDTH, 900);
        s->show();
        // Row geometries are settled by this pass. A test that compared the highlight with a row
        // before it could read positions from before the layout ran.
        QCoreApplication::processEvents();
        return s;
    }
    // Keeps the order of the rows, so comparing the result with a list checks the sequence as well
    // as the set.
    static QStringList keys(const Sidebar& s) {
        QStringList out;
        for (const auto& [k, r] : s.rows) out << k;
        return out;
    }
    static QStringList visible_games(const Sidebar& s) {
        QStringList out;
        // isHidden() reports the row's own hidden flag, so the answer does not depend on whether
        // the sidebar itself is on screen. mid(5) drops the five characters of "game:", which
        // turns "game:blocks" into "blocks".
        for (const auto& [k, r] : s.rows)
            if (k.startsWith("game:") && !r->isHidden()) out << k.mid(5);
        return out;
    }
};

TEST_F(SidebarTest, RowsMarksAndTooltips) {
    // This sidebar is not shown: keys, marks, tooltips and column order must already be in place
    // after construction.
    Sidebar s(MODES, "survival", true, "1.3.15");
    EXPECT_EQ(keys(s),
              (QStringList{"home", "library", "store", "support", "game:survival", "game:parkour",
                           "game:horror", "game:blocks", "game:replace", "game:dropper", "game:playrooms"}));
    // Column order: brand, rows, the heading before the games, then the pill and the account row.
    auto* col = qobject_cast<QVBoxLayout*>(s.layout());
    std::vector<QWidget*> order;
    // Layout items that hold no widget, such as spacers, return null from widget() and are
    // skipped, so the indexes below count widgets and not layout slots.
    for (int i = 0; i < col->count(); ++i)
        if (QWidget* w = col->itemAt(i)->widget()) order.push_back(w);
    // Brand, 4 fixed rows, heading, 7 games, status and account: 1 + 4 + 1 + 7 + 1 + 1 = 15. That
    // puts the heading at 5, the games at 6 to 12 and the account at 14. The check must stop the
    // test on failure because the lines below index up to 14.
    ASSERT_EQ(order.size(), 15u);
    EXPECT_EQ(order[0], s.brand);
    EXPECT_EQ(order[5], s.games_label);
    EXPECT_EQ(s.games_label->text(), "GAMES");
    EXPECT_EQ(order[6], s.row("game:survival"));
    EXPECT_EQ(order[13], s.status);
    EXPECT_EQ(order[14], s.account);
    for (const auto& [k, r] : s.rows) {
        if (k == "game:survival") {
            EXPECT_EQ(r->mark, "running");
            EXPECT_EQ(r->toolTip(), "Running now");
        } else if (k.startsWith("game:")) {
            EXPECT_EQ(r->mark, "");
            EXPECT_EQ(r->toolTip(), "Switch to " + r->text());
        }
        // Store and support are marked as external and cannot be checked, so a click on them
        // leaves no row looking like the current page.
        const bool out = k == "store" || k == "support";
        EXPECT_EQ(r->isCheckable(), !out) << k.toStdString();
        if (out) {
            EXPECT_EQ(r->mark, "external");
        }
    }
    EXPECT_EQ(s.row("game:blocks")->text(), "Block Destruction");
    // The account row is a member of its own and not part of rows, and row() answers null for a
    // key it does not hold.
    EXPECT_EQ(s.row("account"), nullptr);
    EXPECT_EQ(s.account->version(), "1.3.15");
    EXPECT_EQ(product_line(s.account->version()), "Velmora 1.3.15");
    Sidebar no_library(MODES, "survival", false);
    EXPECT_EQ(no_library.row("library"), nullptr);
}

TEST_F(SidebarTest, EveryClickIsOnePick) {
    auto s = shown();
    QSignalSpy picked(s.get(), &Sidebar::picked);
    // The brand and the home row both report "home", so the two count as one destination for
    // whoever listens to the signal.
    const std::pair<QWidget*, QString> cases[] = {
        {s->brand, "home"},
        {s->row("home"), "home"},
        {s->row("library"), "library"},
        {s->row("store"), "store"},
        {s->row("support"), "support"},
        {s->account, "account"},
        {s->row("game:dropper"), "game:dropper"},
    };
    for (const auto& [w, want] : cases) {
        picked.clear();
        // The click goes to the centre of each widget, which needs the sizes the layout gave them;
        // that is why the sidebar is shown first.
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
        // Exactly one: a click that was handled by both the row and the sidebar would show up here
        // as two.
        ASSERT_EQ(picked.count(), 1) << want.toStdString();
        EXPECT_EQ(picked.at(0).at(0).toString(), want);
    }
}

TEST_F(SidebarTest, SelectTable) {
    // Built without the library row, so "library" in the table stands for a known name that has no
    // row, and it must act like an unknown key.
    auto s = shown(false);
    struct Case {
        const char* key;
        const char* checked;       // the checked row's key, "" for none
        const char* highlight_on;  // the row under the highlight, "" for hidden
    };
    // The cases run in sequence on one sidebar, so each also checks that the previous state is
    // undone: "library" right after "game:horror" must clear both the check and the highlight.
    // "store" is the case where the two differ, since its row takes the highlight but cannot be
    // checked.
    const Case cases[] = {
        {"game:horror", "game:horror", "game:horror"},
        {"library", "", ""},
        {"store", "", "store"},
        {"home", "home", "home"},
        {"nope", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        s->select(c.key);
        // Going through all rows also shows that no second one stays checked. No key is empty, so
        // an empty expectation means that every row must be unchecked.
        for (const auto& [k, r] : s->rows)
            EXPECT_EQ(r->isChecked(), k == c.checked) << c.key << " row " << k.toStdString();
        // Tests the first character, so the empty string selects the branch that expects a hidden
        // highlight.
        if (*c.highlight_on) {
            EXPECT_TRUE(s->hl->isVisible()) << c.key;
            // Motion is off: the pill stands on the row at once.
            EXPECT_EQ(s->hl->geometry(), s->row(c.highlight_on)->geometry()) << c.key;
        } else {
            EXPECT_FALSE(s->hl->isVisible()) << c.key;
        }
    }
}

TEST_F(SidebarTest, SelectBeforeShowingPlacesTheHighlightOnceShown) {
    Sidebar s(MODES, "survival", true);
    s.resize(Sidebar::WIDTH, 900);
    s.select("game:parkour");
    EXPECT_TRUE(s.row("game:parkour")->isChecked());
    // The row is checked at once, but the highlight waits, because before the first layout there
    // is no final row geometry to copy.
    EXPECT_TRUE(s.hl->isHidden());
    {
        // Motion on: the first placement still does not glide.
        testing::ScopedEnv motion("VELMORA_REDUCE_MOTION", "0");
        s.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(s.hl->isVisible());
        EXPECT_EQ(s.hl->geometry(), s.row("game:parkour")->geometry());
        EXPECT_EQ(s.hl->animation().state(), QAbstractAnimation::Stopped);
        // A later selection glides.
        s.select("home");
        EXPECT_EQ(s.hl->animation().state(), QAbstractAnimation::Running);
        // Pausing stops the animation's own clock, so no elapsed time can move the value between
        // the jump to the end and the geometry check.
        s.hl->animation().pause();
        s.hl->animation().setCurrentTime(s.hl->animation().duration());
        EXPECT_EQ(s.hl->geometry(), s.row("home")->geometry());
    }
    // The highlight takes no mouse input and lies beneath the rows.
    EXPECT_TRUE(s.hl->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Qt stacks siblings in the order of children(), the first at the bottom. An index after the
    // rows would paint the highlight over their text.
    EXPECT_EQ(s.children().indexOf(s.hl) < s.children().indexOf(s.row("home")), true);
}

TEST_F(SidebarTest, CompactForm) {
    auto s = shown(true, "1.3.15");
    s->select("game:blocks");
    s->set_compact(false);  // the first false does nothing
    EXPECT_EQ(s->width(), Sidebar::WIDTH);
    EXPECT_EQ(s->row("home")->width(), 224);
    s->set_compact(true);
    // The repeated call must leave the compact form as it is, without shrinking further or
    // toggling back.
    s->set_compact(true);
    EXPECT_EQ(s->width(), 72);
    EXPECT_TRUE(s->games_label->isHidden());
    QCoreApplication::processEvents();  // the layout settles and the deferred re-select runs
    EXPECT_EQ(s->row("home")->width(), 44);
    EXPECT_EQ(s->hl->width(), 44);
    EXPECT_EQ(s->hl->geometry(), s->row("game:blocks")->geometry());
    // The account row: its tile alone, centred, nothing to either side.
    s->account->set_name("anna");
    const QImage img = rendered(*s->account);
    // The row is 44 px wide here. The tile is looked for in x 14 to 29, centred on 22, and the two
    // bands that must stay empty, x 0 to 5 and 38 to 43, mirror each other around the same middle.
    EXPECT_GT(ink(img, QRect(14, 8, 16, 24)), 40);
    EXPECT_EQ(ink(img, QRect(0, 0, 6, 40)), 0);
    EXPECT_EQ(ink(img, QRect(38, 0, 6, 40)), 0);
    s->set_compact(false);
    // The highlight follows the widened row only after the layout has run again, as on the way
    // into the compact form.
    QCoreApplication::processEvents();
    EXPECT_EQ(s->width(), Sidebar::WIDTH);
    EXPECT_FALSE(s->games_label->isHidden());
    EXPECT_EQ(s->hl->geometry(), s->row("game:blocks")->geometry());
}

TEST_F(SidebarTest, FilterNarrowsOnlyGameRows) {
    auto s = shown();
    // The query is trimmed, compared without regard to case, and matched against the title instead
    // of the key. So "  DROP " finds "Dropper", "velmora" finds the two titles that contain it,
    // and "parkour" finds nothing although a row has that key. A query of blanks trims to nothing
    // and shows every game.
    const struct {
        const char* q;
        QStringList games;
    } cases[] = {
        {"blo", {"blocks"}},
        {"  DROP ", {"dropper"}},
        {"parkour", {}},
        {"zzz", {}},
        {"velmora", {"survival", "playrooms"}},
        {"   ", {"survival", "parkour", "horror", "blocks", "replace", "dropper", "playrooms"}},
    };
    for (const auto& c : cases) {
        s->filter(c.q);
        EXPECT_EQ(visible_games(*s), c.games) << c.q;
        for (const char* k : {"home", "library", "store", "support"})
            EXPECT_FALSE(s->row(k)->isHidden()) << c.q;
        EXPECT_FALSE(s->games_label->isHidden());
        EXPECT_FALSE(s->account->isHidden());
    }
    // Filtering out the selected row keeps it checked and the highlight where it stood.
    s->filter("");
    s->select("game:horror");
    // Taken before the filter runs: once the selected row is hidden its geometry is no longer a
    // reference, so the highlight is compared with this copy.
    const QRect at = s->hl->geometry();
    s->filter("blo");
    EXPECT_TRUE(s->row("game:horror")->isChecked());
    EXPECT_TRUE(s->hl->isVisible());
    EXPECT_EQ(s->hl->geometry(), at);
    s->filter("");
    // The rows that come back get their places from the next layout pass, so the comparison with
    // the row has to wait for it.
    QCoreApplication::processEvents();
    EXPECT_EQ(s->hl->geometry(), s->row("game:horror")->geometry());
}

TEST_F(SidebarTest, AccountRow) {
    AccountRow row("1.3.15");
    EXPECT_EQ(row.toolTip(), "Account & updates");
    EXPECT_EQ(row.height(), 40);
    EXPECT_FALSE(row.isCheckable());
    row.resize(224, 40);
    const QImage empty = rendered(row);
    row.set_name("anna");
    // The second call passes the same name and must ask for no repaint, which keeps the count at
    // 1.
    row.set_name("anna");
    EXPECT_EQ(row.repaints_asked(), 1);
    EXPECT_NE(rendered(row), empty);  // "Not set yet" gave way to the name
    // One word gives its first two letters in upper case; an empty name falls back to a fixed
    // letter, so the tile is not left blank.
    EXPECT_EQ(widgets::Avatar::initials("anna"), "AN");
    EXPECT_EQ(widgets::Avatar::initials(""), "V");
}

// ---- search box ----

TEST_F(SidebarTest, SearchBoxEscCtrlKAndHint) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // A second widget that accepts focus, so that Ctrl+K can be pressed while the focus is outside
    // the search box.
    auto* other = new QLineEdit;
    auto* box = new SearchBox(&host);
    layout->addWidget(other);
    layout->addWidget(box);
    host.resize(1400, 120);
    host.show();
    // hasFocus() depends on the window being active, so the focus checks below need this before
    // any key is sent.
    host.activateWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(box->placeholderText(), "Search games");
    EXPECT_EQ(box->height(), 38);
    // The width is held between 260 and 380: the 1400 px host would allow more than the upper
    // bound and the 200 px request less than the lower one.
    EXPECT_LE(box->width(), 380);
    host.resize(200, 120);
    QCoreApplication::processEvents();
    EXPECT_GE(box->width(), 260);
    EXPECT_TRUE(box->hint_shown());

    // Ctrl+K from elsewhere: the box takes the focus with its text selected.
    box->setText("blo");
    other->setFocus();
    QTest::keyClick(other, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(box->selectedText(), "blo");
    EXPECT_FALSE(box->hint_shown());

    // Escape has to work with Shift or Ctrl held too. Each round expects a single textChanged with
    // empty text, then a lost focus, which brings the hint back.
    for (Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
          Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        box->setText("blo");
        box->setFocus();
        // Created after setText("blo"), so it counts only the change that Escape makes.
        QSignalSpy changed(box, &QLineEdit::textChanged);
        QTest::keyClick(box, Qt::Key_Escape, mods);
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toString(), "");
        EXPECT_FALSE(box->hasFocus());
        EXPECT_TRUE(box->hint_shown());
    }
    box->setFocus();
    EXPECT_FALSE(box->hint_shown());  // focused and empty: no hint
}

// The placeholder reads at 4.5:1 on the box in both themes: the style sheet's colour would give it
// the text colour at half strength (3.5:1 on the light card) at every polish.
TEST_F(SidebarTest, SearchPlaceholderReadsInBothThemes) {
    install_theme_once();
    // Relative luminance: each channel is made linear first and then weighted. The weights add up
    // to 1, so white gives 1 and black 0, and the contrast formula below ranges from 1 to 1.05 /
    // 0.05 = 21.
    const auto lum = [](const QColor& c) {
        const auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    // Light comes twice so that the switch back from dark is covered too, where a colour left over
    // from the other theme would show.
    for (const char* name : {"light", "dark", "light"}) {
        SCOPED_TRACE(name);
        theme::manager()->set(name);
        QWidget host;
        host.setStyleSheet(QString("QWidget#Host { background: %1; }").arg(QString::fromUtf8(theme::manager()->t().at("page").data())));
        host.setObjectName("Host");
        host.setAttribute(Qt::WA_StyledBackground);
        auto* box = new SearchBox(&host);
        box->move(20, 20);
        host.resize(600, 80);
        host.show();
        QCoreApplication::processEvents();
        // The box's face over the page behind it.
        const QImage img = host.grab().toImage();
        // Sampled 4 px below the top edge at half the width, above the line of text, so that the
        // pixel is the box's face and not part of a letter.
        const QColor face = img.pixelColor(box->x() + box->width() / 2, box->y() + 4);
        QColor ph = box->palette().color(QPalette::PlaceholderText);
        // The drawn colour: the placeholder over the box's face.
        const double a = ph.alphaF();
        // Plain alpha blending per channel: at a = 0.5 a channel of 0 over 1 comes out as 0.5.
        // Without it a translucent placeholder would be measured as stronger than it looks.
        ph = QColor::fromRgbF(a * ph.redF() + (1 - a) * face.redF(), a * ph.greenF() + (1 - a) * face.greenF(),
                              a * ph.blueF() + (1 - a) * face.blueF());
        // The lighter colour goes on top of the fraction, so the ratio is at least 1 whether the
        // text is darker or lighter than the face.
        const double hi = std::max(lum(ph), lum(face)), lo = std::min(lum(ph), lum(face));
        EXPECT_GE((hi + 0.05) / (lo + 0.05), 4.5) << ph.name().toStdString() << " on " << face.name().toStdString();
    }
}

// ---- game card ----

TEST_F(SidebarTest, GameCardClicksKeysAndHover) {
    GameCard card("dropper", "Dropper", "Fall far, land soft.", "Ready");
    EXPECT_EQ(card.accessibleName(), "Dropper, Ready");
    card.resize(300, 236);
    card.show();
    QSignalSpy clicked(&card, &GameCard::clicked);
    const struct {
        Qt::MouseButton button;
        QPoint at;
        int clicks;
    } releases[] = {
        {Qt::LeftButton, {150, 100}, 1},  {Qt::LeftButton, {2, 3}, 1},     // in the margin outside the card
        {Qt::LeftButton, {150, 300}, 0},  {Qt::LeftButton, {-5, 100}, 0},  // outside the widget
        {Qt::RightButton, {150, 100}, 0}, {Qt::MiddleButton, {150, 100}, 0},
    };
    for (const auto& r : releases) {
        clicked.clear();
        // Sends a release without a press: the card decides by the button and the position at
        // release, and any point inside the widget counts, even its margin.
        QTest::mouseRelease(&card, r.button, Qt::NoModifier, r.at);
        EXPECT_EQ(clicked.count(), r.clicks) << r.at.x() << "," << r.at.y() << " button " << r.button;
    }
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        clicked.clear();
        QTest::keyClick(&card, Qt::Key(key));
        ASSERT_EQ(clicked.count(), 1) << key;
        EXPECT_EQ(clicked.at(0).at(0).toString(), "dropper");
    }
    clicked.clear();
    QTest::keyClick(&card, Qt::Key_A);
    EXPECT_EQ(clicked.count(), 0);

    QSignalSpy hovered(&card, &GameCard::hovered);
    // Starts at -1, a value h() is not expected to have, so a signal that never came is told apart
    // from one sent at h = 0.
    double h_at_signal = -1;
    // Reads h() while the signal is being delivered. The card must have set its hover state before
    // it emits, so that a listener sees the card as already hovered.
    QObject::connect(&card, &GameCard::hovered, [&](const QString& m) {
        if (!m.isEmpty()) h_at_signal = card.h();
    });
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&card, &enter);
    EXPECT_EQ(h_at_signal, 1.0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&card, &leave);
    // One signal on entering with the card's mode and one on leaving with an empty string, which
    // tells the listener that nothing is hovered.
    ASSERT_EQ(hovered.count(), 2);
    EXPECT_EQ(hovered.at(0).at(0).toString(), "dropper");
    EXPECT_EQ(hovered.at(1).at(0).toString(), "");
    EXPECT_EQ(card.h(), 0.0);
}

TEST_F(SidebarTest, GameCardPainting) {
    // The badge pill: the upper-cased badge's advance plus 30 for "Running", plus 20 otherwise.
    const QFontMetricsF fm(_font(11, QFont::ExtraBold, 1.0));
    EXPECT_NEAR(badge_width("Running"), fm.horizontalAdvance("RUNNING") + 30, 1e-9);
    EXPECT_NEAR(badge_width("Ready"), fm.horizontalAdvance("READY") + 20, 1e-9);
    EXPECT_NEAR(badge_width(""), 20.0, 1e-9);

    // Paints onto a transparent image, so a pixel's alpha alone tells whether anything was drawn
    // there.
    auto paint = [](double h, bool focused) {
        QImage img(300, 236, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        paint_game_card(p, QSizeF(300, 236), {"dropper", "Dropper", "desc", "Running", h, focused});
        p.end();
        return img;
    };
    // No glow at exactly 0.01: the margin below the card stays clear; at 1.0 it glows.
    EXPECT_EQ(qAlpha(paint(0.01, false).pixel(150, 233)), 0);
    // Row 233 is the third from the bottom of the 236 px image. The threshold is exclusive: h =
    // 0.01 still counts as no hover.
    EXPECT_GT(qAlpha(paint(1.0, false).pixel(150, 233)), 0);
    // The focus ring lies 2 px outside the card.
    EXPECT_EQ(qAlpha(paint(0.0, false).pixel(150, 6)), 0);
    // Same pixel and same h as the line before, with only the focus flag changed, so the paint
    // found here can come from nothing but the ring.
    EXPECT_GT(qAlpha(paint(0.0, true).pixel(150, 6)), 0);

    // A click gives no focus, so no ring; keyboard focus does.
    GameCard card("dropper", "Dropper", "desc", "Ready");
    card.resize(300, 236);
    card.show();
    QTest::mouseClick(&card, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    EXPECT_FALSE(card.hasFocus());
    // Qt::TabFocus leaves out click focus, which is what keeps the ring away after a mouse click.
    EXPECT_EQ(card.focusPolicy(), Qt::TabFocus);
}

}  // namespace
}  // namespace ostrel::qtui::launcher
