// The parkour ops through a real bridge running the Parkour controller against the simulated
// plugin, and the same ops in a mode without a parkour run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/ops/parkour.hpp"
#include "ostrel/sim/mock_parkour.hpp"

namespace ostrel::testing {
namespace {

// Plays the parkour ops through a real Backend twice: with a Parkour controller connected to the
// fixture's simulated server, where they must take effect, and in the default mode, where each
// must fail with the same text. start_parkour() prepares handlers, configuration and registry
// before the start and returns once the first connection pass is over. Results are read from the
// op's answer, the snapshot, the log or the commands the server recorded.
class ParkourOpsTest : public BridgeTest {
protected:
    Backend& start_parkour() {
        mock_parkour::install_parkour_handlers(server);
        const int port = server.port();
        const std::string password = server.password();
        // The result replaces the whole configuration, so the connection values are written into
        // it afterwards.
        cfg = parkour::default_config(cfg);
        cfg["minecraft"]["rcon_port"] = port;
        cfg["minecraft"]["rcon_password"] = password;
        registry->set_server(
            "parkour", [this](const Json&) { return make_server(); }, true);
        Backend& b = start({.start_server = false, .mode = "parkour"});
        EXPECT_FALSE(b.error()) << b.error().value_or("");
        EXPECT_TRUE(b.app_parkour());
        // The first connection pass has sent and seen confirmed the plugin's settings.
        EXPECT_TRUE(eventually([this] { return server.count("vlpk punchbar hide") == 1; }));
        return b;
    }
    // Counts the "vlpk" commands the server recorded except "vlpk state": "vlpk safety lava on"
    // counts, a state request does not, so one of those cannot spoil an expected zero.
    std::size_t plugin_commands() const {
        std::size_t n = 0;
        for (const auto& c : server.commands())
            if (c.starts_with("vlpk") && !c.starts_with("vlpk state")) ++n;
        return n;
    }
};

TEST_F(ParkourOpsTest, TheOpsReachTheController) {
    Backend& b = start_parkour();
    EXPECT_EQ(b.call(ops::parkour::set_level(250)).wait_for(20.0), "");
    const auto snap = b.call(ops::engine::snapshot()).wait_for(20.0);
    ASSERT_TRUE(snap && snap->contains("parkour"));
    // The request for 250 is accepted with an empty answer but ends at level 100: it is limited,
    // not refused. The unstuck line below names LEVEL 100 for the same reason.
    EXPECT_EQ((*snap)["parkour"]["level"], 100);

    EXPECT_EQ(b.call(ops::parkour::unstuck("shortcut")).wait_for(20.0), "");
    const log::Record* line = find("parkour", "EMERGENCY UNSTUCK (%s): %s is back at the start of LEVEL %s");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->message(), "EMERGENCY UNSTUCK (shortcut): Streamer is back at the start of LEVEL 100");

    // Forgets what was sent before, so that the counts of exactly 1 cover this push alone. A
    // posted job gives no future, hence the polling.
    server.clear_commands();
    b.post(ops::parkour::push_safety());
    EXPECT_TRUE(eventually([this] {
        return server.count("vlpk safety lava on") == 1 && server.count("vlpk safety void on") == 1;
    }));

    EXPECT_EQ(b.call(ops::parkour::test_celebration()).wait_for(20.0), "");
    b.call(ops::parkour::cancel_reset()).wait_for(20.0);
    EXPECT_EQ(b.call(ops::parkour::new_run()).wait_for(20.0), "");
    EXPECT_EQ((*b.call(ops::engine::snapshot()).wait_for(20.0))["parkour"]["level"], 1);
}

TEST_F(ParkourOpsTest, NoParkourRunInSurvival) {
    mock_parkour::install_parkour_handlers(server);
    Backend& b = start({.start_server = false});
    ASSERT_FALSE(b.error());
    EXPECT_FALSE(b.app_parkour());
    server.clear_commands();
    // Generic because the futures may differ in type. take() has to throw the job's failure;
    // coming back from it normally is the error.
    const auto refused = [](auto future) {
        EXPECT_TRUE(future.wait_ready(10.0));
        try {
            future.take();
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "The running mode has no parkour run");
        }
    };
    refused(b.call(ops::parkour::new_run()));
    refused(b.call(ops::parkour::set_level(3)));
    refused(b.call(ops::parkour::unstuck("button")));
    refused(b.call(ops::parkour::push_safety()));
    refused(b.call(ops::parkour::push_victory()));
    refused(b.call(ops::parkour::test_celebration()));
    refused(b.call(ops::parkour::cancel_reset()));
    // The refusals came before anything was sent to the plugin.
    EXPECT_EQ(plugin_commands(), 0u);
}

}  // namespace
}  // namespace ostrel::testing
