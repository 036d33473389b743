// The main window's world actions as the dashboard reaches them: Next World offered from the
// snapshot and the New World state, its button turned off and the switch handed to the loop.

#include <gtest/gtest.h>

#include <QPushButton>
#include <any>

#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/pages/dashboard.hpp"
#include "shell_fixture.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

class ShellWorldTest : public ostrel::testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        dialogs::clear_shown_for_tests();
        tune = [this](MainWindow::Options& o) {
            o.engine_ready = [] { return true; };
            o.take_job = [this](const std::string& name, std::any&) {
                jobs.push_back(name);
                return true;  // held: the switch's answer never matters to the window
            };
        };
    }
    void TearDown() override {
        dialogs::clear_auto_answer();
        ShellTest::TearDown();
    }
    std::vector<std::string> jobs;
};

TEST_F(ShellWorldTest, TheDashboardOffersNextWorldAndHandsTheSwitchOver) {
    auto w = make("survival");
    auto* d = dynamic_cast<pages::Dashboard*>(w->dashboard);
    ASSERT_NE(d, nullptr);
    const Json snap =
        Json::parse(R"({"pool": {"ready": 1, "generating": 0, "switching": false, "confirm": true},
                                      "mc": {"online": true, "player": "Streamer"}})");
    EXPECT_TRUE(w->world_actions->can_next_world(snap));
    w->resetting = true;
    EXPECT_FALSE(w->world_actions->can_next_world(snap));
    w->resetting = false;

    w->keep_snapshot(std::make_shared<const Json>(snap));
    dialogs::set_auto_answer([](const QString&, const QString&, const QStringList&) {
        return dialogs::Answer{"ok", false};
    });
    d->next_btn->setEnabled(true);
    d->next_btn->click();
    ASSERT_FALSE(dialogs::shown().empty());
    EXPECT_EQ(dialogs::shown().back().first, "Next World");
    EXPECT_FALSE(d->next_btn->isEnabled());
    EXPECT_EQ(jobs, (std::vector<std::string>{"worlds.next_world"}));
    // The progress text reaches the dashboard's reader as a plain text.
    w->reset_status = "saving the world and stopping the Minecraft server...";
    EXPECT_EQ(static_cast<std::string>(w->reset_status),
              "saving the world and stopping the Minecraft server...");
}

}  // namespace
