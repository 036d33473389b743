// The Chunk Replacement page's construction, its controls' wiring and the prepared worlds card, over
// FakeWindowServices with configurations in the mode "replace".

#include "ostrel/qtui/replace/replace_page.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/kit/controls/help.hpp"
#include "ostrel/qtui/kit/controls/shortcut_edit.hpp"
#include "ostrel/qtui/kit/controls/slider_field.hpp"
#include "ostrel/qtui/kit/stage/chip_field.hpp"
#include "ostrel/qtui/kit/stage/save_bar.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"

namespace ostrel::qtui::replace {
namespace {

using testing::FakeWindowServices;

// Records what the controls store and the shortcut they set.
class RecordingPage : public ReplacePage {
public:
    using ReplacePage::ReplacePage;
    // Only logs the call and never calls the base, so s.cfg stays as the test set it. dump()
    // writes compact JSON, which is why the expected strings have no spaces inside the braces, as
    // in _set {"area_size":30}. Returning true tells the page that the store succeeded.
    bool _set(const Json& values) override {
        calls.push_back("_set " + values.dump());
        return true;
    }
    std::vector<std::string> calls;
};

// Fixture for pages built over s, whose cfg plays the stored configuration. What a page does can
// be seen in two logs: RecordingPage::calls holds what it stores, and actions holds what it asks
// of its host.
class ReplacePageTest : public testing::KitTest {
protected:
    // The base runs first. The empty "replace" object then makes each test begin with a section
    // that is present but sets nothing, so the controls fall back to their defaults.
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        set_replace(Json::object());
    }
    // Swaps in a whole new immutable configuration instead of editing the present one. Tests call
    // it before make(), since the controls take their values while the page is built.
    void set_replace(const Json& section) {
        s.cfg = std::make_shared<const Json>(Json{{"mode", "replace"}, {"replace", section}});
    }
    // Each callback writes its name, and its argument if it has one, to actions, so a test can
    // compare both the order and the values. The lambdas hold this, so a page must not outlive the
    // fixture; the tests keep their pages in locals.
    blocks::BlocksPageHost host() {
        blocks::BlocksPageHost h;
        h.toggle_pause = [this](const std::string& src) { actions.push_back("toggle_pause " + src); };
        h.settings_changed = [this] { actions.push_back("settings_changed"); };
        h.restart_round = [this] { actions.push_back("restart_round"); };
        h.countdown = [this] { actions.push_back("countdown"); };
        h.next_world = [this](const std::string& name) { actions.push_back("next_world " + name); };
        return h;
    }
    std::unique_ptr<RecordingPage> make() { return std::make_unique<RecordingPage>(s, host()); }
    // want() is a number and not a flag; above one half counts as the bar being asked for, which
    // here stands for unsaved edits.
    static bool dirty(ReplacePage& p) { return p.save_bar({})->want() > 0.5; }
    // Returns the label of the first checked button, or a null string if none is checked, so a
    // control with no choice fails the comparison instead of crashing.
    static QString seg_text(widgets::Segmented* seg) {
        const auto buttons = seg->findChildren<QPushButton*>();
        for (QPushButton* b : buttons)
            if (b->isChecked()) return b->text();
        return {};
    }
    // The title of every card in the page's column, in order, "(hidden)" after a hidden one.
    static std::vector<std::string> card_titles(ReplacePage& p) {
        std::vector<std::string> out;
        for (int i = 0; i < p.body->count(); ++i) {
            // Layout items without a widget give a null pointer, which qobject_cast passes on as
            // null, so spacers and nested layouts are skipped along with widgets that are not
            // cards.
            auto* card = qobject_cast<widgets::Card*>(p.body->itemAt(i)->widget());
            if (!card) continue;
            std::string title;
            for (QLabel* l : card->findChildren<QLabel*>())
                if (l->property("role").toString() == "cardTitle") {
                    // The first label with the role "cardTitle" wins. A card without one still
                    // adds an entry, with an empty title, so it would show up in the comparison.
                    title = l->text().toStdString();
                    break;
                }
            // isHidden() reads the widget's own state and so works on a page that was never shown,
            // where isVisible() would be false for every card.
            out.push_back(title + (card->isHidden() ? " (hidden)" : ""));
        }
        return out;
    }

    // Pages are built over this object, and each test's page is a local, so it goes before the
    // fixture's members do.
    FakeWindowServices s;
    std::vector<std::string> actions;
};

TEST_F(ReplacePageTest, AFreshConfigurationShowsTheDefaults) {
    auto p = make();
    EXPECT_EQ(p->h1()->text(), "Chunk Replacement");
    EXPECT_EQ(p->sub()->text(), ReplacePage::SUBTITLE);
    EXPECT_EQ(p->fields.at("round_s")->text(), "5");
    EXPECT_EQ(p->fields.at("round_s")->bubble->text(), "5 s");
    EXPECT_EQ(p->fields.at("budget_ms")->text(), "12");
    EXPECT_EQ(seg_text(p->match_seg), "Only the block name");
    EXPECT_TRUE(p->typo_box->isChecked());
    EXPECT_EQ(p->disabled_edit->names(), QStringList{"tnt"});
    EXPECT_TRUE(p->alias_edit->toPlainText().isEmpty());
    EXPECT_EQ(p->alias_edit->placeholderText(), "rocks = stone\nbouncy = slime_block");
    EXPECT_EQ(p->alias_edit->height(), 72);
    EXPECT_EQ(seg_text(p->area_seg), "16\u00d716 blocks");
    EXPECT_EQ(seg_text(p->align_seg), "Fixed chunk grid");
    const std::vector<std::pair<std::string, bool>> boxes{
        {"effects", true},         {"announce_rounds", false},    {"announce_gifts", true}, {"daytime", true},
        {"auto_pause_menu", true}, {"pause_on_focus_loss", true}, {"pause_on_death", true}};
    // Comparing the sizes first catches a switch added to the page but not to this table; the loop
    // alone checks just the keys listed here.
    ASSERT_EQ(p->boxes.size(), boxes.size());
    for (const auto& [key, on] : boxes) EXPECT_EQ(p->boxes.at(key)->isChecked(), on) << key;
    EXPECT_EQ(p->boxes.at("pause_on_focus_loss")->text(), "\u2026 and while Minecraft isn't in front");
    EXPECT_EQ(p->key_edit->keySequence().toString(QKeySequence::PortableText), "Ctrl+Shift+P");
    EXPECT_EQ(p->key_edit->width(), 170);
    // Hidden after construction; empty until the refresh fills them.
    for (QWidget* w :
         {static_cast<QWidget*>(p->restart_btn), static_cast<QWidget*>(p->window_btn),
          static_cast<QWidget*>(p->saved_pill), static_cast<QWidget*>(p->msg),
          static_cast<QWidget*>(p->save_btn), p->speed_row, static_cast<QWidget*>(p->worlds_card)})
        EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(p->restart_btn->toolTip(), "Starts this round again from the full time; its votes are cleared");
    // The button has a parent widget with a layout but is not an item of that layout, so indexOf()
    // gives -1 and the layout keeps no room for it.
    EXPECT_EQ(p->save_btn->parentWidget()->layout()->indexOf(p->save_btn), -1);
    for (QLabel* l : {p->round_lbl, p->last_lbl, p->menu_lbl}) EXPECT_TRUE(l->text().isEmpty());
    EXPECT_TRUE(p->state_pill->text().isEmpty());
    // Building stored nothing and left the save bar out.
    EXPECT_TRUE(p->calls.empty());
    EXPECT_FALSE(dirty(*p));

    // The Advanced fold: "Replacement speed" (12) only while open.
    EXPECT_EQ(p->adv_btn->text(), "\u25b8  Advanced");
    // Two clicks take the fold through open and back to closed. The row's hidden state and the
    // arrow in the button's text are checked after both, because they have to change together.
    p->adv_btn->click();
    EXPECT_FALSE(p->speed_row->isHidden());
    EXPECT_EQ(p->adv_btn->text(), "\u25be  Advanced");
    p->adv_btn->click();
    EXPECT_TRUE(p->speed_row->isHidden());
    EXPECT_EQ(p->adv_btn->text(), "\u25b8  Advanced");
}

// Covers how stored values, good and bad, turn into what the controls show. A value the page
// cannot use must end in a shown default or limit, without the page writing anything back.
TEST_F(ReplacePageTest, ControlsShowTheStoredSettings) {
    struct Case {
        const char* section;
        const char* match;
        const char* align;
        const char* area;
        const char* key;
        bool typos;
        const char* aliases;
        QStringList chips;
        const char* round;
    };
    // Unknown words and sizes fall back to the default: "sentence", "middle" and 17 show as the
    // block name, the fixed grid and 16×16. An empty shortcut gives Ctrl+Shift+P. For round_s,
    // "abc" gives 5, 12.9 is cut to 12 and 600 is limited to 60. An empty "disabled" list is a
    // real choice and shows no chips, while a missing one shows tnt.
    const std::vector<Case> cases{
        {R"({"match_mode": "contains", "align": "center", "area_size": 25})",
         "Block name inside a sentence",
         "Centred on you",
         "25\u00d725 blocks",
         "Ctrl+Shift+P",
         true,
         "",
         {"tnt"},
         "5"},
        {R"({"match_mode": "exact", "align": "grid", "pause_hotkey": ""})",
         "Only the block name",
         "Fixed chunk grid",
         "16\u00d716 blocks",
         "Ctrl+Shift+P",
         true,
         "",
         {"tnt"},
         "5"},
        {R"({"match_mode": "sentence", "align": "middle", "area_size": 17, "typo_tolerance": false})",
         "Only the block name",
         "Fixed chunk grid",
         "16\u00d716 blocks",
         "Ctrl+Shift+P",
         false,
         "",
         {"tnt"},
         "5"},
        {R"({"extra_aliases": {"rocks": "stone", "bouncy": "slime_block"}, "disabled": [], "pause_hotkey": "F8"})",
         "Only the block name",
         "Fixed chunk grid",
         "16\u00d716 blocks",
         "F8",
         true,
         "rocks = stone\nbouncy = slime_block",
         {},
         "5"},
        {R"({"round_s": "abc", "disabled": ["tnt", "magma_block"]})",
         "Only the block name",
         "Fixed chunk grid",
         "16\u00d716 blocks",
         "Ctrl+Shift+P",
         true,
         "",
         {"tnt", "magma_block"},
         "5"},
        {R"({"round_s": 12.9, "area_size": 30})",
         "Only the block name",
         "Fixed chunk grid",
         "30\u00d730 blocks",
         "Ctrl+Shift+P",
         true,
         "",
         {"tnt"},
         "12"},
        {R"({"round_s": 600})",
         "Only the block name",
         "Fixed chunk grid",
         "16\u00d716 blocks",
         "Ctrl+Shift+P",
         true,
         "",
         {"tnt"},
         "60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // The section has to be in place before make(), and each case gets a page of its own, so
        // no control keeps a value from the case before.
        set_replace(Json::parse(c.section));
        auto p = make();
        EXPECT_EQ(seg_text(p->match_seg).toStdString(), c.match);
        EXPECT_EQ(seg_text(p->align_seg).toStdString(), c.align);
        EXPECT_EQ(seg_text(p->area_seg).toStdString(), c.area);
        EXPECT_EQ(p->key_edit->keySequence().toString(QKeySequence::PortableText).toStdString(), c.key);
        EXPECT_EQ(p->typo_box->isChecked(), c.typos);
        EXPECT_EQ(p->alias_edit->toPlainText().toStdString(), c.aliases);
        EXPECT_EQ(p->disabled_edit->names(), c.chips);
        EXPECT_EQ(p->fields.at("round_s")->text().toStdString(), c.round);
        // Showing a corrected value must not store it or count as an edit: with 600 stored the
        // field reads 60, yet nothing is written and the form is still clean.
        EXPECT_TRUE(p->calls.empty());
        EXPECT_FALSE(dirty(*p));
    }
    // A missing switch key reads as off.
    s.cfg = std::make_shared<const Json>(Json{{"mode", "replace"}});
    auto p = make();
    EXPECT_TRUE(p->boxes.at("effects")->isChecked());  // the defaults fill the missing section
}

// Splits the controls into two groups. Segments and check boxes call _set the moment they change
// and leave the form clean; sliders, chips and the alias text store nothing by themselves and only
// make the form dirty.
TEST_F(ReplacePageTest, ChoicesStoreAtOnceAndTypedValuesWaitForTheSaveBar) {
    struct Case {
        const char* name;
        std::function<void(RecordingPage&)> act;
        const char* stored;  // the one _set, or "" for none
        bool dirty;
    };
    // select() takes the position of a segment, not its value: position 3 of the area choices
    // stands for 30 and position 1 of the alignment for "center". The check box rows expect the
    // opposite of the default, since one click flips it.
    const std::vector<Case> cases{
        {"area 30", [](RecordingPage& p) { p.area_seg->select(3); }, R"(_set {"area_size":30})", false},
        {"centred", [](RecordingPage& p) { p.align_seg->select(1); }, R"(_set {"align":"center"})", false},
        {"grid",
         [](RecordingPage& p) {
             // The grid is already chosen on a fresh page, so the case first moves away from it
             // and clears the log. Only the way back is then compared.
             p.align_seg->select(1);
             p.calls.clear();
             p.align_seg->select(0);
         },
         R"(_set {"align":"grid"})", false},
        {"sentence", [](RecordingPage& p) { p.match_seg->select(1); }, R"(_set {"match_mode":"contains"})",
         false},
        {"typos", [](RecordingPage& p) { p.typo_box->click(); }, R"(_set {"typo_tolerance":false})", false},
        {"effects", [](RecordingPage& p) { p.boxes.at("effects")->click(); }, R"(_set {"effects":false})",
         false},
        {"rounds", [](RecordingPage& p) { p.boxes.at("announce_rounds")->click(); },
         R"(_set {"announce_rounds":true})", false},
        {"gifts", [](RecordingPage& p) { p.boxes.at("announce_gifts")->click(); },
         R"(_set {"announce_gifts":false})", false},
        {"daytime", [](RecordingPage& p) { p.boxes.at("daytime")->click(); }, R"(_set {"daytime":false})",
         false},
        {"menu", [](RecordingPage& p) { p.boxes.at("auto_pause_menu")->click(); },
         R"(_set {"auto_pause_menu":false})", false},
        {"focus", [](RecordingPage& p) { p.boxes.at("pause_on_focus_loss")->click(); },
         R"(_set {"pause_on_focus_loss":false})", false},
        {"death", [](RecordingPage& p) { p.boxes.at("pause_on_death")->click(); },
         R"(_set {"pause_on_death":false})", false},
        {"slider", [](RecordingPage& p) { p.fields.at("round_s")->slider->setValue(9); }, "", true},
        {"speed", [](RecordingPage& p) { p.fields.at("budget_ms")->slider->setValue(20); }, "", true},
        {"chip removed", [](RecordingPage& p) { p.disabled_edit->_remove("tnt"); }, "", true},
        {"chip added",
         [](RecordingPage& p) {
             // The name goes into the edit and is added by a direct call, so the case does not
             // depend on key events or focus.
             p.disabled_edit->add_edit()->setText("sand");
             p.disabled_edit->_add_typed();
         },
         "", true},
        {"names", [](RecordingPage& p) { QTest::keyClick(p.alias_edit, Qt::Key_A); }, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = make();
        c.act(*p);
        // An empty stored text means that no call is expected. The whole vector is compared, so a
        // control that stored its value twice would fail as well.
        const std::vector<std::string> want =
            *c.stored ? std::vector<std::string>{c.stored} : std::vector<std::string>{};
        EXPECT_EQ(p->calls, want);
        EXPECT_EQ(dirty(*p), c.dirty);
    }
    // A stored choice leaves an unsaved form as it was.
    auto p = make();
    // Makes the form dirty first. The click then stores "effects" at once, and that store must not
    // clear the mark that belongs to the typed alias.
    QTest::keyClick(p->alias_edit, Qt::Key_A);
    p->boxes.at("effects")->click();
    EXPECT_TRUE(dirty(*p));
}

// Scrolled to its end with the save bar up, every control of the page lies above the bar.
TEST_F(ReplacePageTest, TheScrollBringsTheLastControlsOutFromUnderTheSaveBar) {
    auto p = make();
    p->resize(1028, 640);
    // The page has to be shown, because the loop below relies on isVisible() and on real positions
    // from the layout.
    p->show();
    // A typed letter is an unsaved edit, which brings up the save bar whose height the check
    // needs.
    QTest::keyClick(p->alias_edit, Qt::Key_A);
    ASSERT_TRUE(dirty(*p));
    // Pending layout work has to finish before the scroll bar's maximum is read; an older maximum
    // could stop the scroll short of the end. The second call lets the scrolled positions settle.
    QApplication::processEvents();
    p->verticalScrollBar()->setValue(p->verticalScrollBar()->maximum());
    QApplication::processEvents();
    const stage::SaveBar* bar = p->save_bar({});
    // Top edge of the bar in page coordinates. With a bar 50 high and a gap of 10, a page 640 high
    // would give 640 - 50 - 10 = 580.
    const int bar_top = p->height() - bar->height() - stage::SaveBar::GAP;
    int lowest = 0;
    std::string which;
    for (QWidget* c : p->widget()->findChildren<QWidget*>()) {
        // Widgets that take no focus, such as plain labels and containers, are left out. A
        // container may reach under the bar without hiding anything the user has to operate.
        if (!c->isVisible() || c->focusPolicy() == Qt::NoFocus) continue;
        // Maps the widget's bottom edge into the page itself, so the scroll offset is already
        // included and the value can be compared with bar_top.
        const int bottom = c->mapTo(p.get(), QPoint(0, c->height())).y();
        if (bottom > lowest) {
            lowest = bottom;
            which = c->metaObject()->className() + (" " + c->accessibleName().toStdString());
        }
    }
    EXPECT_LE(lowest, bar_top) << which;
}

// Checks that the buttons are wired to the host's callbacks. click() also works on a hidden
// button, so restart_btn and window_btn can be pressed although both are hidden after
// construction.
TEST_F(ReplacePageTest, ButtonsReachTheWindowsActions) {
    auto p = make();
    p->pause_btn->click();
    p->restart_btn->click();
    p->window_btn->click();
    // The pause callback also receives where the request came from, here "button"; the other two
    // take no argument.
    EXPECT_EQ(actions, (std::vector<std::string>{"toggle_pause button", "restart_round", "countdown"}));
    // "Default" registers Ctrl+Shift+P (no shortcut object here: stored at once).
    p->key_edit->setKeySequence(QKeySequence::fromString("F9", QKeySequence::PortableText));
    p->key_reset->click();
    EXPECT_EQ(p->calls, (std::vector<std::string>{R"(_set {"pause_hotkey":"Ctrl+Shift+P"})"}));
    EXPECT_EQ(p->key_edit->keySequence().toString(QKeySequence::PortableText), "Ctrl+Shift+P");
}

TEST_F(ReplacePageTest, CardsInOrderWithTheirHelpFolded) {
    auto p = make();
    // The comparison is exact, so a card that is added, moved or shown too early fails here.
    // Prepared worlds is part of the column from the start but hidden.
    EXPECT_EQ(card_titles(*p), (std::vector<std::string>{
                                   "Round", "Chat voting", "Replacement area", "Prepared worlds (hidden)",
                                   "Pause", "Countdown window", "Block Narrator", "Test without TikTok"}));
    // The plain cards fold their long grey paragraphs behind one dot; the Chat voting card keeps its
    // rows' own dots only.
    int chat_dots = 0;
    // Counts the dots that are not hidden themselves. A dot inside a closed fold is not hidden in
    // its own right, so a closed parent does not lower the count.
    for (auto* dot : p->chat_card->findChildren<controls::InfoDot*>()) chat_dots += dot->isHidden() ? 0 : 1;
    EXPECT_EQ(chat_dots, 6);  // every setting row but "Typos" (the speed row's inside its fold)
    EXPECT_TRUE(p->test_intro->isHidden());
    EXPECT_EQ(p->test_intro->text(), ReplacePage::TEST_INTRO);
    EXPECT_EQ(p->test_del_btn->text(), "Test Replace Now");
    EXPECT_EQ(p->test_del_btn->toolTip(),
              "Really replaces the area around and below you with that block (not undone)");
    EXPECT_EQ(p->test_block->placeholderText(), "e.g. Gold Block, Water, Turtle Egg");
}

// Follows one page through a series of summaries. The rows are rebuilt when the ready worlds or
// the switching state change, and kept when only the texts around them do.
TEST_F(ReplacePageTest, PreparedWorldsRowsFollowTheirKey) {
    auto p = make();
    // Returns the row widgets themselves, in layout order, so two results can be compared by
    // address to tell kept rows from rebuilt ones.
    auto rows = [&] {
        std::vector<QWidget*> out;
        for (int i = 0; i < p->world_lay->count(); ++i) out.push_back(p->world_lay->itemAt(i)->widget());
        return out;
    };
    // Flattens a row into its label texts followed by the button's kind and state, for example
    // "World 1", "a", "primary on". The row must hold a button, so the plain label shown for an
    // empty list cannot be passed in.
    auto row_texts = [&](QWidget* row) {
        std::vector<std::string> out;
        for (QLabel* l : row->findChildren<QLabel*>()) out.push_back(l->text().toStdString());
        QPushButton* b = row->findChild<QPushButton*>();
        out.push_back(b->property("kind").toString().toStdString() + (b->isEnabled() ? " on" : " off"));
        return out;
    };
    // Two ready worlds give two rows numbered from 1. The first button is the primary one and the
    // second is secondary.
    p->_show_worlds(Json::parse(R"({"ready": ["a", "b"], "switching": false, "active": "world"})"));
    auto first = rows();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(row_texts(first[0]), (std::vector<std::string>{"World 1", "a", "primary on"}));
    EXPECT_EQ(row_texts(first[1]), (std::vector<std::string>{"World 2", "b", "secondary on"}));
    EXPECT_EQ(p->worlds_pill->text(), "2 ready");
    EXPECT_EQ(p->worlds_pill->property("pill"), "ok");
    EXPECT_EQ(p->worlds_lbl->text(), "You're in: world");

    // Only the generating list and the status changed: the same rows.
    p->_show_worlds(Json::parse(R"({"ready": ["a", "b"], "switching": false, "active": "world",
        "generating": ["c", "d", "e"], "switch_status": "loading the new world"})"));
    // Equal vectors mean the very same widgets, not just equal texts. The label alone changes:
    // three names in "generating" become "generating 3 more", with the switch status added after
    // it.
    EXPECT_EQ(rows(), first);
    EXPECT_EQ(p->worlds_lbl->text(),
              "You're in: world \u00b7 generating 3 more \u00b7 loading the new world");

    // A click on the second row's button switches to b.
    first[1]->findChild<QPushButton*>()->click();
    // The button hands over the world's own name "b", not the "World 2" shown beside it.
    EXPECT_EQ(actions, (std::vector<std::string>{"next_world b"}));

    p->_show_worlds(Json::parse(R"({"ready": ["a", "b"], "switching": true, "active": "world"})"));
    auto switching = rows();
    ASSERT_EQ(switching.size(), 2u);
    // Only "switching" differs from the first summary, and that is enough to replace the rows; the
    // new ones have their buttons off so that no second switch can be asked for.
    EXPECT_NE(switching, first);
    for (QWidget* r : switching) EXPECT_FALSE(r->findChild<QPushButton*>()->isEnabled());
    EXPECT_EQ(p->worlds_pill->text(), "Switching\u2026");
    EXPECT_EQ(p->worlds_pill->property("pill"), "warn");

    p->_show_worlds(Json::parse(R"({"ready": [], "switching": false})"));
    auto none = rows();
    // With nothing ready, a single label takes the place of the rows. The pill turns to "warn" at
    // zero, and a summary without "active" shows a question mark for the world.
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(qobject_cast<QLabel*>(none[0])->text(),
              "No prepared world yet: one is being generated in the background.");
    EXPECT_EQ(p->worlds_pill->text(), "0 ready");
    EXPECT_EQ(p->worlds_pill->property("pill"), "warn");
    EXPECT_EQ(p->worlds_lbl->text(), "You're in: ?");
}

}  // namespace
}  // namespace ostrel::qtui::replace
