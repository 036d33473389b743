/*
 * Drives the block settings page over fake window services and checks what its controls show, how
 * its cards are laid out and which operation a control reaches. A page takes its values from s.cfg
 * while it is constructed, so a test that needs stored settings replaces the config first and
 * builds the page afterwards. Plain BlocksPage objects show the real filling of the controls.
 * RecordingPage replaces the operations with log entries, so a click or key press can be compared
 * with an exact list of strings. Callbacks that leave the page through its host are logged
 * separately in the fixture.
 */
#include "ostrel/qtui/blocks/blocks_page.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/kit/controls/shortcut_edit.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"

namespace ostrel::qtui::blocks {
namespace {

using testing::FakeWindowServices;

// Records every operation the controls reach, and the builders in the order the page runs them.
class RecordingPage : public BlocksPage {
public:
    // Uses the base constructor that takes title and subtitle and calls build() in its own body.
    // Virtual calls made while a base constructor runs do not reach a derived class, and calls
    // does not exist yet at that point. In this body both are ready, so the builders below are the
    // ones that run.
    RecordingPage(WindowServices& s, BlocksPageHost h) : BlocksPage(s, std::move(h), TITLE, SUBTITLE) {
        build();
    }
    // Reports success without storing anything, so s.cfg stays as it was and a second click on the
    // same switch has to work from the control's own state. dump() writes compact JSON, which
    // gives entries such as _set {"daytime":false}.
    bool _set(const Json& values) override {
        calls.push_back("_set " + values.dump());
        return true;
    }
    bool save() override {
        calls.push_back("save");
        return true;
    }
    void _try(const QString& text) override { calls.push_back("_try " + text.toStdString()); }
    // The five card builders log their name and add no widgets. The body of a recording page
    // therefore holds just the cards built outside them, and a test that needs the widgets of
    // these five has to use a plain BlocksPage.
    void _timer_card(const Json&) override { calls.push_back("_timer_card"); }
    void _narrator_card(const Json&) override { calls.push_back("_narrator_card"); }
    void _test_card(const Json&) override { calls.push_back("_test_card"); }
    void _warden_card() override { calls.push_back("_warden_card"); }
    void _lucky_card() override { calls.push_back("_lucky_card"); }
    std::vector<std::string> calls;
};

class BlocksPageTest : public testing::KitTest {
protected:
    // The base set-up runs first and the theme is installed before a test constructs its page. The
    // config starts as an empty object, not as null, so it is valid but has no "blocks" section.
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        s.cfg = std::make_shared<const Json>(Json::object());
    }
    // Replaces the whole config, since the shared object is const and cannot be edited in place.
    // {"area_size": 25} becomes {"blocks": {"area_size": 25}}. Call it before constructing the
    // page that should show the values.
    void set_blocks(const Json& section) { s.cfg = std::make_shared<const Json>(Json{{"blocks", section}}); }
    // The callbacks capture the fixture and append to actions, so the order of host calls can be
    // checked too. The pages are locals of the test bodies and are gone before the fixture is.
    BlocksPageHost host() {
        BlocksPageHost h;
        h.toggle_pause = [this](const std::string& src) { actions.push_back("toggle_pause " + src); };
        h.settings_changed = [this] { actions.push_back("settings_changed"); };
        return h;
    }
    // Building already logs the five card builders. They are cleared here so that a test sees just
    // what its own clicks and keys cause; the layout test constructs its page directly because it
    // wants those entries.
    std::unique_ptr<RecordingPage> recording() {
        auto p = std::make_unique<RecordingPage>(s, host());
        p->calls.clear();
        return p;
    }
    static std::string text(const QLabel* l) { return l->text().toStdString(); }
    // PortableText gives the same spelling on every platform, such as "Ctrl+Shift+P", where the
    // native format would use other symbols on macOS.
    static std::string key_text(const BlocksPage& p) {
        return p.key_edit->keySequence().toString(QKeySequence::PortableText).toStdString();
    }

    // Pages are constructed with this object by reference, so it has to outlive them.
    FakeWindowServices s;
    std::vector<std::string> actions;
};

TEST_F(BlocksPageTest, WithoutABlocksSectionEveryControlShowsItsDefault) {
    BlocksPage p(s, host());
    EXPECT_EQ(p.fields.at("round_s")->text(), "60");
    EXPECT_EQ(p.fields.at("budget_ms")->text(), "8");
    EXPECT_EQ(p.match_seg->index(), 0);
    EXPECT_TRUE(p.any_box->isChecked());
    EXPECT_EQ(p.alias_edit->toPlainText(), "");
    EXPECT_EQ(p.alias_edit->placeholderText(), "diamonds = diamond_ore\nrocks = stone");
    EXPECT_EQ(p.disabled_edit->text(), "");
    EXPECT_EQ(p.disabled_edit->placeholderText(), "e.g. water, lava, chest");
    EXPECT_EQ(p.area_seg->index(), 0);
    EXPECT_EQ(p.area_seg->buttons()[0]->text().toStdString(), "16\u00d716 blocks");
    const std::vector<std::pair<std::string, bool>> want{{"effects", true},
                                                         {"physics", false},
                                                         {"announce_rounds", true},
                                                         {"announce_gifts", true},
                                                         {"daytime", true},
                                                         {"auto_pause_menu", true},
                                                         {"pause_on_focus_loss", true},
                                                         {"pause_on_death", true}};
    // The equal size together with at() for each expected key proves that the two sets of keys are
    // the same: an extra box fails here, and a missing one makes at() throw.
    ASSERT_EQ(p.boxes.size(), want.size());
    for (const auto& [key, on] : want) EXPECT_EQ(p.boxes.at(key)->isChecked(), on) << key;
    EXPECT_EQ(key_text(p), "Ctrl+Shift+P");
    EXPECT_EQ(p.saved_pill->text(), "Saved");
    // The pill's kind is a dynamic property next to its text. Both are checked, because the text
    // could change while the kind stays behind.
    EXPECT_EQ(p.saved_pill->property("pill").toString(), "ok");
    // The Round card waits for the first refresh.
    EXPECT_TRUE(p.state_pill->isHidden());
    EXPECT_EQ(text(p.round_lbl), "");
    EXPECT_EQ(text(p.last_lbl), "");
    EXPECT_EQ(text(p.menu_lbl), "");
    // isHidden() is used because this page is never shown. isVisible() would be false for all of
    // its children, while isHidden() is true just for those hidden explicitly.
    EXPECT_TRUE(p.msg->isHidden());
}

TEST_F(BlocksPageTest, FillsFromTheStoredSettings) {
    struct Case {
        const char* section;
        const char* want;  // "match any aliases disabled area key"
    };
    // Besides valid values, the cases cover what falls back. An unknown match_mode, an area size
    // of 17 and an empty shortcut show the defaults, while 25 and 25.0 both select index 2. List
    // entries and alias targets that are numbers appear as their text, and a numeric 0 unchecks
    // the box.
    const std::vector<Case> cases{
        {R"({"match_mode": "contains"})", "1|1||||0|Ctrl+Shift+P"},
        {R"({"match_mode": "exact"})", "0|1||||0|Ctrl+Shift+P"},
        {R"({"match_mode": "sentence"})", "0|1||||0|Ctrl+Shift+P"},
        {R"({"extra_aliases": {"diamonds": "diamond_ore", "rocks": "stone"}})",
         "0|1|diamonds = diamond_ore\nrocks = stone|||0|Ctrl+Shift+P"},
        {R"({"extra_aliases": {"n": 5}, "disabled": ["water", "lava", 3]})",
         "0|1|n = 5|water, lava, 3||0|Ctrl+Shift+P"},
        {R"({"area_size": 25})", "0|1||||2|Ctrl+Shift+P"},
        {R"({"area_size": 25.0})", "0|1||||2|Ctrl+Shift+P"},
        {R"({"area_size": 17})", "0|1||||0|Ctrl+Shift+P"},
        {R"({"pause_hotkey": ""})", "0|1||||0|Ctrl+Shift+P"},
        {R"({"pause_hotkey": "Ctrl+Alt+B", "any_vanilla_block": 0})", "0|0||||0|Ctrl+Alt+B"},
        {R"({"round_s": 12.5, "budget_ms": 8.0})", "0|1||||0|Ctrl+Shift+P|12.5|8.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        set_blocks(Json::parse(c.section));
        BlocksPage p(s, host());
        // Joins the controls into one string, with a fixed double bar between the disabled list
        // and the area index. With both text fields empty this gives four bars in a row: match 1,
        // box on, area 0 reads "1|1||||0|" and then the shortcut.
        std::string got = std::to_string(p.match_seg->index()) + "|" + (p.any_box->isChecked() ? "1" : "0") +
                          "|" + p.alias_edit->toPlainText().toStdString() + "|" +
                          p.disabled_edit->text().toStdString() + "||" + std::to_string(p.area_seg->index()) +
                          "|" + key_text(p);
        // The two number fields are appended just for a case whose expected text contains "12.5".
        // There a stored 8.0 has to read "8.0", although the default shows as "8". A new case that
        // checks these fields must meet the same condition.
        if (std::string(c.want).find("12.5") != std::string::npos)
            got += "|" + p.fields.at("round_s")->text().toStdString() + "|" +
                   p.fields.at("budget_ms")->text().toStdString();
        EXPECT_EQ(got, c.want);
        // Filling the controls from the config must not count as an edit, or a page would open as
        // unsaved.
        EXPECT_EQ(p.saved_pill->text(), "Saved");
    }
}

TEST_F(BlocksPageTest, LayoutOfTheCards) {
    // Constructed directly, not through recording(), so that the log of the builders is kept for
    // the order check below.
    auto p = std::make_unique<RecordingPage>(s, host());
    EXPECT_EQ(p->h1()->text(), "Block Destruction");
    EXPECT_EQ(p->sub()->text().toStdString(),
              "Chat votes a block every round; it disappears from the area around you (16\u00d716 up to "
              "30\u00d730). Changes apply right away and are kept.");
    EXPECT_EQ(p->calls, (std::vector<std::string>{"_timer_card", "_narrator_card", "_test_card",
                                                  "_warden_card", "_lucky_card"}));
    // The four cards in order after the title row, then the closing stretch.
    std::vector<std::string> titles;
    // Items of the body that are layouts or spacers have no widget. qobject_cast returns null for
    // a null pointer, so they are skipped along with widgets that are not cards.
    for (int i = 0; i < p->body->count(); ++i)
        if (auto* card = qobject_cast<widgets::Card*>(p->body->itemAt(i)->widget())) {
            auto* first = card->lay->itemAt(0);
            // A card may begin with the title label itself or with a row whose first item is that
            // label. Both forms are accepted, and the assertion below stops the test before a null
            // title is read.
            QLabel* title = first->widget() ? qobject_cast<QLabel*>(first->widget())
                                            : qobject_cast<QLabel*>(first->layout()->itemAt(0)->widget());
            ASSERT_TRUE(title);
            titles.push_back(text(title));
            EXPECT_EQ(card->lay->spacing(), 12);
            EXPECT_EQ(card->lay->contentsMargins(), QMargins(24, 24, 24, 24));
        }
    EXPECT_EQ(titles, (std::vector<std::string>{"Round", "Voting", "Deletion and announcements", "Pause"}));
    QLayoutItem* last = p->body->itemAt(p->body->count() - 1);
    EXPECT_TRUE(last->spacerItem());

    // "Voting duration" at the main grid's top left with its help below; the speed in the advanced box.
    QLineEdit* round = p->fields.at("round_s");
    // Equal minimum and maximum mean a fixed width of 80, whatever space the grid column offers.
    EXPECT_EQ(round->minimumWidth(), 80);
    EXPECT_EQ(round->maximumWidth(), 80);
    EXPECT_EQ(round->toolTip(), "10 to 600");
    EXPECT_EQ(round->accessibleName(), "Voting duration");
    EXPECT_EQ(p->fields.at("budget_ms")->toolTip(), "2 to 30");
    auto* grid = qobject_cast<QGridLayout*>(round->parentWidget()->layout()->findChild<QGridLayout*>());
    QGridLayout* main_grid = nullptr;
    // findChildren searches the whole page, so it also finds the grid of the advanced box. A grid
    // is ruled out if it sits in that box or is the box's own layout, which leaves the one that
    // holds the voting duration.
    for (QGridLayout* g : p->findChildren<QGridLayout*>())
        if (g->parentWidget() != p->adv_box && g != p->adv_box->layout()) main_grid = g;
    (void)grid;
    ASSERT_TRUE(main_grid);
    auto* cell = main_grid->itemAtPosition(0, 0)->layout();
    ASSERT_TRUE(cell);
    EXPECT_EQ(text(qobject_cast<QLabel*>(cell->itemAt(0)->widget())), "Voting duration");
    EXPECT_EQ(cell->itemAt(1)->widget(), round);
    EXPECT_EQ(text(qobject_cast<QLabel*>(cell->itemAt(2)->widget())), "s");
    auto* help = qobject_cast<QLabel*>(main_grid->itemAtPosition(1, 0)->widget());
    ASSERT_TRUE(help);
    EXPECT_TRUE(text(help).starts_with("How long each vote lasts."));
    // Columns 0 and 2 share the width equally, and column 1 is an empty gap of 24 pixels between
    // them.
    EXPECT_EQ(main_grid->columnStretch(0), 1);
    EXPECT_EQ(main_grid->columnStretch(2), 1);
    EXPECT_EQ(main_grid->columnMinimumWidth(1), 24);
    EXPECT_TRUE(p->adv_box->isAncestorOf(p->fields.at("budget_ms")));
    EXPECT_TRUE(p->adv_box->isHidden());
    EXPECT_EQ(p->adv_btn->text().toStdString(), "\u25b8  Advanced");
    EXPECT_EQ(p->any_box->text().toStdString(),
              "Also accept every Minecraft block by its exact name (\"oak planks\", \"tnt\", \"chest\")");
    EXPECT_EQ(p->key_edit->maximumWidth(), 170);
    EXPECT_EQ(p->key_edit->accessibleName(), "Pause shortcut");
    EXPECT_EQ(p->area_seg->accessibleName(), "Deletion Area Size");
}

TEST_F(BlocksPageTest, TextEditsMarkUnsavedAndEnterOrSaveSaves) {
    // Building stores nothing and calls no job.
    auto p = recording();
    // s.called holds the names of the jobs handed to the services and actions holds the host
    // callbacks; together they show that construction has no side effects.
    EXPECT_TRUE(s.called.empty());
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(p->saved_pill->text(), "Saved");

    struct Edit {
        const char* what;
        // Edits are sent as key presses, not with setText(), because QLineEdit emits textEdited
        // just for input by the user.
        std::function<void(RecordingPage&)> type;
    };
    const std::vector<Edit> edits{
        {"round", [](RecordingPage& q) { QTest::keyClick(q.fields.at("round_s"), Qt::Key_5); }},
        {"aliases", [](RecordingPage& q) { QTest::keyClick(q.alias_edit, Qt::Key_A); }},
        {"disabled", [](RecordingPage& q) { QTest::keyClick(q.disabled_edit, Qt::Key_W); }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        // Every edit gets a fresh page whose pill still says "Saved". On a shared page the first
        // edit would have changed the pill already and the others would pass without being tested.
        auto q = recording();
        e.type(*q);
        EXPECT_EQ(q->saved_pill->text(), "Not saved");
        EXPECT_EQ(q->saved_pill->property("pill").toString(), "warn");
        EXPECT_TRUE(q->calls.empty());
    }
    // The page built at the start has not been typed in, so its log holds exactly three Return
    // presses and one click. The alias field is left out because Return starts a new line in a
    // QPlainTextEdit.
    QTest::keyClick(p->fields.at("round_s"), Qt::Key_Return);
    QTest::keyClick(p->fields.at("budget_ms"), Qt::Key_Return);
    QTest::keyClick(p->disabled_edit, Qt::Key_Return);
    p->save_btn->click();
    EXPECT_EQ(p->calls, (std::vector<std::string>(4, "save")));
}

TEST_F(BlocksPageTest, SwitchesAndChoicesStoreAtOnce) {
    auto p = recording();
    p->boxes.at("daytime")->click();  // on by default: now off
    p->boxes.at("daytime")->click();
    // Buttons are picked by index, so this also pins the order of the choices: the fourth area
    // stores 30, and match buttons 1 and 0 store "contains" and "exact".
    p->area_seg->buttons()[3]->click();
    p->match_seg->buttons()[1]->click();
    p->match_seg->buttons()[0]->click();
    p->any_box->click();
    EXPECT_EQ(p->calls, (std::vector<std::string>{
                            R"(_set {"daytime":false})", R"(_set {"daytime":true})",
                            R"(_set {"area_size":30})", R"(_set {"match_mode":"contains"})",
                            R"(_set {"match_mode":"exact"})", R"(_set {"any_vanilla_block":false})"}));
    p->calls.clear();
    // One click on a box has to give exactly one _set with that key alone, so that no other
    // setting is rewritten. The state is read before the click flips it: physics starts off and
    // must log _set {"physics":true}. The size is asserted first because back() on an empty vector
    // is undefined.
    for (const auto& [key, box] : p->boxes) {
        const bool was = box->isChecked();
        box->click();
        ASSERT_EQ(p->calls.size(), 1u) << key;
        EXPECT_EQ(p->calls.back(), "_set " + (Json{{key, !was}}).dump());
        p->calls.clear();
    }
    // Switches are stored with the click, so unlike typed text they never leave the page unsaved.
    EXPECT_EQ(p->saved_pill->text(), "Saved");

    // Pausing goes through the host and not through _set; the argument "button" names where the
    // request came from.
    p->pause_btn->click();
    EXPECT_EQ(actions, (std::vector<std::string>{"toggle_pause button"}));
}

// _set_key and _key_done are not virtual: their wiring is seen through the shortcut they reach.
TEST_F(BlocksPageTest, ShortcutFieldAndDefaultReachTheShortcutOperations) {
    auto p = recording();
    // Without a hot key object the shortcut is stored as it is.
    p->key_reset->click();
    EXPECT_EQ(p->calls, (std::vector<std::string>{R"(_set {"pause_hotkey":"Ctrl+Shift+P"})"}));
    p->calls.clear();
    p->key_edit->setFocus();
    // The new combination is stored as soon as it is pressed, without Save, and ends in the
    // overridden _set with this one key.
    QTest::keyClick(p->key_edit, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(p->calls, (std::vector<std::string>{R"(_set {"pause_hotkey":"Ctrl+Alt+B"})"}));
    EXPECT_EQ(p->saved_pill->text(), "Saved");
}

TEST_F(BlocksPageTest, AdvancedLinkShowsAndHidesTheDeletionSpeed) {
    BlocksPage p(s, host());
    p.resize(1000, 900);
    // The page has to be shown here, because isVisible() is true just when all ancestors are
    // visible as well.
    p.show();
    QLineEdit* speed = p.fields.at("budget_ms");
    // Typed before the box is opened, so the last check proves that opening and closing it keeps
    // an unsaved value and does not fill the field again.
    speed->setText("12");
    p.adv_btn->click();
    EXPECT_TRUE(speed->isVisible());
    EXPECT_EQ(p.adv_btn->text().toStdString(), "\u25be  Advanced");
    p.adv_btn->click();
    EXPECT_FALSE(speed->isVisible());
    EXPECT_EQ(p.adv_btn->text().toStdString(), "\u25b8  Advanced");
    EXPECT_EQ(speed->text(), "12");
}

}  // namespace
}  // namespace ostrel::qtui::blocks
