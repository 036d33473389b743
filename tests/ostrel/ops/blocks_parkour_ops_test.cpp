// The block-mode and parkour ops against the real bridge: the Lucky Block test through a test
// controller's gateway to MockPaperServer, and the controls reaching the controller's interfaces.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/controller/mode_control.hpp"
#include "ostrel/ops/blocks.hpp"
#include "ostrel/ops/parkour.hpp"
#include "ostrel/sim/mock_survival.hpp"

namespace ostrel::testing {
namespace {

// A block controller of the test's own: App with the mode id "blocks", recording its controls.
class TestBlockApp : public App, public BlockControl {
public:
    using App::App;
    std::string_view mode_id() const override { return "blocks"; }
    void toggle_timer(const std::string& source) override { calls.push_back("toggle_timer:" + source); }
    void restart_round() override { calls.push_back("restart_round"); }
    void apply_settings() override { calls.push_back("apply_settings"); }
    std::vector<std::string> calls;  // loop only
};

// A parkour controller that answers with the texts it is given.
class TestParkourApp : public App, public ParkourControl {
public:
    using App::App;
    Awaitable<std::string> new_run() override { co_return note("new_run"); }
    Awaitable<std::string> set_level(int level) override {
        co_return note("set_level:" + std::to_string(level));
    }
    Awaitable<std::string> unstuck(std::string source) override { co_return note("unstuck:" + source); }
    Awaitable<void> push_safety() override {
        note("push_safety");
        co_return;
    }
    Awaitable<void> push_victory() override {
        note("push_victory");
        co_return;
    }
    Awaitable<std::string> test_celebration() override { co_return note("test_celebration"); }
    Awaitable<void> cancel_reset() override {
        note("cancel_reset");
        co_return;
    }
    std::string note(std::string call) {
        calls.push_back(call);
        return call == "set_level:7" ? "Could not move to level 7: ERR" : "";
    }
    std::vector<std::string> calls;  // loop only
};

class BlocksParkourOpsTest : public BridgeTest {
protected:
    template <class A>
    Backend& start_mode(const std::string& mode) {
        registry->set_server(
            mode, [this](const Json&) { return make_server(); }, true);
        registry->set_controller(mode, [](const ControllerArgs& a) {
            return std::make_unique<A>(a.loop, a.cfg, a.mc, a.state_dir.value_or(std::filesystem::path()),
                                       a.live, false, a.clock);
        });
        BackendOptions o;
        o.mode = mode;
        o.start_server = false;
        return start(o);
    }
    template <class A>
    std::vector<std::string> calls(Backend& b) {
        return b.call([&b] { return dynamic_cast<A*>(b.app())->calls; }).get();
    }
};

TEST_F(BlocksParkourOpsTest, LuckyBlockTestReachesThePluginThroughTheControllersGateway) {
    mock_survival::install_survival_handlers(server);
    Backend& b = start_mode<TestBlockApp>("blocks");
    ASSERT_FALSE(b.error()) << *b.error();
    EXPECT_EQ(b.app_mode(), "blocks");
    EXPECT_FALSE(b.app_parkour());
    ASSERT_TRUE(
        eventually([&b] { return b.call([&b] { return b.app()->target_player().has_value(); }).get(); }));

    // The controller's own loops talk to the server meanwhile: only the plugin's word is counted.
    const auto lucky = [this] {
        std::vector<std::string> out;
        for (const std::string& c : server.commands())
            if (c.starts_with("ttlucky")) out.push_back(c);
        return out;
    };
    server.clear_commands();
    std::optional<std::string> reply = b.call(ops::blocks::lucky_test("tnt")).wait_for(20.0);
    EXPECT_EQ(lucky(), std::vector<std::string>{"ttlucky test Streamer tnt TEST"});
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->starts_with("LUCKY outcome")) << *reply;

    // A key that is not a plain id never reaches the server.
    server.clear_commands();
    Future<std::optional<std::string>> bad = b.call(ops::blocks::lucky_test("tnt; op Someone"));
    ASSERT_TRUE(bad.wait_ready(10.0));
    EXPECT_TRUE(bad.error());
    EXPECT_TRUE(lucky().empty());

    // The controls reach the block controller with the source.
    b.call(ops::blocks::toggle_timer("shortcut")).wait_for(10.0);
    b.call(ops::blocks::restart_round()).wait_for(10.0);
    b.call(ops::blocks::apply_settings()).wait_for(10.0);
    EXPECT_EQ(calls<TestBlockApp>(b),
              (std::vector<std::string>{"toggle_timer:shortcut", "restart_round", "apply_settings"}));
    // A parkour op meets no parkour controller here.
    Future<std::string> no_run = b.call(ops::parkour::new_run());
    ASSERT_TRUE(no_run.wait_ready(10.0));
    EXPECT_TRUE(no_run.error());
}

// Every id the outcome editor can make (the name's letters and digits joined by "_", of any
// length) may be tested; anything that would change the command's words may not.
TEST(LuckyOutcomeKey, AcceptsEditorIdsAndRefusesWhatWouldSplitTheCommand) {
    const std::string from_long_name(70, 'a');
    struct Case {
        std::string key;
        bool ok;
    };
    for (const Case& c :
         {Case{"tnt", true}, Case{"iron_shovel", true}, Case{"outcome_2", true},
          Case{"full_gold_armor", true}, Case{from_long_name + "_enchanted_golden_apples", true},
          Case{"", false}, Case{"a b", false}, Case{"tnt;op", false}, Case{"x\ny", false},
          Case{"minecraft:tnt", false}, Case{"\u00e9clair", false}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ops::blocks::lucky_outcome_key(c.key), c.ok);
    }
}

TEST_F(BlocksParkourOpsTest, ParkourOpsReachTheParkourController) {
    Backend& b = start_mode<TestParkourApp>("parkour");
    ASSERT_FALSE(b.error()) << *b.error();
    EXPECT_EQ(b.app_mode(), "");
    EXPECT_TRUE(b.app_parkour());
    EXPECT_EQ(b.call(ops::parkour::new_run()).wait_for(10.0), "");
    EXPECT_EQ(b.call(ops::parkour::set_level(7)).wait_for(10.0), "Could not move to level 7: ERR");
    EXPECT_EQ(b.call(ops::parkour::unstuck("shortcut")).wait_for(10.0), "");
    b.call(ops::parkour::push_safety()).wait_for(10.0);
    b.call(ops::parkour::push_victory()).wait_for(10.0);
    EXPECT_EQ(b.call(ops::parkour::test_celebration()).wait_for(10.0), "");
    b.call(ops::parkour::cancel_reset()).wait_for(10.0);
    EXPECT_EQ(calls<TestParkourApp>(b),
              (std::vector<std::string>{"new_run", "set_level:7", "unstuck:shortcut", "push_safety",
                                        "push_victory", "test_celebration", "cancel_reset"}));
    // A block op meets no block controller.
    Future<void> no_pause = b.call(ops::blocks::toggle_timer("button"));
    ASSERT_TRUE(no_pause.wait_ready(10.0));
    EXPECT_TRUE(no_pause.error());
}

}  // namespace
}  // namespace ostrel::testing
