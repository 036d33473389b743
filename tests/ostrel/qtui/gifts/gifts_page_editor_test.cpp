// The gift editor: what it shows for no gift, a gift without an assignment and assigned rows, the
// quantity field per action, and the row it sets.

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <chrono>

#include "fake_window_services.hpp"
#include "gifts_fixture.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"

namespace ostrel::qtui::gifts {
namespace {

namespace fs = std::filesystem;

class GiftEditorTest : public ostrel::testing::RootTest {
protected:
    std::unique_ptr<GiftsPage> make() {
        const fs::path state = root() / "gstate";
        fs::create_directories(state);
        const double now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        ostrel::testing::write_file(
            state / gift_catalog::CATALOG_FILE,
            Json{{"fetched_at", now}, {"gifts", Json::parse(R"([{"id": 7421, "name": "Rose", "coins": 1},
                                           {"id": 50, "name": "Cap", "coins": 2}])")}}
                .dump());
        Json cfg = Json::object();
        cfg["actions"] = Json::parse(R"({
            "golden_apples": {"type": "give", "items": [{"item": "enchanted_golden_apple", "count": 3}]},
            "totem": {"type": "give", "items": [{"item": "totem_of_undying", "count": 1, "equip": "weapon.offhand"}]},
            "god_kit": {"type": "give", "items": [{"item": "a", "count": 1, "equip": "armor.head"}, {"item": "b", "count": 1}]},
            "pr_add_balls": {"type": "playrooms", "op": "add", "n": 10},
            "sound_only": {"type": "sound"}})");
        cfg["gifts"] =
            Json::parse(R"({"Rose": "golden_apples_x5", "Duo": ["god_kit", "totem"], "Off": "totem",
                                       "_disabled": ["Off"]})");
        cfg["actions"]["golden_apples_x5"] = Json::parse(
            R"({"type": "give", "items": [{"item": "enchanted_golden_apple", "count": 5}], "_base": "golden_apples"})");
        s.cfg = std::make_shared<const Json>(cfg);
        s.gift_state = state;
        return std::make_unique<GiftsPage>(s);
    }
    static void pick(GiftsPage& p, const QString& key) {
        p.view->setCurrentIndex(p.model->index(p.model->row_of(key)));
    }
    ostrel::testing::FakeWindowServices s;
};

TEST_F(GiftEditorTest, WhatTheEditorShows) {
    auto p = make();
    ASSERT_EQ(p->model->items().size(), 3u);

    // No gift.
    EXPECT_EQ(p->ed_name->text(), "Pick a gift");
    EXPECT_TRUE(p->ed_fields->isHidden());
    EXPECT_FALSE(p->act->isEnabled());
    EXPECT_FALSE(p->editor_row());
    ASSERT_FALSE(p->img->pixmap().isNull());
    EXPECT_EQ(p->img->pixmap().size(), QSize(200, 170));

    // A gift without an assignment.
    p->_set_editor(p->_item("50", QString("50"), std::nullopt));
    EXPECT_TRUE(p->ed_fields->isHidden());
    EXPECT_FALSE(p->not_assigned->isHidden());
    EXPECT_FALSE(p->assign_this_btn->isHidden());
    EXPECT_TRUE(p->remove_btn->isHidden());
    EXPECT_EQ(p->act->currentIndex(), 0);
    EXPECT_EQ(p->ed_name->text(), "Cap");

    // Two actions: the warning, and the row keeps the first.
    pick(*p, "Duo");
    EXPECT_EQ(p->status->text(),
              "This gift has several actions (God Kit + Totem of Undying). Saving replaces them with one.");
    EXPECT_FALSE(p->ed_fields->isHidden());
    EXPECT_TRUE(p->not_assigned->isHidden());
    auto row = p->editor_row();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->actions, (std::vector<std::string>{"god_kit"}));
    EXPECT_EQ(row->gift, "Duo");
    EXPECT_EQ(row->name, "");

    // The saved quantity shows; another action and back gives the default.
    pick(*p, "Rose");
    EXPECT_EQ(p->status->text(), "");
    EXPECT_EQ(p->qty->value(), 5);
    row = p->editor_row();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->gift, "7421") << "a name the catalogue knows once is stored by its id";
    EXPECT_EQ(row->name, "Rose");
    EXPECT_EQ(row->qty, 5);
    p->act->setCurrentIndex(p->act->findData("totem"));
    p->act->setCurrentIndex(p->act->findData("golden_apples"));
    EXPECT_EQ(p->qty->value(), 3);
    EXPECT_EQ(p->editor_row()->qty, std::nullopt) << "the default is not stored";

    // OFF stays OFF.
    pick(*p, "Off");
    ASSERT_TRUE(p->editor_row());
    EXPECT_FALSE(p->editor_row()->enabled);
}

TEST_F(GiftEditorTest, QuantityFieldPerAction) {
    auto p = make();
    pick(*p, "Rose");
    struct Case {
        const char* action;
        bool shown;
        QString label, placeholder, tip_start, hint;
    };
    const std::vector<Case> cases{
        {"golden_apples", true, "Quantity", "Default 3", "Default 3, 1 to ", ""},
        {"pr_add_balls", true, "Balls per gift", "Default 10", "Default 10, 1 to ", ""},
        {"totem", false, "Quantity", "Not adjustable for this action", "", ""},
        {"sound_only", false, "Quantity", "Not adjustable for this action", "",
         "Sound Only: nothing happens in the game; the sound below plays."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        p->act->setCurrentIndex(p->act->findData(c.action));
        EXPECT_EQ(!p->qty->isHidden(), c.shown);
        EXPECT_EQ(p->qty_lbl->text(), c.label);
        EXPECT_EQ(p->qty->placeholderText(), c.placeholder);
        if (c.tip_start.isEmpty()) {
            EXPECT_TRUE(p->qty->toolTip().isEmpty());
        } else {
            EXPECT_TRUE(p->qty->toolTip().startsWith(c.tip_start)) << p->qty->toolTip().toStdString();
        }
        EXPECT_EQ(p->ed_hint->text(), c.hint);
        EXPECT_EQ(p->ed_hint->isHidden(), c.hint.isEmpty());
    }
}

TEST(GiftAuraTest, DarkPicturesGlowViolet) {
    QPixmap dark(120, 120);
    dark.fill(Qt::black);
    QPixmap red(120, 120);
    red.fill(QColor(220, 30, 30));
    const QImage a = _aura_framed(dark).toImage(), b = _aura_framed(red).toImage();
    EXPECT_EQ(a.size(), QSize(200, 170));
    const QColor glow_a = a.pixelColor(100, 160), glow_b = b.pixelColor(100, 160);
    EXPECT_GT(glow_a.blue(), glow_a.red()) << "violet around a dark picture";
    EXPECT_GT(glow_b.red(), glow_b.blue()) << "its own colour around a bright one";
    EXPECT_EQ(b.pixelColor(100, 85), QColor(220, 30, 30)) << "the picture in the middle";
}

}  // namespace
}  // namespace ostrel::qtui::gifts
