// The Block Narrator and Gift Wardens cards over FakeWindowServices.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"

namespace ostrel::qtui::blocks {
namespace {

using testing::FakeWindowServices;

// Records the stores; the published configuration takes them as the engine would.
class StorePage : public BlocksPage {
public:
    StorePage(FakeWindowServices& s) : BlocksPage(s, {}, TITLE, SUBTITLE), fake(s) { build(); }
    bool _set(const Json& values) override {
        stored.push_back(values.dump());
        Json cfg = *fake.cfg;
        for (const auto& [k, v] : values.items()) cfg["blocks"][k] = v;
        fake.cfg = std::make_shared<const Json>(cfg);
        return true;
    }
    FakeWindowServices& fake;
    std::vector<std::string> stored;
};

class BlocksCardsTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        s.cfg = std::make_shared<const Json>(Json{{"mode", "blocks"}});
    }
    FakeWindowServices s;
};

TEST_F(BlocksCardsTest, NarratorSwitchStoresAtOnceAndTheVolumeOnceItRests) {
    StorePage p(s);
    EXPECT_FALSE(p.narr_box->isChecked());
    EXPECT_EQ(p.narr_vol->value(), 80);
    EXPECT_EQ(p.narr_vol_lbl->text(), "80 %");
    EXPECT_TRUE(p.stored.empty());
    EXPECT_TRUE(s.scheduler_fake().calls.empty());

    p.narr_box->click();
    p.narr_box->click();
    EXPECT_EQ(p.stored, (std::vector<std::string>{R"({"narrator":true})", R"({"narrator":false})"}));
    p.stored.clear();

    for (int v : {70, 60, 50, 40}) {
        p.narr_vol->setValue(v);
        EXPECT_EQ(p.narr_vol_lbl->text(), QString::number(v) + " %");
    }
    s.scheduler_fake().fire_all();  // the first four waits ran out: only the last move counts
    p.narr_vol->setValue(30);
    EXPECT_EQ(p.narr_vol_lbl->text(), "30 %");
    EXPECT_EQ(p.stored, (std::vector<std::string>{R"({"narrator_volume":40})"}));
    p.stored.clear();
    p.narr_vol->setValue(35);
    p.narr_vol->setValue(30);  // within the wait: it starts again
    s.scheduler_fake().fire_all();
    EXPECT_EQ(p.stored, (std::vector<std::string>{R"({"narrator_volume":30})"}));
    for (const auto& call : s.scheduler_fake().calls) EXPECT_EQ(call.ms, 400);
}

TEST_F(BlocksCardsTest, StoredVolumeAndNarratorFill) {
    s.cfg = std::make_shared<const Json>(
        Json::parse(R"({"blocks": {"narrator": true, "narrator_volume": 35.7}})"));
    StorePage p(s);
    EXPECT_TRUE(p.narr_box->isChecked());
    EXPECT_EQ(p.narr_vol->value(), 35);
    EXPECT_EQ(p.narr_vol_lbl->text(), "35 %");
    EXPECT_TRUE(p.stored.empty());
}

TEST_F(BlocksCardsTest, WardenModeShowsWhatTheConfigurationHolds) {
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
    for (QPushButton* b : p.findChildren<QPushButton*>())
        if (b->text() == "Preview") preview = b;
    ASSERT_TRUE(preview);
    preview->click();
    EXPECT_TRUE(s.called.empty());
    s.controller = ControllerInfo{"blocks", false};
    preview->click();
    EXPECT_EQ(s.called, (std::vector<std::string>{"blocks.narrator_preview"}));
    EXPECT_TRUE(p.stored.empty());
}

}  // namespace
}  // namespace ostrel::qtui::blocks
