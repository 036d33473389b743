// The Countdown window, Block Narrator and Gift Wardens cards over FakeWindowServices.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "log_lines.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/kit/controls/shortcut_edit.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/stream/color_field.hpp"
#include "ostrel/qtui/stream/countdown_card.hpp"

namespace ostrel::qtui::blocks {
namespace {

using testing::FakeWindowServices;

// Records the stores; the published configuration takes them as the engine would.
class StorePage : public BlocksPage {
public:
    // Calls build() here and not from the base constructor, because a virtual call made during
    // base construction would reach BlocksPage's own _set and bypass this recorder. By this point
    // `fake` and `stored` are set up as well.
    StorePage(FakeWindowServices& s) : BlocksPage(s, {}, TITLE, SUBTITLE), fake(s) { build(); }
    bool _set(const Json& values) override {
        stored.push_back(values.dump());
        // The published configuration is const and shared, so it is copied, changed and published
        // anew. Keys not named in `values` stay, and a missing "blocks" object is created by the
        // first assignment.
        Json cfg = *fake.cfg;
        for (const auto& [k, v] : values.items()) cfg["blocks"][k] = v;
        fake.cfg = std::make_shared<const Json>(cfg);
        return true;
    }
    FakeWindowServices& fake;
    // Each entry is the compact dump of one store, which lets the tests compare plain strings and
    // count the stores too.
    std::vector<std::string> stored;
};

class BlocksCardsTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        // Has no "blocks" object, so a page built on it shows its defaults.
        s.cfg = std::make_shared<const Json>(Json{{"mode", "blocks"}});
    }
    FakeWindowServices s;
};

TEST_F(BlocksCardsTest, NarratorSwitchStoresAtOnceAndTheVolumeOnceItRests) {
    StorePage p(s);
    EXPECT_FALSE(p.narr_box->isChecked());
    EXPECT_EQ(p.narr_vol->value(), 80);
    EXPECT_EQ(p.narr_vol_lbl->text(), "80 %");
    // Filling the controls while building must neither store nor start a wait.
    EXPECT_TRUE(p.stored.empty());
    EXPECT_TRUE(s.scheduler_fake().calls.empty());

    p.narr_box->click();
    p.narr_box->click();
    EXPECT_EQ(p.stored, (std::vector<std::string>{R"({"narrator":true})", R"({"narrator":false})"}));
    p.stored.clear();

    // The label follows each move at once although nothing is stored yet.
    for (int v : {70, 60, 50, 40}) {
        p.narr_vol->setValue(v);
        EXPECT_EQ(p.narr_vol_lbl->text(), QString::number(v) + " %");
    }
    // Four waits are fired here, but the first three were overtaken by later moves, so a single
    // store of 40 results.
    s.scheduler_fake().fire_all();  // the first four waits ran out: only the last move counts
    p.narr_vol->setValue(30);
    EXPECT_EQ(p.narr_vol_lbl->text(), "30 %");
    // The move to 30 has only started its wait, so the list still holds just the 40.
    EXPECT_EQ(p.stored, (std::vector<std::string>{R"({"narrator_volume":40})"}));
    p.stored.clear();
    p.narr_vol->setValue(35);
    p.narr_vol->setValue(30);  // within the wait: it starts again
    // Three waits are open now, for 30, 35 and 30 again; only the newest counts, which gives one
    // store of 30.
    s.scheduler_fake().fire_all();
    EXPECT_EQ(p.stored, (std::vector<std::string>{R"({"narrator_volume":30})"}));
    for (const auto& call : s.scheduler_fake().calls) EXPECT_EQ(call.ms, 400);
}

TEST_F(BlocksCardsTest, StoredVolumeAndNarratorFill) {
    s.cfg = std::make_shared<const Json>(
        Json::parse(R"({"blocks": {"narrator": true, "narrator_volume": 35.7}})"));
    StorePage p(s);
    EXPECT_TRUE(p.narr_box->isChecked());
    // The fraction is cut off, not rounded: 35.7 becomes 35, not 36.
    EXPECT_EQ(p.narr_vol->value(), 35);
    EXPECT_EQ(p.narr_vol_lbl->text(), "35 %");
    // Showing a stored value must not be taken for a change by the user.
    EXPECT_TRUE(p.stored.empty());
}

TEST_F(BlocksCardsTest, WardenModeShowsWhatTheConfigurationHolds) {
    // Only "normal" selects the second segment. Null and the unknown "aggressive" both fall back
    // to the persistent mode, and showing the fallback does not write it back.
    for (auto [stored, index, text] : std::vector<std::tuple<Json, int, std::string>>{
             {Json("normal"), 1, "Active: Normal Warden AI."},
             {Json("persistent"), 0, "Active: Persistent Chase."},
             {Json(nullptr), 0, "Active: Persistent Chase."},
             {Json("aggressive"), 0, "Active: Persistent Chase."}}) {
        s.cfg = std::make_shared<const Json>(Json{{"blocks", {{"warden_mode", stored}}}});
        StorePage p(s);
        EXPECT_EQ(p.warden_seg->index(), index) << stored;
        EXPECT_EQ(p.warden_lbl->text().toStdString(), text);
        EXPECT_TRUE(p.stored.empty());
    }
    s.cfg = std::make_shared<const Json>(Json::object());
    StorePage p(s);
    p.warden_seg->buttons()[1]->click();
    // The label already reads the new mode when click() returns, and each click makes a store of
    // its own.
    EXPECT_EQ(p.warden_lbl->text(), "Active: Normal Warden AI.");
    p.warden_seg->buttons()[0]->click();
    EXPECT_EQ(p.warden_lbl->text(), "Active: Persistent Chase.");
    EXPECT_EQ(p.stored,
              (std::vector<std::string>{R"({"warden_mode":"normal"})", R"({"warden_mode":"persistent"})"}));
}

TEST_F(BlocksCardsTest, PreviewGoesToTheEngineOnlyWithABlockController) {
    StorePage p(s);
    s.answer<void>("blocks.narrator_preview");
    QPushButton* preview = nullptr;
    // Finds the button by its caption among the page's descendants, so a changed caption makes the
    // assertion below fail.
    for (QPushButton* b : p.findChildren<QPushButton*>())
        if (b->text() == "Preview") preview = b;
    ASSERT_TRUE(preview);
    // Without a block controller the click says why instead of falling silent.
    struct Case {
        const char* snap;
        std::string why;
    };
    const Case cases[] = {
        {R"({"ready": false})", "The app is still starting."},
        {R"({"ready": false, "waiting": "Start the server once to prepare the Block Destruction world."})",
         "Start the server once to prepare the Block Destruction world."},
        {R"({"ready": false, "error": "No Java found"})", "The app could not start: No Java found"},
    };
    // No controller is set during these rows, so the click takes its explanation from the
    // snapshot.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snap);
        s.snap = std::make_shared<const Json>(Json::parse(c.snap));
        s.shown.clear();
        preview->click();
        EXPECT_EQ(s.shown, std::vector<std::string>{"info|Block Narrator|" + c.why});
    }
    EXPECT_TRUE(s.called.empty());
    s.shown.clear();
    // The snapshot still holds the last row's start-up error. The preview goes through all the
    // same, so the controller's presence decides and not the snapshot.
    s.controller = ControllerInfo{"blocks", false};
    preview->click();
    EXPECT_EQ(s.called, (std::vector<std::string>{"blocks.narrator_preview"}));
    EXPECT_TRUE(s.shown.empty());
    EXPECT_TRUE(p.stored.empty());
}

// The real page's countdown card: between the Pause and Block Narrator cards, its controls
// reachable under the page's names, building saving nothing, and a change going through the
// settings op, its record and the page's host.
TEST_F(BlocksCardsTest, TheCountdownCardSitsOnThePageAndSavesThroughItsHost) {
    s.cfg = std::make_shared<const Json>(
        Json::parse(R"({"mode": "blocks", "blocks": {"timer": {"background": "dark", "size": 300,
                        "digits": "font", "ring_color": "#112233"}}})"));
    int opened = 0;
    int changed = 0;
    std::vector<std::string> picked;
    BlocksPageHost host;
    host.countdown = [&] { ++opened; };
    host.settings_changed = [&] { ++changed; };
    host.pick_color = [&](const QColor& initial, QWidget*, const QString& title) {
        picked.push_back(initial.name(QColor::HexRgb).toUpper().toStdString() + " " + title.toStdString());
        // A default QColor is invalid, which stands for a cancelled dialog: the call is recorded
        // and no colour is saved.
        return QColor();
    };
    testing::LogLines gui;
    BlocksPage p(s, host);
    stream::CountdownCard* card = p.countdown_card;
    ASSERT_TRUE(card);
    EXPECT_TRUE(s.called.empty());
    EXPECT_TRUE(gui.lines().empty());

    // Its place among the page's cards.
    int at = -1;
    int pause_at = -1;
    int narrator_at = -1;
    for (int i = 0; i < p.body->count(); ++i) {
        // widget() is null for layout items that are not widgets, hence the check on `w` below.
        // The pause and narrator cards are recognised by a control they contain.
        QWidget* w = p.body->itemAt(i)->widget();
        if (w == card) at = i;
        if (w && w->isAncestorOf(p.key_edit)) pause_at = i;
        if (w && w->isAncestorOf(p.narr_box)) narrator_at = i;
    }
    // If nothing was found, all three indexes stay -1 and this comparison fails, -1 against 0, so
    // a missing card cannot pass.
    EXPECT_EQ(at, pause_at + 1);
    EXPECT_EQ(narrator_at, at + 1);

    // The page's names point at the card's controls, filled from the stored look.
    EXPECT_EQ(p.bg_seg, card->bg_seg);
    EXPECT_EQ(p.bg_seg->index(), 3);
    EXPECT_EQ(p.bg_hex, card->bg_hex);
    // The size is checked first; together with the loop over the card's own keys it proves that
    // both maps hold the same entries.
    ASSERT_EQ(p.tfields.size(), 5u);
    for (const auto& [key, field] : card->tfields) EXPECT_EQ(p.tfields.at(key), field) << key;
    EXPECT_EQ(p.tfields.at("size")->text(), "300");
    ASSERT_EQ(p.cfields.size(), 6u);
    for (const auto& [key, field] : card->cfields) EXPECT_EQ(p.cfields.at(key), field) << key;
    EXPECT_EQ(p.cfields.at("ring_color")->field->text(), "#112233");
    EXPECT_EQ(p.top_box, card->top_box);
    EXPECT_EQ(p.dig_box, card->dig_box);
    EXPECT_EQ(p.ringnum_box, card->ringnum_box);
    EXPECT_EQ(p.lbl_box, card->lbl_box);
    // The stored "digits" value "font" is what leaves this box unchecked.
    EXPECT_FALSE(p.dig_box->isChecked());

    // A change saves through the settings op, not the page's own `_set`, and reaches the host.
    s.answer<std::string>("blocks.save_settings", std::string("saved"));
    p.bg_seg->buttons()[2]->click();
    EXPECT_EQ(s.called, std::vector<std::string>{"blocks.save_settings"});
    // take() also empties the record, so the later check for no lines speaks about the failed save
    // alone.
    EXPECT_EQ(gui.take(), std::vector<std::string>{"Countdown window: background=transparent"});
    EXPECT_EQ(changed, 1);
    card->open_btn->click();
    EXPECT_EQ(opened, 1);
    // The colour rows open the window's colour dialog.
    p.cfields.at("ring_color")->pick_button->click();
    // The picker is given the stored ring colour as its start and the row's name as its title.
    EXPECT_EQ(picked, std::vector<std::string>{"#112233 Ring colour"});

    // A failed save: the dialog, no record, nothing handed on.
    s.answer<std::string>("blocks.save_settings", std::string("disk full"));
    p.top_box->click();
    EXPECT_EQ(s.shown.back(), "error|Countdown window|Could not save: disk full");
    EXPECT_TRUE(gui.lines().empty());
    // Still 1 from the background change: neither the cancelled colour nor the failed save
    // notified the host.
    EXPECT_EQ(changed, 1);
}

}  // namespace
}  // namespace ostrel::qtui::blocks
