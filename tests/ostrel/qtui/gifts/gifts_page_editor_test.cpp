// The gift editor: what it shows for no gift, a gift without an assignment and assigned rows, the
// quantity field per action, and the row it sets.

#include <QComboBox>
#include <QIntValidator>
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

// Drives the gift editor of a GiftsPage built over a catalogue file and a config written for the
// test, then reads back its widgets and the row that editor_row() would store. The page tests call
// make() first, since it fills the services object that the page is handed, and then load a gift,
// either by picking its row in the list or by passing an item straight to _set_editor. The tests
// after them need no page: one checks how QtyField parses text and bounds typing, the other
// compares pixels of framed pictures inside and outside the picture's square.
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
                                           {"id": 50, "name": "Cap", "coins": 2},
                                           {"id": 60, "name": "Twin", "coins": 1},
                                           {"id": 61, "name": "TWIN", "coins": 1}])")}}
                .dump());
        Json cfg = Json::object();
        // The defaults the quantity test expects come from here: count 3 for golden_apples and n
        // 10 for pr_add_balls. The other actions give the editor nothing to adjust or, like
        // god_kit, a second name for the warning.
        cfg["actions"] = Json::parse(R"({
            "golden_apples": {"type": "give", "items": [{"item": "enchanted_golden_apple", "count": 3}]},
            "totem": {"type": "give", "items": [{"item": "totem_of_undying", "count": 1, "equip": "weapon.offhand"}]},
            "god_kit": {"type": "give", "items": [{"item": "a", "count": 1, "equip": "armor.head"}, {"item": "b", "count": 1}]},
            "pr_add_balls": {"type": "playrooms", "op": "add", "n": 10},
            "sound_only": {"type": "sound"}})");
        // Three gifts make three list rows; the _disabled key is not a gift and adds none. Duo and
        // Off are missing from the catalogue, so they are known by their assignment alone.
        cfg["gifts"] =
            Json::parse(R"({"Rose": "golden_apples_x5", "Duo": ["god_kit", "totem"], "Off": "totem",
                                       "_disabled": ["Off"]})");
        // A stored quantity is an action of its own that points back by _base: Rose runs
        // golden_apples_x5, and the editor shows that as golden_apples with 5 in the quantity
        // field.
        cfg["actions"]["golden_apples_x5"] = Json::parse(
            R"({"type": "give", "items": [{"item": "enchanted_golden_apple", "count": 5}], "_base": "golden_apples"})");
        // This copies cfg, so every edit of it has to come before this line to reach the page.
        s.cfg = std::make_shared<const Json>(cfg);
        s.gift_state = state;
        return std::make_unique<GiftsPage>(s);
    }
    // Goes through the view's current index, so the editor is filled by the selection itself. The
    // key must be that of a listed gift.
    static void pick(GiftsPage& p, const QString& key) {
        p.view->setCurrentIndex(p.model->index(p.model->row_of(key)));
    }
    // A member and not a local of make(), so that it outlives the page, which is a local of the
    // test body.
    ostrel::testing::FakeWindowServices s;
};

// The steps share one page and their order matters: the state with no gift can only be seen before
// the first pick.
TEST_F(GiftEditorTest, WhatTheEditorShows) {
    auto p = make();
    ASSERT_EQ(p->model->items().size(), 3u);

    // No gift.
    EXPECT_EQ(p->ed_name->text(), "Pick a gift");
    // isHidden() and not isVisible(): the page is never shown, so isVisible() would be false for
    // every child whatever the editor did.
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
    // No catalogue entry matches Duo, so the key itself is stored and the separate name stays
    // empty.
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
    // The detour through totem is needed because a combo box signals only a change of index;
    // choosing the action already shown would leave the 5 in place.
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
        QString label, placeholder, tip, hint;
        int top;  // the validator's maximum; 0: not checked
    };
    const std::vector<Case> cases{
        {"golden_apples", true, "Quantity", "Default 3", "Default 3, 1 to 1,000", "", 1000},
        {"pr_add_balls", true, "Balls per gift", "Default 10", "Default 10, 1 to 100,000", "", 100000},
        {"totem", false, "Quantity", "Not adjustable for this action", "", "", 0},
        {"sound_only", false, "Quantity", "Not adjustable for this action", "",
         "Sound Only: nothing happens in the game; the sound below plays.", 0},
    };
    // One page runs through all the cases, so each also shows that nothing remains of the one
    // before: after pr_add_balls the label must go back from "Balls per gift" to "Quantity" and
    // the tip must be empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        p->act->setCurrentIndex(p->act->findData(c.action));
        EXPECT_EQ(!p->qty->isHidden(), c.shown);
        EXPECT_EQ(p->qty_lbl->text(), c.label);
        EXPECT_EQ(p->qty->placeholderText(), c.placeholder);
        EXPECT_EQ(p->qty->toolTip(), c.tip);
        if (!c.shown) {
            EXPECT_FALSE(p->qty->isEnabled());
            EXPECT_EQ(p->qty->text(), "");
        }
        if (c.top != 0) {
            const auto* v = qobject_cast<const QIntValidator*>(p->qty->validator());
            ASSERT_TRUE(v);
            EXPECT_EQ(v->top(), c.top);
            EXPECT_EQ(v->bottom(), 1);
        }
        EXPECT_EQ(p->ed_hint->text(), c.hint);
        EXPECT_EQ(p->ed_hint->isHidden(), c.hint.isEmpty());
    }
}

TEST_F(GiftEditorTest, NameKnownToTheCatalogueOnceIsStoredById) {
    // The catalogue has "Twin" and "TWIN" under two ids: that name resolves to no id.
    auto p = make();
    struct Case {
        QString key;
        std::string gift, name;
    };
    // Matching ignores case: rOSE finds only Rose and is stored as 7421 with the catalogue's
    // spelling. twin finds both 60 and 61, and Nobody finds nothing, so these two keep the key as
    // given and no name.
    for (const auto& c : {Case{"rOSE", "7421", "Rose"}, Case{"ROSE", "7421", "Rose"},
                          Case{"twin", "twin", ""}, Case{"Nobody", "Nobody", ""}}) {
        SCOPED_TRACE(c.key.toStdString());
        p->_set_editor(p->_item(c.key, std::nullopt, std::nullopt));
        p->act->setCurrentIndex(p->act->findData("totem"));
        const auto row = p->editor_row();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->gift, c.gift);
        EXPECT_EQ(row->name, c.name);
        EXPECT_TRUE(row->enabled) << "a new assignment starts ON";
    }
}

TEST(GiftQtyFieldTest, ValueIsDigitsOnlyAndNotClamped) {
    QtyField f;
    struct Case {
        QString text;
        std::optional<std::int64_t> value;
    };
    // Signs, inner spaces and letters give no value, while outer spaces are trimmed. 0 and 250000
    // lie outside the validator's range and still come back unchanged, because setText() does not
    // consult the validator; a caller of value() has to expect such numbers.
    for (const auto& c : {Case{"", std::nullopt}, Case{"   ", std::nullopt}, Case{"+5", std::nullopt},
                          Case{"-5", std::nullopt}, Case{"1 2", std::nullopt}, Case{"5x", std::nullopt},
                          Case{" 12 ", 12}, Case{"0", 0}, Case{"250000", 250000}}) {
        SCOPED_TRACE(c.text.toStdString());
        f.setText(c.text);
        EXPECT_EQ(f.value(), c.value);
    }
    f.setValue(std::nullopt);
    EXPECT_EQ(f.text(), "");
    f.setValue(42);
    EXPECT_EQ(f.text(), "42");

    // One validator, from 1 to 1,000 at first; set_max moves its top and leaves the text.
    const auto* v = qobject_cast<const QIntValidator*>(f.validator());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->bottom(), 1);
    EXPECT_EQ(v->top(), 1000);
    f.set_max(100000);
    // The same validator object is kept, which is why v can still be read after set_max.
    EXPECT_EQ(f.validator(), v);
    EXPECT_EQ(v->top(), 100000);
    EXPECT_EQ(v->bottom(), 1);
    EXPECT_EQ(f.text(), "42");
}

// The glow of a picture outside the picture itself.
QImage glow_only(QImage img) {
    // Clears x 40 to 159 and y 25 to 144, the square the picture fills, so that two images with
    // different pictures can be compared by their glow alone. The image is taken by value, so the
    // caller's stays whole.
    for (int y = 25; y < 145; ++y)
        for (int x = 40; x < 160; ++x) img.setPixelColor(x, y, Qt::transparent);
    return img;
}

TEST(GiftAuraTest, DarkPicturesGlowViolet) {
    const auto filled = [](QSize size, QColor c) {
        QPixmap pm(size);
        pm.fill(c);
        return pm;
    };
    // #9B7BFF is bright and opaque, so its own glow is the violet one that dark pictures get.
    const QImage violet =
        glow_only(_aura_framed(filled({120, 120}, QColor("#9B7BFF"))).toImage().convertToFormat(QImage::Format_ARGB32));
    // Opaque black, full transparency and a near-black all have to fall back to the violet glow.
    // They are 64 pixels wide against 120 for the reference, so the glow must not depend on the
    // source size either.
    for (const QColor c : {QColor(Qt::black), QColor(Qt::transparent), QColor(10, 10, 10)}) {
        SCOPED_TRACE(c.name(QColor::HexArgb).toStdString());
        // Both sides are converted to the same format, so the comparison below comes down to
        // pixels.
        const QImage a = _aura_framed(filled({64, 64}, c)).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(a.size(), QSize(200, 170));
        EXPECT_EQ(glow_only(a), violet);
    }
    const QImage red = glow_only(
        _aura_framed(filled({120, 120}, QColor(220, 30, 30))).toImage().convertToFormat(QImage::Format_ARGB32));
    EXPECT_NE(red, violet);
    // The picture's last row is 144, so y 150 lies just below it, in the glow.
    const QColor glow = red.pixelColor(100, 150);
    EXPECT_GT(glow.red(), glow.blue()) << "its own colour around a bright one";

    // Any size fills exactly (40, 25, 120, 120).
    for (const QSize size : {QSize(1, 1), QSize(30, 60), QSize(500, 500)}) {
        SCOPED_TRACE(size.width());
        const QImage b = _aura_framed(filled(size, QColor(220, 30, 30))).toImage();
        EXPECT_EQ(b.size(), QSize(200, 170));
        // The corners follow from the size: 40 + 120 - 1 = 159 and 25 + 120 - 1 = 144. The 30 by
        // 60 picture must reach them too, so it is not letterboxed.
        for (const QPoint in : {QPoint(40, 25), QPoint(159, 144), QPoint(100, 85)})
            EXPECT_EQ(b.pixelColor(in), QColor(220, 30, 30)) << in.x() << "," << in.y();
        // One pixel beyond each of the four sides, where the picture's plain colour must already
        // have ended.
        for (const QPoint out : {QPoint(39, 85), QPoint(160, 85), QPoint(100, 24), QPoint(100, 145)})
            EXPECT_NE(b.pixelColor(out), QColor(220, 30, 30)) << out.x() << "," << out.y();
    }
}

}  // namespace
}  // namespace ostrel::qtui::gifts
