// The Gameplay page's saves through the real settings ops into a real config_playrooms.json: a
// bridge started in the mode "playrooms" with a registry of the test's own that has no Playrooms
// controller (the ops run on the loop without one), and the page over the bridge's services.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine_harness.hpp"
#include "kit_test.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/playrooms/playrooms_gameplay_page.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/paths.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

class PlayroomsRealSaveTest : public KitTest, protected EngineHarness {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        set_root_for_tests(root_.path());
        engine_set_up(root_.path());
        cfg = modes::load("playrooms", root_.path() / "config.json");
        // Whatever the build registers for the mode: here it has no controller.
        registry.set_server("playrooms", {}, false);
        registry.set_controller("playrooms", {});
        BackendOptions bo;
        bo.mode = "playrooms";
        bo.start_server = false;
        bo.modes = &registry;
        make_bridge(bo).start();
        ASSERT_TRUE(bridge->wait_ready(60.0));
        services = std::make_unique<qtui::BridgeServices>(
            &owner, *bridge, [] { return std::make_shared<const Json>(Json::object()); },
            qtui::BridgeServices::Dialogs{
                [this](const std::string& t, const std::string& x) { shown.push_back(t + "|" + x); },
                [this](const std::string& t, const std::string& x) { shown.push_back(t + "|" + x); },
                [](const std::string&, const std::string&, const std::string&) { return false; }});
    }
    void TearDown() override {
        page.reset();
        KitTest::TearDown();
    }
    Json on_disk() const { return parse_json(read_file(root_.path() / "config_playrooms.json")); }

    TempDir root_;
    ModeRegistry registry;
    QObject owner;
    std::unique_ptr<qtui::BridgeServices> services;
    std::unique_ptr<qtui::playrooms::PlayroomsGameplayPage> page;
    std::vector<std::string> shown;
};

TEST_F(PlayroomsRealSaveTest, SwitchesAndTheFollowActionReachTheFileAndTheEngine) {
    page =
        std::make_unique<qtui::playrooms::PlayroomsGameplayPage>(*services, qtui::playrooms::PlayroomsHost{});
    ASSERT_TRUE(page->counter->isChecked());
    page->counter->click();
    EXPECT_EQ(on_disk()["playrooms"]["counter"], false);
    EXPECT_EQ((*bridge->config())["playrooms"]["counter"], false);
    EXPECT_FALSE(page->counter->isChecked());

    page->follow_act->setCurrentIndex(page->follow_act->findData(QString("pr_remove_balls")));
    page->follow_qty->setText("1,000");
    ASSERT_TRUE(page->save_follow());
    const Json follow = {{"action", "pr_remove_balls"}, {"qty", 1000}};
    EXPECT_EQ(on_disk()["follow"], follow);
    EXPECT_EQ((*bridge->config())["follow"], follow);
    EXPECT_TRUE(shown.empty()) << shown[0];
}

}  // namespace
}  // namespace ostrel::testing
