// Saving on the gift page over the real engine: config.json rewritten in its two gift sections only
// (the rest byte for byte, the previous text kept as .json.bak), the engine handed the new table at
// once, and the next simulated gift given with the saved quantity by the simulated game server.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <mutex>
#include <nlohmann/json.hpp>

#include "e2e_harness.hpp"
#include "log_lines.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/qtui/gameplay/gameplay_page.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/tiktok/source.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/log.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

class GiftSaveE2e : public ostrel::testing::E2eTest {
protected:
    void TearDown() override {
        E2eTest::TearDown();
    }
    std::shared_ptr<ostrel::testing::LogLines> records = std::make_shared<ostrel::testing::LogLines>();

    // The engine runs on a copy of the shipped file in the test's ROOT, so a save writes there; the
    // shipped text.
    std::string use_config_copy() {
        const auto file = root_.path() / "config.json";
        const std::string original =
            read_text(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
        ostrel::testing::write_file(file, original);
        Json loaded = load_config(file);
        for (const char* k : {"rcon_port", "rcon_password"}) loaded["minecraft"][k] = cfg["minecraft"][k];
        loaded["world_pool"]["enabled"] = false;
        loaded["tiktok"]["username"] = "anna";
        cfg = loaded;
        return original;
    }
};

// Without a copy of its own, an end-to-end test's engine still runs on a copy: a page's Save never
// writes the shipped file in the source tree.
TEST_F(GiftSaveE2e, TheEngineNeverRunsOnTheShippedFile) {
    start();
    const std::filesystem::path shipped = std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json";
    const std::filesystem::path used = (*bridge->config())["_path"].get<std::string>();
    EXPECT_FALSE(std::filesystem::equivalent(used, shipped)) << used;
}

TEST_F(GiftSaveE2e, SavedQuantityReachesTheGameAndOnlyTheGiftSectionsChange) {
    const auto file = root_.path() / "config.json";
    const std::string original = use_config_copy();

    MainWindow& w = start();
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    auto* p = dynamic_cast<gifts::GiftsPage*>(w.gifts);
    ASSERT_NE(p, nullptr);
    const int at = p->model->row_of("GG");
    ASSERT_GE(at, 0);
    p->view->setCurrentIndex(p->model->index(at));
    p->qty->setText("10");
    ASSERT_TRUE(p->on_save());
    EXPECT_EQ(p->status->text(), "Saved. Active now.");
    EXPECT_EQ(p->model->row_of("GG"), at) << "an edited assignment keeps its place";
    EXPECT_EQ(p->model->items()[at].timing, "×10");

    const Json before = parse_json(original);
    std::size_t assigned = 0;
    for (const auto& [k, v] : before["gifts"].items())
        if (!k.starts_with("_")) ++assigned;
    EXPECT_TRUE(records->has("Gift settings saved: " + std::to_string(assigned) +
                             " gift(s) assigned; active immediately"));

    // The file: the previous text kept whole, every other section unchanged, and the gift sections
    // holding the quantity variant.
    const std::string written = read_text(file);
    EXPECT_EQ(read_text(root_.path() / "config.json.bak"), original);
    Json after = parse_json(written);
    EXPECT_EQ(after["gifts"]["GG"], "golden_apples_x10");
    ASSERT_TRUE(after["actions"].contains("golden_apples_x10"));
    EXPECT_EQ(after["actions"]["golden_apples_x10"]["_base"], "golden_apples");
    Json rest_before = before, rest_after = after;
    for (Json* j : {&rest_before, &rest_after}) {
        j->erase("gifts");
        j->erase("actions");
    }
    EXPECT_EQ(rest_after, rest_before);
    const auto first_section = std::min(original.find("\"actions\""), original.find("\"gifts\""));
    ASSERT_NE(first_section, std::string::npos);
    EXPECT_EQ(written.substr(0, first_section), original.substr(0, first_section))
        << "bytes before the sections";

    // The next simulated GG is given ten at a time.
    Backend* b = bridge;
    b->call([b] {
         b->fake()->set_live(true);
         b->source()->connect(b->fake()->username());
     }).get();
    ASSERT_TRUE(pump_until([&] {
        w.poll();
        return SnapView(w.snap()).text("tiktok/state") == "CONNECTED";
    }));
    server.clear_commands();
    b->call([b] { b->fake()->gift(21, "anna", "GG", 6064); }).get();
    const auto given_ten = [&] {
        for (const auto& c : server.commands())
            if (c.starts_with("give ") && c.find("enchanted_golden_apple") != std::string::npos &&
                c.ends_with(" 10"))
                return true;
        return false;
    };
    ASSERT_TRUE(pump_until(given_ten)) << ::testing::PrintToString(server.commands());
}

// A gift assigned by its id on the Gifts page and saved is offered by the Simulated TikTok card at
// once (no restart), and the entry sent from the card gives what the Gifts page assigned.
TEST_F(GiftSaveE2e, AGiftAssignedByIdIsOfferedBySimulatedTikTokAndTriggersItsJobs) {
    const auto file = root_.path() / "config.json";
    use_config_copy();

    MainWindow& w = start();
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    auto* gifts_page = dynamic_cast<gifts::GiftsPage*>(w.gifts);
    auto* play = dynamic_cast<gameplay::GameplayPage*>(w.gameplay);
    ASSERT_NE(gifts_page, nullptr);
    ASSERT_NE(play, nullptr);
    ASSERT_NE(play->sim, nullptr);
    ASSERT_EQ(play->sim_gift->findText("5655"), -1);

    // Assign by id: the Advanced field, an action, Assign (the save).
    gifts_page->assign_btn->click();
    gifts_page->as_adv_btn->click();
    gifts_page->as_id->setText("5655");
    gifts_page->as_act->setCurrentIndex(gifts_page->as_act->findData("golden_apples"));
    ASSERT_TRUE(gifts_page->on_assign_save()) << gifts_page->as_msg->text().toStdString();
    EXPECT_EQ(Json::parse(read_text(file))["gifts"]["5655"], "golden_apples");

    ASSERT_TRUE(connect_live());
    play->refresh(*w.snap());
    const int at = play->sim_gift->findText("5655");
    ASSERT_GE(at, 0) << "the saved gift is offered";
    play->sim_gift->setCurrentIndex(at);
    server.clear_commands();
    play->sim_gift_btn->click();
    const auto given = [&] {
        for (const auto& c : server.commands())
            if (c.starts_with("give ") && c.find("enchanted_golden_apple") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(pump_until(given)) << ::testing::PrintToString(server.commands());
}

}  // namespace
