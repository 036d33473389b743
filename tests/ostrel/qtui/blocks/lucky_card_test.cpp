// The Lucky Blocks card over FakeWindowServices: the grid, the add form, the edits and their
// chances, adding, removing, restoring and saving, and the test's messages.

#include "ostrel/qtui/blocks/lucky_card.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control_places.hpp"
#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/blocks/lucky.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"

namespace ostrel::qtui::blocks {
namespace {

using testing::FakeWindowServices;
namespace lucky = ostrel::blocks::lucky;

// Only the Lucky Blocks card, its stores recorded.
class LuckyPage : public BlocksPage {
public:
    // The constructor builds the one card itself, so the members that other cards would fill stay
    // out of these tests.
    LuckyPage(WindowServices& s, BlocksPageHost h) : BlocksPage(s, std::move(h), TITLE, SUBTITLE) {
        _lucky_card();
    }
    // The values are recorded before the answer is given, so `stored` counts the attempts that got
    // as far as a store, not the successes. A test that expects a refused save checks that
    // `stored` did not grow; one that needs a failing write sets `set_ok` to false.
    bool _set(const Json& values) override {
        stored.push_back(values);
        return set_ok;
    }
    std::vector<Json> stored;
    bool set_ok = true;
};

// Holds the fake services, the log of test runs and the waiting answer. A test that needs its own
// table replaces `s.cfg` before it calls make(), because the card reads its outcomes while the
// page is built.
class LuckyCardTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        // There is no "blocks" object here, so the card falls back to the built-in table and the
        // 70 / 30 shares. Several tests rely on that.
        s.cfg = std::make_shared<const Json>(Json{{"mode", "blocks"}});
    }
    // The page keeps using `s`, and the host's callbacks capture the fixture, so a page must not
    // outlive it. Each test holds its page in a local pointer, which is gone before the fixture's
    // members are.
    std::unique_ptr<LuckyPage> make() {
        BlocksPageHost h;
        // Stands in for a run in the game: it notes the id and parks `done` instead of calling it.
        // The test then plays the server by calling `pending` with a reply, so it can look at the
        // card between the press and the answer. A second run overwrites the parked callback.
        h.lucky_test = [this](const std::string& id, std::function<void(const std::string&)> done) {
            tests.push_back(id);
            pending = std::move(done);
        };
        h.show_gifts = [this] { ++gifts_shown; };
        return std::make_unique<LuckyPage>(s, std::move(h));
    }
    // The grid's widget at (row, col) of the row that shows `id`'s Chance label.
    template <class W>
    static W* cell(LuckyPage& p, const std::string& id, int col) {
        // The Chance label is the anchor because `lpct` is keyed by id; an unknown id throws here.
        // The tests use column 0 for the check box, 2 for the description, 3 for the quantity, 4
        // for the weight, 5 for the chance and 6 for the Test button.
        QLabel* pct = p.lpct.at(id);
        int r = 0, c = 0, rs = 0, cs = 0;
        p.lgrid->getItemPosition(p.lgrid->indexOf(pct), &r, &c, &rs, &cs);
        QLayoutItem* item = p.lgrid->itemAtPosition(r, col);
        // Null means either an empty cell or a widget of another type, so a row without a quantity
        // field can be checked by asking for a QLineEdit in column 3.
        return item ? qobject_cast<W*>(item->widget()) : nullptr;
    }
    // setText() does not emit editingFinished, so the signal is sent by hand, as if the user had
    // left the field. This way even text such as "." reaches the card's handler.
    static void enter(QLineEdit* f, const QString& text) {
        f->setText(text);
        Q_EMIT f->editingFinished();
    }
    static std::string msg(LuckyPage& p) { return p.lucky_msg->text().toStdString(); }
    static std::string add_msg(LuckyPage& p) { return p.add_msg->text().toStdString(); }
    static std::string pct(LuckyPage& p, const std::string& id) {
        return p.lpct.at(id)->text().toStdString();
    }
    // Takes the first match in the order of the default table. An empty result would make the
    // lookup in `lpct` throw.
    static std::string first_id(bool helpful) {
        for (const Json& e : lucky::DEFAULTS())
            if (e.at("helpful").get<bool>() == helpful) return e.at("id").get<std::string>();
        return {};
    }

    FakeWindowServices s;
    std::vector<std::string> tests;
    // Empty until a test run has started, so check it before calling it.
    std::function<void(const std::string&)> pending;
    int gifts_shown = 0;
};

TEST_F(LuckyCardTest, TheCardShowsTheDefaults) {
    auto p = make();
    EXPECT_EQ(p->lucky_pill->text(), "Saved");
    EXPECT_EQ(p->share_fields[0]->text(), "70");
    EXPECT_EQ(p->share_fields[1]->text(), "30");
    EXPECT_EQ(p->ltab.size(), 89u);
    EXPECT_EQ(p->lpct.size(), 89u);
    // An outcome that cannot come up reads "off", so a label without text would mean that its
    // chance was not filled in.
    for (const auto& [id, l] : p->lpct) EXPECT_FALSE(l->text().isEmpty()) << id;
    EXPECT_EQ(p->share_lbl->text().toStdString(),
              "= 70 % helpful, 30 % harmful (real chances, 89 outcomes on)");
    // Both headers, then the rows in table order.
    std::vector<std::string> strong;
    // Column 0 holds check boxes in the outcome rows and labels in the header rows. The cast drops
    // the check boxes, which leaves the two group names in their order.
    for (int r = 0; r < p->lgrid->rowCount(); ++r)
        if (QLayoutItem* it = p->lgrid->itemAtPosition(r, 0))
            if (auto* l = qobject_cast<QLabel*>(it->widget())) strong.push_back(l->text().toStdString());
    EXPECT_EQ(strong, (std::vector<std::string>{"Helpful", "Harmful"}));
    EXPECT_EQ(qobject_cast<QLabel*>(p->lgrid->itemAtPosition(0, 5)->widget())->text(), "Chance");
    // The description column takes the spare width; the others keep to their content.
    EXPECT_EQ(p->lgrid->columnStretch(2), 1);
    p->findChild<QPushButton*>(QString(), Qt::FindChildrenRecursively);
    // The button is found by its caption, and the count of exactly 1 below also shows that no
    // second button has the same caption and action.
    for (QPushButton* b : p->findChildren<QPushButton*>())
        if (b->text() == "Assign the Lucky Block gift") b->click();
    EXPECT_EQ(gifts_shown, 1);
}

TEST_F(LuckyCardTest, RowsFollowTheirRecords) {
    // Only "st" carries "enabled"; the check on "z" below shows that a record without the key
    // counts as on. The four records cover a mob, one item, two items and a preset.
    s.cfg = std::make_shared<const Json>(
        Json::parse(R"({"blocks": {"lucky_help": 70, "lucky_harm": 30, "lucky_table": [
        {"type": "mob", "mob": "zombie", "count": 3, "name": "3 Zombie", "id": "z", "helpful": true, "weight": 3.5},
        {"type": "item", "items": [["stone", 5]], "name": "Stone", "id": "st", "helpful": true, "weight": 10, "enabled": false},
        {"type": "item", "items": [["stone", 5], ["dirt", 1]], "name": "Two", "id": "two", "helpful": true, "weight": 1},
        {"type": "preset", "preset": "tnt", "name": "TNT", "id": "tnt", "helpful": true, "weight": 2}
    ]}})"));
    auto p = make();
    EXPECT_TRUE(cell<QCheckBox>(*p, "z", 0)->isChecked());
    EXPECT_FALSE(cell<QCheckBox>(*p, "st", 0)->isChecked());
    EXPECT_EQ(cell<QLineEdit>(*p, "z", 3)->text(), "3");
    EXPECT_EQ(cell<QLineEdit>(*p, "st", 3)->text(), "5");
    // A quantity field needs one number to edit. "two" has a count for each of its two items and
    // "tnt" has none, so neither row gets a field.
    EXPECT_EQ(cell<QLineEdit>(*p, "two", 3), nullptr);
    EXPECT_EQ(cell<QLineEdit>(*p, "tnt", 3), nullptr);
    // Weights keep a needed fraction but show no trailing ".0": 3.5 stays "3.5" and 10 is "10".
    EXPECT_EQ(cell<QLineEdit>(*p, "z", 4)->text(), "3.5");
    EXPECT_EQ(cell<QLineEdit>(*p, "st", 4)->text(), "10");
    // No harmful outcome: the header stands alone.
    int headers = 0;
    // Column 4 holds line edits in the outcome rows, so only header labels pass the cast. Two are
    // expected although the second group has no rows.
    for (int r = 0; r < p->lgrid->rowCount(); ++r)
        if (QLayoutItem* it = p->lgrid->itemAtPosition(r, 4))
            if (auto* l = qobject_cast<QLabel*>(it->widget()); l && l->text() == "Weight") ++headers;
    EXPECT_EQ(headers, 2);
}

TEST_F(LuckyCardTest, AddFormKinds) {
    auto p = make();
    p->add_kind->setCurrentIndex(1);
    // isHidden() is used because the page is not shown in this test: isVisible() would be false
    // for every field, whatever the chosen kind.
    EXPECT_TRUE(p->add_item->isHidden());
    EXPECT_FALSE(p->add_mob->isHidden());
    EXPECT_TRUE(p->add_preset->isHidden());
    EXPECT_TRUE(p->add_qty->isEnabled());
    // Choosing a kind also presets the group: mobs and presets go to index 1, harmful, and items
    // to index 0, helpful.
    EXPECT_EQ(p->add_group->currentIndex(), 1);
    p->add_kind->setCurrentIndex(2);
    EXPECT_TRUE(p->add_mob->isHidden());
    EXPECT_FALSE(p->add_preset->isHidden());
    EXPECT_FALSE(p->add_qty->isEnabled());
    EXPECT_EQ(p->add_group->currentIndex(), 1);
    p->add_kind->setCurrentIndex(0);
    EXPECT_FALSE(p->add_item->isHidden());
    EXPECT_EQ(p->add_group->currentIndex(), 0);
    EXPECT_GE(p->add_mob->findText("Zombified Piglin"), 0);
    EXPECT_GE(p->add_mob->findText("Piglin Brute"), 0);
    // The list shows a title made from the id, "double_tnt" as "Double Tnt", and keeps the id
    // itself as the item's data. Code that needs the preset must read the data, not the text.
    const int dt = p->add_preset->findText("Double Tnt");
    ASSERT_GE(dt, 0);
    EXPECT_EQ(p->add_preset->itemData(dt).toString(), "double_tnt");
    EXPECT_EQ(p->add_preset->itemData(dt, Qt::ToolTipRole).toString().toStdString(),
              std::string(lucky::preset("double_tnt")->description));
}

TEST_F(LuckyCardTest, EditsChangeTheWorkingCopyOnlyWhenAValueChanges) {
    auto p = make();
    const std::string a = first_id(true);
    QLineEdit* weight = cell<QLineEdit>(*p, a, 4);
    // A lone "." is no number, so the record is left alone and the pill still says "Saved".
    enter(weight, ".");
    EXPECT_EQ(p->lucky_pill->text(), "Saved");
    enter(weight, "5000");
    EXPECT_EQ(p->lucky_pill->text(), "Not saved");
    // The record is held to 1000 while the field keeps the typed 5000. Quantity fields differ:
    // they are rewritten with the value that was accepted.
    EXPECT_EQ(weight->text(), "5000");
    // ltab[0] is the record behind `a` as long as the default table starts with a helpful outcome.
    // JSON numbers compare by value, so 1000 and 1000.0 are equal here.
    EXPECT_EQ(p->ltab[0]->at("weight"), Json(1000.0));
    enter(weight, "");  // sends "0"
    EXPECT_EQ(p->ltab[0]->at("weight"), Json(0.0));
    EXPECT_EQ(pct(*p, a), "off");

    // Quantities: a mob's 1..20, an item's 1..576; an empty field changes nothing.
    p->add_kind->setCurrentIndex(1);
    p->add_weight->setText("1");
    p->_lucky_add();
    // A new outcome goes to the end of `ltab`, and its row is then found through its generated id.
    const std::string mob = p->ltab.back()->at("id").get<std::string>();
    QLineEdit* mq = cell<QLineEdit>(*p, mob, 3);
    enter(mq, "0");
    EXPECT_EQ(mq->text(), "1");
    enter(mq, "25");
    EXPECT_EQ(mq->text(), "20");
    EXPECT_EQ(p->ltab.back()->at("count"), Json(20));
    // Empty text is treated differently by field: here it leaves the count at 20, while an empty
    // weight above became 0.
    enter(mq, "");
    EXPECT_EQ(mq->text(), "");
    EXPECT_EQ(p->ltab.back()->at("count"), Json(20));
    p->add_kind->setCurrentIndex(0);
    p->add_item->setText("stone");
    p->_lucky_add();
    QLineEdit* iq = cell<QLineEdit>(*p, p->ltab.back()->at("id").get<std::string>(), 3);
    enter(iq, "999");
    EXPECT_EQ(iq->text(), "576");
    // An item's quantity sits inside its [id, count] pair; a mob has a "count" key of its own.
    EXPECT_EQ(p->ltab.back()->at("items")[0][1], Json(576));

    // Shares.
    struct Share {
        const char* typed;
        const char* shown;
    };
    // The cases run in this order on one field. 150 is held to 100, empty becomes 0, "70.50" is
    // tidied to "70.5", and "." is refused, which brings back the 70.5 of the case before it.
    for (const Share& c : std::vector<Share>{{"150", "100"}, {"", "0"}, {"70.50", "70.5"}, {".", "70.5"}}) {
        enter(p->share_fields[0], c.typed);
        EXPECT_EQ(p->share_fields[0]->text().toStdString(), c.shown) << c.typed;
    }
}

TEST_F(LuckyCardTest, ChancesSummaryAndMessages) {
    auto p = make();
    const std::string help = first_id(true), harm = first_id(false);
    const std::string h70 = pct(*p, help), b30 = pct(*p, harm);
    // Only the ratio of the shares matters: 7 / (7 + 3) is 70 %, as with 70 and 30. The labels are
    // compared after both edits, since 7 against 30 would give other chances in between.
    enter(p->share_fields[0], "7");
    enter(p->share_fields[1], "3");
    EXPECT_EQ(pct(*p, help), h70);
    EXPECT_EQ(pct(*p, harm), b30);
    enter(p->share_fields[0], "0");
    enter(p->share_fields[1], "30");
    EXPECT_EQ(pct(*p, help), "off");
    // The count drops from 89 to 40 because outcomes whose group has a share of 0 are not counted
    // as on. The harmful share of 30 is then the whole, so it reads 100 %.
    EXPECT_EQ(p->share_lbl->text().toStdString(),
              "= 0 % helpful, 100 % harmful (real chances, 40 outcomes on)");
    enter(p->share_fields[1], "0");
    for (const auto& [id, l] : p->lpct) EXPECT_EQ(l->text(), "off") << id;
    // With both shares at 0 nothing could be drawn, so the save is refused before _set() is
    // reached and `stored` stays empty.
    EXPECT_FALSE(p->_lucky_save());
    EXPECT_TRUE(msg(*p).starts_with("Not saved: ")) << msg(*p);
    EXPECT_EQ(p->lucky_msg->property("tone").toString(), "warn");
    EXPECT_TRUE(p->stored.empty());
    EXPECT_EQ(p->lucky_pill->text(), "Not saved");

    // Every helpful outcome off with 70 / 30: a warning, and Save goes through with it.
    enter(p->share_fields[0], "70");
    enter(p->share_fields[1], "30");
    // The loop walks `ltab` itself, so _lucky_edit() has to change the record in place and must
    // not add, remove or reorder entries.
    for (const auto& e : p->ltab)
        if (e->at("helpful").get<bool>()) p->_lucky_edit(e, "enabled", false);
    EXPECT_EQ(msg(*p), "No helpful outcome is enabled: every Lucky Block will be harmful");
    EXPECT_EQ(p->lucky_msg->property("tone").toString(), "warn");
    ASSERT_TRUE(p->_lucky_save());
    // A warning does not block the save, but it must survive it: the success text is put in front
    // and the warning follows.
    EXPECT_EQ(msg(*p),
              "Saved. The game uses the new table within a few seconds. No helpful outcome is enabled: "
              "every Lucky Block will be harmful");
    EXPECT_EQ(p->lucky_pill->text(), "Saved");
    ASSERT_EQ(p->stored.size(), 1u);
    EXPECT_EQ(p->stored[0]["lucky_help"], Json(70.0));
    EXPECT_EQ(p->stored[0]["lucky_harm"], Json(30.0));
    // The stored table shares nothing with the working copy.
    p->_lucky_edit(p->ltab[0], "weight", 999.0);
    EXPECT_NE(p->stored[0]["lucky_table"][0]["weight"], Json(999.0));

    // With no outcome left on at all, the warning turns into an error, and the store count stays
    // at 1.
    for (const auto& e : p->ltab) p->_lucky_edit(e, "enabled", false);
    EXPECT_FALSE(p->_lucky_save());
    EXPECT_EQ(msg(*p), "Not saved: Every outcome is disabled: at least one must stay on");
    EXPECT_EQ(p->stored.size(), 1u);

    // Chances below 1 get two decimals, from 1 up one decimal, and 0 reads "off": 0.4 gives "0.40
    // %" and 1.0 gives "1.0 %".
    for (auto [v, want] : std::vector<std::pair<double, std::string>>{
             {0.4, "0.40 %"}, {3.5, "3.5 %"}, {1.0, "1.0 %"}, {12.0, "12.0 %"}, {0.0, "off"}})
        EXPECT_EQ(chance_text(v), want);
}

TEST_F(LuckyCardTest, Adding) {
    struct Case {
        int kind;
        const char* item;
        const char* qty;
        const char* weight;
        const char* name;
        const char* want;  // the record's JSON without helpful/weight/enabled, or the message
    };
    const std::vector<Case> cases{
        {0, " Minecraft:Iron Pickaxe ", "3", "1", "",
         R"({"type":"item","items":[["iron_pickaxe",3]],"name":"3 Iron Pickaxe","id":"3_iron_pickaxe"})"},
        {0, "iron_pickaxe", "1", "1", "",
         R"({"type":"item","items":[["iron_pickaxe",1]],"name":"Iron Pickaxe","id":"iron_pickaxe"})"},
        {0, "diamond_helmet", "1", "1", "",
         R"({"type":"item","items":[["diamond_helmet",1]],"name":"Diamond Helmet","equip":true,"id":"diamond_helmet"})"},
        {0, "iron pickaxe!", "1", "1", "", "Enter a Minecraft item id, e.g. iron_pickaxe."},
        {0, "stone", "999", "1", "",
         R"({"type":"item","items":[["stone",576]],"name":"576 Stone","id":"576_stone"})"},
        {1, "", "50", "1", "",
         R"({"type":"mob","mob":"zombie","count":20,"name":"20 Zombie","id":"20_zombie"})"},
        {1, "", "1", "1", "", R"({"type":"mob","mob":"zombie","count":1,"name":"1 Zombie","id":"1_zombie"})"},
        {0, "stone", "1", "1", "!!!", R"({"type":"item","items":[["stone",1]],"name":"!!!","id":"outcome"})"},
        {0, "stone", "1", "1", "\u00c9p\u00e9e d'or",
         R"({"type":"item","items":[["stone",1]],"name":"\u00c9p\u00e9e d'or","id":"p_e_d_or"})"},
        {0, "stone", "1", "abc", "", "Weight and quantity must be numbers."},
        {0, "stone", "1", "inf", "", "Weight and quantity must be numbers."},
    };
    // One outcome of its own, so the defaults' ids do not meet the new ones.
    s.cfg = std::make_shared<const Json>(Json::parse(R"({"blocks": {"lucky_table": [
        {"type": "item", "items": [["stone", 1]], "name": "Stone", "id": "st", "helpful": true, "weight": 1}]}})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item + std::string("|") + c.name);
        auto p = make();
        p->add_kind->setCurrentIndex(c.kind);
        p->add_item->setText(c.item);
        p->add_qty->setText(c.qty);
        p->add_weight->setText(c.weight);
        p->add_name->setText(c.name);
        p->_lucky_add();
        // A leading brace marks a case that must add a record; otherwise `want` is the message and
        // the table keeps its single outcome.
        if (c.want[0] == '{') {
            ASSERT_EQ(p->ltab.size(), 2u);
            // A copy, so that the erasing below does not touch the page's record.
            Json rec = *p->ltab.back();
            std::vector<std::string> keys;
            for (const auto& [k, v] : rec.items()) keys.push_back(k);
            // "enabled" can come last only if the JSON keeps insertion order; sorted keys would
            // put "weight" after it.
            EXPECT_EQ(keys.back(), "enabled");
            rec.erase("helpful");
            rec.erase("weight");
            rec.erase("enabled");
            // Comparing the dumped text checks the order of the keys as well as their values.
            EXPECT_EQ(rec.dump(), Json::parse(c.want).dump());
            EXPECT_EQ(add_msg(*p),
                      "Added '" + rec.at("name").get<std::string>() + "'. Save to use it in the game.");
            EXPECT_EQ(p->lucky_pill->text(), "Not saved");
            EXPECT_TRUE(p->lpct.count(rec.at("id").get<std::string>()));
        } else {
            EXPECT_EQ(p->ltab.size(), 1u);
            EXPECT_EQ(add_msg(*p), c.want);
        }
    }
    // The built-in "wolf_bodyguards", a negative weight, and the same outcome three times.
    auto p = make();
    p->add_kind->setCurrentIndex(2);
    p->add_preset->setCurrentIndex(p->add_preset->findData("wolf_bodyguards"));
    p->add_weight->setText("-3");
    // Ids must be unique, so repeats get a suffix that starts at 2. The form keeps its kind,
    // preset and weight between the adds, and the weight of -3 is stored as 0.
    for (int i = 0; i < 3; ++i) p->_lucky_add();
    ASSERT_EQ(p->ltab.size(), 4u);
    EXPECT_EQ(p->ltab[1]->at("name"), Json("Wolf Bodyguards"));
    EXPECT_EQ(p->ltab[1]->at("weight"), Json(0.0));
    EXPECT_EQ(p->ltab[1]->at("helpful"), Json(false));
    EXPECT_EQ(p->ltab[1]->at("id"), Json("wolf_bodyguards"));
    EXPECT_EQ(p->ltab[2]->at("id"), Json("wolf_bodyguards_2"));
    EXPECT_EQ(p->ltab[3]->at("id"), Json("wolf_bodyguards_3"));
}

TEST_F(LuckyCardTest, RemovingRestoringAndDuplicates) {
    // Two records with the same id load as they are; the clash is reported only on saving.
    s.cfg = std::make_shared<const Json>(Json::parse(R"({"blocks": {"lucky_table": [
        {"type": "preset", "preset": "tnt", "name": "TNT", "id": "tnt", "helpful": false, "weight": 2},
        {"type": "preset", "preset": "tnt", "name": "TNT", "id": "tnt", "helpful": false, "weight": 2},
        {"type": "item", "items": [["stone", 1]], "name": "Stone", "id": "st", "helpful": true, "weight": 1}
    ]}})"));
    auto p = make();
    EXPECT_FALSE(p->_lucky_save());
    EXPECT_TRUE(msg(*p).starts_with("Not saved: ")) << msg(*p);
    EXPECT_NE(msg(*p).find("appears twice"), std::string::npos) << msg(*p);
    // The refused save changed nothing and no edit was made, so the pill does not turn to "Not
    // saved".
    EXPECT_EQ(p->lucky_pill->text(), "Saved");
    const BlocksPage::Record second = p->ltab[1];
    // Removal goes by the record, not by its id, which both entries share. The check below
    // compares which record is left, because their contents are equal.
    p->_lucky_remove(second);
    ASSERT_EQ(p->ltab.size(), 2u);
    EXPECT_NE(p->ltab[0], second);
    EXPECT_EQ(p->lucky_pill->text(), "Not saved");

    s.confirm_answers = {false};
    p->_lucky_defaults();
    EXPECT_EQ(p->ltab.size(), 2u);
    s.confirm_answers = {true};
    // Set without editingFinished, so only the field's text differs. Restoring has to rewrite the
    // field as well as the table.
    p->share_fields[0]->setText("5");
    p->_lucky_defaults();
    EXPECT_EQ(p->ltab.size(), 89u);
    EXPECT_EQ(p->share_fields[0]->text(), "70");
    EXPECT_EQ(p->share_fields[1]->text(), "30");
    EXPECT_EQ(s.shown.back(),
              "confirm|Lucky Blocks|Restore the default outcomes and the 70 / 30 shares? Your own "
              "outcomes and changes are replaced (after Save).");
    EXPECT_EQ(s.confirm_ok.back(), "Restore");
}

// Test answers beside the button pressed, deep in the table, and nothing in the card moves.
TEST_F(LuckyCardTest, TheTestAnswersInItsRowAndMovesNothing) {
    auto p = make();
    p->resize(1300, 900);
    // The page is sized and shown first, so that the layout gives the widgets real positions to
    // compare.
    p->show();
    const std::string id = first_id(false);
    auto* test = cell<QPushButton>(*p, id, 6);
    ASSERT_TRUE(test);
    // The description label is fetched before the press and read after the answer, so the row has
    // to keep this same widget.
    QLabel* answer = cell<QLabel>(*p, id, 2);
    const auto before = ostrel::testing::control_places(p.get());
    test->click();
    ASSERT_TRUE(pending);
    pending("No player online: join the Minecraft server first, then test again; nothing was placed.");
    EXPECT_EQ(ostrel::testing::control_places(p.get()), before);
    const int row_y = test->mapTo(p.get(), QPoint(0, 0)).y();
    const QRect shown(answer->mapTo(p.get(), QPoint(0, 0)), answer->size());
    // Both heights are in page coordinates. The two checks together mean that the label and the
    // button overlap vertically: the label starts no lower than the button's bottom edge and ends
    // no higher than its top.
    EXPECT_LE(shown.top(), row_y + test->height());
    EXPECT_GE(shown.bottom(), row_y);
    EXPECT_TRUE(answer->text().startsWith("No player online")) << answer->text().toStdString();
}

// The window folds a card's long grey paragraphs into a help dot; a row's description (the first
// ones are long) is the row's own text and where its Test answers, so it stays.
TEST_F(LuckyCardTest, APolishedCardKeepsTheRowsDescriptions) {
    auto p = make();
    polish_page(p.get());
    p->resize(1300, 900);
    p->show();
    for (const bool helpful : {true, false}) {
        QLabel* desc = cell<QLabel>(*p, first_id(helpful), 2);
        ASSERT_TRUE(desc);
        // isVisible() is right here because the page is shown: it is false if the label or
        // anything around it was hidden by the polishing.
        EXPECT_TRUE(desc->isVisible()) << desc->text().toStdString();
    }
}

TEST_F(LuckyCardTest, TestMessages) {
    auto p = make();
    // A row's test answers in that row (cut to the row's lines, whole in its tip); one without a row
    // at the foot.
    QLabel* answer = cell<QLabel>(*p, "tnt", 2);
    ASSERT_TRUE(answer);
    p->_lucky_test("tnt");
    EXPECT_EQ(answer->text(), "Testing TNT\u2026");
    ASSERT_TRUE(pending);
    // An empty reply means success, and the card supplies the sentence itself. Any other reply is
    // shown as the message.
    pending("");
    EXPECT_EQ(answer->text(), "Test: TNT happens in Minecraft now (the saved version).");
    EXPECT_EQ(msg(*p), "");
    // "nope" is in no row, so the id stands in for the name and the text goes to the message at
    // the foot.
    p->_lucky_test("nope");
    EXPECT_EQ(msg(*p), "Testing nope\u2026");
    pending("No player online: join the Minecraft server first.");
    EXPECT_EQ(msg(*p), "No player online: join the Minecraft server first.");
    EXPECT_EQ(tests, (std::vector<std::string>{"tnt", "nope"}));
    // A failed write keeps the pill and the message.
    p->set_ok = false;
    // One outcome off among many is still a valid table, so the save gets as far as _set() and
    // fails there.
    p->_lucky_edit(p->ltab[0], "enabled", false);
    const std::string before = msg(*p);
    EXPECT_FALSE(p->_lucky_save());
    EXPECT_EQ(p->lucky_pill->text(), "Not saved");
    EXPECT_EQ(msg(*p), before);
}

}  // namespace
}  // namespace ostrel::qtui::blocks
