// The Gameplay page in the real main window over the real bridge in the mode "horror" (no
// controller here: the page saves after a failed start-up too): the check box's saves reach
// config_horror.json, the engine's configuration as a job on the loop reads it, and the published
// view.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "e2e_harness.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/qtui/horror/horror_gameplay_page.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/leak_check.hpp"

namespace ostrel::testing {
namespace {

class HorrorGameplayE2eTest : public E2eTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        set_root_for_tests(root_.path());
        engine_set_up(root_.path());
        cfg = modes::load("horror", root_.path() / "config.json");
        // No game and no controller, whatever this build registers for the mode.
        registry = kept_for_life(new ModeRegistry());
        registry->set_server(
            "horror", [](const Json&) { return unavailable_server("horror"); }, false);
        registry->set_controller("horror", {});
        tune_backend = [this](BackendOptions& bo) { bo.modes = registry; };
    }
    Json engine_horror() {
        return bridge->call([this] { return bridge->cfg()["horror"]; }, 10.0);
    }

    ModeRegistry* registry = nullptr;  // lives as long as the bridge, which is never destroyed
};

TEST_F(HorrorGameplayE2eTest, TheCheckBoxReachesTheFileTheEngineAndThePublishedView) {
    qtui::MainWindow& w = start("horror");
    auto* page = dynamic_cast<qtui::horror::HorrorGameplayPage*>(w.gameplay);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->auto_box->isChecked());

    page->auto_box->setChecked(true);
    EXPECT_EQ(engine_horror()["auto_launch"], true);
    EXPECT_EQ((*bridge->config())["horror"]["auto_launch"], true);
    EXPECT_EQ(parse_json(read_file(root_.path() / "config_horror.json"))["horror"]["auto_launch"], true);

    page->auto_box->setChecked(false);
    EXPECT_EQ(engine_horror()["auto_launch"], false);
    EXPECT_EQ((*bridge->config())["horror"]["auto_launch"], false);
    EXPECT_EQ(page->saved_pill->text(), "Saved");
}

}  // namespace
}  // namespace ostrel::testing
