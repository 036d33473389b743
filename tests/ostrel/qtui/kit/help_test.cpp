/*
 * Checks the help texts of the settings pages: how plain text becomes tooltip HTML, how a dot
 * shows it, and how fold_help moves long explanations out of a card into such a dot. fold_help
 * hides the paragraphs that qualify, joins their texts through tip_html and sets one InfoDot
 * beside the card's first title. layout_of tells it which layout holds a widget and where. The
 * tests build small cards, fold them and then read the layouts item by item, so the order and
 * number of items matter.
 */
#include "ostrel/qtui/kit/controls/help.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolTip>
#include <memory>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::qtui::controls {
namespace {

using widgets::Card;

const QString P = QStringLiteral("<p style='margin:0 0 6px 0'>");
const QString HEAD = QStringLiteral("<table width='380' cellpadding='2'><tr><td>");
const QString TAIL = QStringLiteral("</td></tr></table>");

class Help : public testing::KitTest {};

TEST_F(Help, TipHtmlTable) {
    struct Case {
        QString in;
        QString body;
    };
    // The text is split at double newlines, parts of nothing but white space are dropped, and the
    // others are kept untrimmed. So "a\n\n\n\nb" splits into a, an empty part and b and gives two
    // paragraphs, while in "a\n\n\nb" the odd newline stays at the head of the second. Single
    // quotes are escaped too, which QString::toHtmlEscaped does not do.
    const Case cases[] = {
        {"", ""},
        {"a\n\n\n\nb", P + "a</p>" + P + "b</p>"},
        {"x < y & z", P + "x &lt; y &amp; z</p>"},
        {"say \"hi\" it's <b>", P + "say &quot;hi&quot; it&#x27;s &lt;b&gt;</p>"},
        {"a\n\n\nb", P + "a</p>" + P + "\nb</p>"},
        {"  \n\n \t \n\nkept  ", P + "kept  </p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(tip_html(c.in), HEAD + c.body + TAIL);
    }
}

TEST_F(Help, InfoDotShowsItsTipAtOnceOnEnter) {
    QWidget host;
    host.resize(200, 100);
    auto* dot = new InfoDot("Explains <the> setting", &host);
    dot->move(20, 20);
    host.show();
    EXPECT_EQ(dot->text(), "?");
    EXPECT_EQ(dot->objectName(), "InfoDot");
    EXPECT_EQ(dot->size(), QSize(18, 18));
    EXPECT_EQ(dot->minimumSize(), QSize(18, 18));
    EXPECT_EQ(dot->maximumSize(), QSize(18, 18));
    EXPECT_EQ(dot->alignment(), Qt::AlignCenter);
    EXPECT_EQ(dot->cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_EQ(dot->toolTip(), "Explains <the> setting");
    EXPECT_EQ(dot->accessibleDescription(), "Explains <the> setting");
    EXPECT_FALSE(QToolTip::isVisible());
    // The event is made by hand so that the test needs no real pointer. The tip must be there as
    // soon as sendEvent returns, without Qt's usual wake-up delay.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), dot->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(dot, &enter);
    EXPECT_TRUE(QToolTip::isVisible());
    // The dot shows its text as given, angle brackets included; escaping is the work of tip_html,
    // which its callers apply first.
    EXPECT_EQ(QToolTip::text(), "Explains <the> setting");
}

TEST_F(Help, SettingRow) {
    for (bool with_help : {false, true}) {
        SCOPED_TRACE(with_help);
        auto* edit = new QLineEdit;
        // The row becomes the parent of the edit field, so the unique_ptr frees both at the end of
        // the pass.
        std::unique_ptr<QWidget> row(
            setting_row("Voting duration", with_help ? "How long.\n\nIn seconds." : "", edit));
        auto* lay = qobject_cast<QHBoxLayout*>(row->layout());
        ASSERT_NE(lay, nullptr);
        EXPECT_EQ(lay->contentsMargins(), QMargins(0, 6, 0, 6));
        EXPECT_EQ(lay->spacing(), 12);
        ASSERT_EQ(lay->count(), 2);
        QWidget* column = lay->itemAt(0)->widget();
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->minimumWidth(), 250);
        EXPECT_EQ(column->maximumWidth(), 250);
        EXPECT_EQ(lay->stretch(0), 0);
        // The alignment is a property of the layout item, not of the column widget, so it is read
        // through itemAt.
        EXPECT_EQ(lay->itemAt(0)->alignment(), Qt::AlignVCenter);
        EXPECT_EQ(lay->itemAt(1)->widget(), edit);
        EXPECT_EQ(lay->stretch(1), 1);

        auto* col = qobject_cast<QHBoxLayout*>(column->layout());
        ASSERT_NE(col, nullptr);
        EXPECT_EQ(col->contentsMargins(), QMargins(0, 0, 0, 0));
        EXPECT_EQ(col->spacing(), 8);
        // The items are the name, the dot if there is a help text, and a closing stretch that
        // keeps the first ones at the left.
        ASSERT_EQ(col->count(), with_help ? 3 : 2);
        auto* name = qobject_cast<QLabel*>(col->itemAt(0)->widget());
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "Voting duration");
        EXPECT_EQ(name->property("role").toString(), "setting");
        if (with_help) {
            auto* dot = qobject_cast<InfoDot*>(col->itemAt(1)->widget());
            ASSERT_NE(dot, nullptr);
            EXPECT_EQ(dot->toolTip(), tip_html("How long.\n\nIn seconds."));
            EXPECT_EQ(dot->accessibleDescription(), dot->toolTip());
        }
        EXPECT_NE(col->itemAt(col->count() - 1)->spacerItem(), nullptr);
        EXPECT_EQ(col->stretch(col->count() - 1), 1);
    }
    // The field may also be a layout instead of a widget, and the last argument replaces the
    // default name column width of 250.
    auto* inner = new QHBoxLayout;
    std::unique_ptr<QWidget> row(setting_row("Blocks", "", inner, 180));
    auto* lay = qobject_cast<QHBoxLayout*>(row->layout());
    EXPECT_EQ(lay->itemAt(1)->layout(), inner);
    EXPECT_EQ(lay->stretch(1), 1);
    EXPECT_EQ(lay->itemAt(0)->widget()->maximumWidth(), 180);
}

// A card built the way the pages build theirs: the title in the card's vertical layout or in a
// header row followed by a pill, then labels.
struct Fixture {
    // Owns the card and, through Qt's parents, the labels and layouts added to it; the pointers
    // below just refer to them.
    std::unique_ptr<Card> card = std::make_unique<Card>();
    QLabel* title = nullptr;
    QHBoxLayout* header = nullptr;
    QLabel* pill = nullptr;

    // With in_header the title stands at index 0 of the header row, with stretch 1, and the pill
    // at index 1. Otherwise an intro label comes first and the title has index 1 in the card's own
    // layout, so a test can tell "at the title's place" from "at the top".
    explicit Fixture(bool in_header) {
        title = widgets::label("Voting", "cardTitle");
        if (in_header) {
            header = new QHBoxLayout;
            header->addWidget(title, 1);
            pill = widgets::label("LIVE", "", false);
            header->addWidget(pill);
            card->lay->addLayout(header);
        } else {
            card->lay->addWidget(widgets::label("Intro", "h2"));
            card->lay->addWidget(title);
        }
    }
    // The defaults make a label that folds if its text is long enough; a test changes one thing at
    // a time from there.
    QLabel* add(const QString& text, const QString& role = "muted", bool wrap = true) {
        auto* l = widgets::label(text, role, wrap);
        card->lay->addWidget(l);
        return l;
    }
    // Every InfoDot of the card.
    QList<InfoDot*> dots() const { return card->findChildren<InfoDot*>(); }
};

// Gives a text of exactly n characters, for cases on either side of the limit of 70.
QString chars(int n) { return QString(n, u'x'); }

// A label folds when it wraps, has one of the explanatory roles and holds at least 70 characters.
// A tone, KEEP_VISIBLE set to true, being hidden already, or sitting in a nested card named Card
// keeps it out. Most cases break one of these conditions and leave the others met, so a failure
// points to its rule.
TEST_F(Help, FoldHelpDecidesWhichLabelsFold) {
    struct Case {
        const char* what;
        std::function<QLabel*(Fixture&)> make;
        bool folds;
    };
    // This character takes two UTF-16 units. Length counts whole characters: 69 + 1 is 70 and
    // folds although size() is 71, and 68 + 1 is 69 and stays although size() is 70.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const Case cases[] = {
        {"69 characters", [](Fixture& f) { return f.add(chars(69)); }, false},
        {"70 characters", [](Fixture& f) { return f.add(chars(70)); }, true},
        {"70 characters, one outside the basic plane", [&](Fixture& f) { return f.add(chars(69) + emoji); },
         true},
        {"69 characters in 70 UTF-16 units", [&](Fixture& f) { return f.add(chars(68) + emoji); }, false},
        {"role small", [](Fixture& f) { return f.add(chars(80), "small"); }, true},
        {"role muted14", [](Fixture& f) { return f.add(chars(80), "muted14"); }, true},
        {"role setting", [](Fixture& f) { return f.add(chars(80), "setting"); }, false},
        {"with a tone",
         [](Fixture& f) {
             auto* l = f.add(chars(80));
             l->setProperty("tone", "warn");
             return l;
         },
         false},
        {"hidden",
         [](Fixture& f) {
             auto* l = f.add(chars(80));
             l->hide();
             return l;
         },
         false},
        {"not wrapped", [](Fixture& f) { return f.add(chars(80), "muted", false); }, false},
        {"keep_visible",
         [](Fixture& f) {
             auto* l = f.add(chars(80));
             l->setProperty(KEEP_VISIBLE, true);
             return l;
         },
         false},
        {"keep_visible false",
         [](Fixture& f) {
             auto* l = f.add(chars(80));
             // The value of the property counts, not its mere presence.
             l->setProperty(KEEP_VISIBLE, false);
             return l;
         },
         true},
        {"inside a nested card named Card",
         [](Fixture& f) {
             // A nested card of this name is a card in its own right, with its own title, so
             // folding the outer card must leave its paragraph alone.
             auto* inner = new Card;
             inner->lay->addWidget(widgets::label("Inner", "cardTitle"));
             auto* l = widgets::label(chars(80), "muted", true);
             inner->lay->addWidget(l);
             f.card->lay->addWidget(inner);
             return l;
         },
         false},
        {"inside a nested card of another name",
         [](Fixture& f) {
             // Under another name the nested card is just a part of the outer one, and its
             // paragraph goes into the outer card's dot.
             auto* inner = new Card(24, 14, "Subtle");
             auto* l = widgets::label(chars(80), "muted", true);
             inner->lay->addWidget(l);
             f.card->lay->addWidget(inner);
             return l;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(false);
        QLabel* l = c.make(f);
        // Read before folding: in the "hidden" case the label is hidden either way, and the test
        // must not take that for a fold.
        const bool was_hidden = l->isHidden();
        fold_help(f.card.get());
        EXPECT_EQ(f.dots().size(), c.folds ? 1 : 0);
        // isHidden() is used because the card is never shown: isVisible() would be false for its
        // children in any case, while isHidden() is true just for those hidden explicitly.
        EXPECT_EQ(l->isHidden(), c.folds || was_hidden);
        if (c.folds) {
            EXPECT_EQ(f.dots()[0]->toolTip(), tip_html(l->text()));
        }
    }
}

TEST_F(Help, FoldHelpBesideATitleInTheCardLayout) {
    Fixture f(false);
    auto* first = f.add("First paragraph, long enough to fold: " + chars(40) + " <b>&");
    auto* second = f.add("Second paragraph, long enough too: " + chars(40));
    auto* other_title = widgets::label("Second title", "cardTitle");
    f.card->lay->addWidget(other_title);
    // The layout holds five items here: intro, title, two paragraphs and the second title. Hidden
    // labels stay in it and the new row takes the title's place, so the count must not change.
    const int count = f.card->lay->count();
    fold_help(f.card.get());
    // Showing the card afterwards makes sure that the folded labels stay hidden, as children
    // hidden explicitly do.
    f.card->show();
    ASSERT_EQ(f.dots().size(), 1);
    InfoDot* dot = f.dots()[0];
    // Joining with a blank line makes tip_html put the two texts into separate paragraphs; the
    // label texts are plain and get escaped there.
    EXPECT_EQ(dot->toolTip(), tip_html(first->text() + "\n\n" + second->text()));
    EXPECT_TRUE(dot->toolTip().contains("&lt;b&gt;&amp;"));
    EXPECT_TRUE(first->isHidden());
    EXPECT_TRUE(second->isHidden());
    EXPECT_EQ(first->text().left(5), "First");  // texts kept

    // The title moved into a new row at its former index 1, with the dot and a stretch.
    EXPECT_EQ(f.card->lay->count(), count);
    QWidget* row = f.card->lay->itemAt(1)->widget();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(f.title->parentWidget(), row);
    EXPECT_FALSE(f.title->isHidden());
    auto* row_lay = qobject_cast<QHBoxLayout*>(row->layout());
    ASSERT_NE(row_lay, nullptr);
    EXPECT_EQ(row_lay->spacing(), 10);
    EXPECT_EQ(row_lay->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_EQ(row_lay->count(), 3);
    EXPECT_EQ(row_lay->itemAt(0)->widget(), f.title);
    EXPECT_EQ(row_lay->itemAt(1)->widget(), dot);
    EXPECT_EQ(row_lay->itemAt(1)->alignment(), Qt::AlignVCenter);
    EXPECT_NE(row_lay->itemAt(2)->spacerItem(), nullptr);
    EXPECT_EQ(row_lay->stretch(2), 1);
    EXPECT_EQ(other_title->parentWidget(), f.card.get());  // only the first title has the dot

    // A second call changes nothing.
    fold_help(f.card.get());
    EXPECT_EQ(f.dots().size(), 1);
    EXPECT_EQ(f.card->lay->count(), count);
    // Qt warns with the word "already" when a layout or widget gets a second layout or parent; a
    // careless move of the title would show up here.
    for (const auto& m : qt_messages()) EXPECT_EQ(m.find("already"), std::string::npos) << m;
}

TEST_F(Help, FoldHelpInAHeaderRowBeforeAPill) {
    Fixture f(true);
    f.add(chars(90));
    fold_help(f.card.get());
    // The header had two items, the title and the pill; the dot and a stretch come in between
    // them.
    ASSERT_EQ(f.header->count(), 4);
    EXPECT_EQ(f.header->itemAt(0)->widget(), f.title);
    // The title gives up its stretch of 1 to the new spacer. If it kept it, the title would fill
    // the row and push the dot away from its text.
    EXPECT_EQ(f.header->stretch(0), 0);
    // value(0) gives a null pointer for an empty list, where an index would be out of range.
    EXPECT_EQ(f.header->itemAt(1)->widget(), f.dots().value(0));
    EXPECT_EQ(f.header->itemAt(1)->alignment(), Qt::AlignVCenter);
    EXPECT_NE(f.header->itemAt(2)->spacerItem(), nullptr);
    EXPECT_EQ(f.header->stretch(2), 1);
    EXPECT_EQ(f.header->itemAt(3)->widget(), f.pill);
}

TEST_F(Help, FoldHelpLeavesCardsWithoutTitleOrParagraphAlone) {
    {
        // Without a title there is no place for a dot, so the paragraph must stay visible or its
        // text would be lost.
        Card card;
        auto* l = widgets::label(chars(90), "muted", true);
        card.lay->addWidget(l);
        fold_help(&card);
        EXPECT_FALSE(l->isHidden());
        EXPECT_TRUE(card.findChildren<InfoDot*>().isEmpty());
    }
    {
        Fixture f(false);
        // 20 characters are below the limit. With nothing to fold the title must not be moved into
        // a row either.
        f.add(chars(20));
        const int count = f.card->lay->count();
        fold_help(f.card.get());
        EXPECT_TRUE(f.dots().isEmpty());
        EXPECT_EQ(f.card->lay->count(), count);
        EXPECT_EQ(f.title->parentWidget(), f.card.get());
    }
    {
        // The title inside a child widget's own layout cannot be placed: nothing changes.
        Card card;
        // The card has a title among its descendants, but it is managed by the holder's layout,
        // which the search from the card's layout does not enter.
        auto* holder = new QWidget;
        auto* title = widgets::label("Hidden away", "cardTitle");
        (new QVBoxLayout(holder))->addWidget(title);
        card.lay->addWidget(holder);
        auto* l = widgets::label(chars(90), "muted", true);
        card.lay->addWidget(l);
        // The place must be found before a label is hidden; otherwise the paragraph would vanish
        // with no dot to show it.
        fold_help(&card);
        EXPECT_FALSE(l->isHidden());
        EXPECT_TRUE(card.findChildren<InfoDot*>().isEmpty());
    }
}

// The result is the layout that holds the widget directly, with the index in that layout. Nested
// layouts are searched, the layouts of child widgets are not, and a null layout gives nullopt.
TEST_F(Help, LayoutOfSearchesNestedLayoutsOnly) {
    QWidget host;
    auto* outer = new QVBoxLayout(&host);
    auto* a = new QLabel("a");
    outer->addWidget(a);
    auto* inner = new QHBoxLayout;
    outer->addLayout(inner);
    auto* b = new QLabel("b");
    // The stretch takes index 0 of the inner layout, so b is found at 1: spacers count as items.
    inner->addStretch();
    inner->addWidget(b);
    auto* child = new QWidget;
    auto* c = new QLabel("c");
    (new QVBoxLayout(child))->addWidget(c);
    outer->addWidget(child);
    EXPECT_EQ(layout_of(outer, a), std::make_optional(std::make_pair<QLayout*, int>(outer, 0)));
    EXPECT_EQ(layout_of(outer, b), std::make_optional(std::make_pair<QLayout*, int>(inner, 1)));
    EXPECT_EQ(layout_of(outer, c), std::nullopt);
    EXPECT_EQ(layout_of(nullptr, a), std::nullopt);
}

}  // namespace
}  // namespace ostrel::qtui::controls
