// The Block Destruction controller through the real bridge in the mode "blocks": the start-up, the
// snapshot's "blocks" summary, the test ops and the landed controls, and the block list facade.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/snapshot.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/ops/blocks.hpp"
#include "ostrel/sim/mock_blocks.hpp"
#include "ostrel/sim/mock_survival.hpp"

namespace ostrel::testing {
namespace {

// Each test starts a bridge through start_in, hands ops to its loop with call and waits for them
// before reading the state they changed. In the blocks mode that state comes mostly from the
// snapshot, so an op is checked by what the bridge publishes as well as by its answer. The first
// test builds up one running state, so its steps depend on their order; the second expects the ops
// to end with an error in Survival.
class BlocksOpsTest : public BridgeTest {
protected:
    Backend& start_in(const std::string& mode) {
        mock_survival::install_survival_handlers(server);
        mock_blocks::install_blocks_handlers(server);
        registry->set_server(
            mode, [this](const Json&) { return make_server(); }, true);
        if (mode != "survival") {
            // The mode's own configuration file (the settings save writes it), on the test's server.
            const Json minecraft = cfg["minecraft"];
            cfg = modes::load(mode, root() / "config.json");
            // load replaced the whole cfg, so the section copied beforehand goes back in;
            // otherwise the connection values would come from the mode's file.
            cfg["minecraft"] = minecraft;
            cfg["world_pool"]["enabled"] = false;
        }
        BackendOptions o;
        o.mode = mode;
        o.start_server = false;
        return start(o);
    }
    Json blocks_summary(Backend& b) {
        return b.call([&b] { return snapshot(b); }).get()["blocks"];
    }
};

TEST_F(BlocksOpsTest, TheModeRunsAndTheOpsReachItsController) {
    Backend& b = start_in("blocks");
    ASSERT_FALSE(b.error()) << *b.error();
    EXPECT_EQ(b.app_mode(), "blocks");
    ASSERT_TRUE(eventually([&] { return count(log::Level::INFO, "gui", READY) == 1; }));
    Json s = blocks_summary(b);
    // Pins the number of keys: adding or dropping a summary entry fails here until this figure is
    // changed.
    EXPECT_EQ(s.size(), 24u);

    const auto votes = b.call(ops::blocks::simulate_votes("stone", 3)).wait_for(20.0);
    EXPECT_EQ(votes, (ops::blocks::SimulatedVotes{"Stone", 3}));
    s = blocks_summary(b);
    ASSERT_FALSE(s["ranking"].empty());
    EXPECT_EQ(s["ranking"][0], (Json::array({"stone", "Stone", 3})));
    // Simulated votes are enough to show test mode; start_test has not been called yet.
    EXPECT_EQ(s["test_mode"], true);

    b.call(ops::blocks::toggle_timer("button")).wait_for(20.0);
    EXPECT_EQ(blocks_summary(b)["manual"], true);

    const std::string saved = b.call(ops::blocks::save_settings(Json{{"round_s", 120}})).wait_for(20.0);
    EXPECT_EQ(saved, ops::blocks::SAVED);
    b.call(ops::blocks::apply_settings()).wait_for(20.0);
    // Read after both saving and applying: the integer round_s 120 comes back as the duration
    // 120.0.
    EXPECT_EQ(blocks_summary(b)["duration"], 120.0);

    // The flag is still true from before, so it is cleared first; otherwise the start_test check
    // would prove nothing.
    b.call(ops::blocks::end_test()).wait_for(20.0);
    EXPECT_EQ(blocks_summary(b)["test_mode"], false);
    b.call(ops::blocks::start_test()).wait_for(20.0);
    EXPECT_EQ(blocks_summary(b)["test_mode"], true);

    const std::string answer = b.call(ops::blocks::delete_now("xyz")).wait_for(20.0);
    // An unknown name gives a normal text answer, not a failed future.
    EXPECT_EQ(answer, "'xyz' is not a block name viewers could vote for.");

    // The votable list once the plugin-ready work has fetched it.
    ASSERT_TRUE(eventually([&] { return !b.block_types().empty(); }));
    EXPECT_EQ(b.block_types(),
              (std::vector<std::string>{"stone", "dirt", "grass_block", "sand", "gravel", "oak_log"}));
}

TEST_F(BlocksOpsTest, SurvivalHasNoBlockController) {
    Backend& b = start_in("survival");
    ASSERT_FALSE(b.error()) << *b.error();
    EXPECT_TRUE(b.block_types().empty());
    // The braced list makes all five calls before the first wait, so the ops are handed over
    // together.
    for (auto f : {b.call(ops::blocks::start_test()), b.call(ops::blocks::end_test()),
                   b.call(ops::blocks::toggle_timer("button")), b.call(ops::blocks::restart_round()),
                   b.call(ops::blocks::apply_settings())}) {
        ASSERT_TRUE(f.wait_ready(10.0));
        EXPECT_TRUE(f.error());
    }
    auto votes = b.call(ops::blocks::simulate_votes("stone", 3));
    ASSERT_TRUE(votes.wait_ready(10.0));
    EXPECT_TRUE(votes.error());
    auto del = b.call(ops::blocks::delete_now("stone"));
    ASSERT_TRUE(del.wait_ready(10.0));
    EXPECT_TRUE(del.error());
}

}  // namespace
}  // namespace ostrel::testing
