// The main window's block actions over the real bridge, a block controller of the test's own and
// the simulated server: the look-up through the bridge, the pause shortcut's source reaching the
// controller, and the Lucky Block test's command.

#include <gtest/gtest.h>

#include "e2e_harness.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/controller/mode_control.hpp"
#include "ostrel/qtui/actions/blocks_actions.hpp"
#include "ostrel/qtui/actions/parkour_actions.hpp"
#include "ostrel/sim/mock_survival.hpp"

namespace ostrel::testing {
namespace {

class PauseRecordingBlockApp : public App, public BlockControl {
public:
    using App::App;
    std::string_view mode_id() const override { return "blocks"; }
    void toggle_timer(const std::string& source) override { sources.push_back(source); }
    void restart_round() override {}
    void apply_settings() override {}
    std::vector<std::string> sources;  // loop only
};

class BlocksParkourE2eTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        // Every test runs in its own process: the process's registry is the test's to change.
        ModeRegistry::global().set_controller("blocks", [](const ControllerArgs& a) {
            return std::make_unique<PauseRecordingBlockApp>(
                a.loop, a.cfg, a.mc, a.state_dir.value_or(std::filesystem::path()), a.live, false, a.clock);
        });
    }
};

TEST_F(BlocksParkourE2eTest, PauseShortcutAndLuckyTestThroughTheWindow) {
    mock_survival::install_survival_handlers(server);
    qtui::MainWindow& w = start("blocks");
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    ASSERT_TRUE(w.bd->_bd_app());
    EXPECT_FALSE(w.pk->_pk_app());

    w.bd_toggle_pause("shortcut");
    w.bd->bd_toggle_pause();
    Backend* b = bridge;
    ASSERT_TRUE(pump_until([b] {
        return b->call([b] {
                    return dynamic_cast<PauseRecordingBlockApp*>(b->app())->sources.size();
                }).get() == 2;
    }));
    EXPECT_EQ(b->call([b] { return dynamic_cast<PauseRecordingBlockApp*>(b->app())->sources; }).get(),
              (std::vector<std::string>{"shortcut", "button"}));

    // The Lucky Block test once the snapshot shows the player.
    ASSERT_TRUE(pump_until([&] {
        poll_sync();
        return !SnapView(w.snap()).text("mc/player").empty();
    })) << w.snap()->dump();
    server.clear_commands();
    std::vector<std::string> done;
    w.bd->bd_lucky_test("tnt", [&done](const std::string& why) { done.push_back(why); });
    ASSERT_TRUE(pump_until([&done] { return !done.empty(); }));
    EXPECT_EQ(done, std::vector<std::string>{""});
    EXPECT_EQ(server.count("ttlucky test Streamer tnt TEST"), 1u);
}

}  // namespace
}  // namespace ostrel::testing
