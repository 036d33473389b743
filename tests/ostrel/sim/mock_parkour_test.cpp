// The simulated VelmoraParkour plugin and the game's boss bars, through a real Minecraft gateway
// over RCON as the parkour controller's tests use them, and the fake java that loads the plugin
// only when its server folder holds the jar.

#include "ostrel/sim/mock_parkour.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "gateway_fixture.hpp"
#include "ostrel/parkour/plugin.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/server/rcon.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace cmd = parkour::cmd;

class MockParkourTest : public GatewayTest {
protected:
    void SetUp() override {
        plugin = mock_parkour::install_parkour_handlers(server);
        GatewayTest::SetUp();
        server.world().add_player("Steve");
    }
    std::string send(const std::string& line) { return drive(mc->cmd(line)); }
    parkour::State state() {
        const auto s = parkour::read_state(send(cmd::state("Steve")));
        EXPECT_TRUE(s);
        return s.value_or(parkour::State{});
    }

    std::shared_ptr<mock_parkour::ParkourPlugin> plugin;
};

TEST_F(MockParkourTest, StateAndGoto) {
    parkour::State s = state();
    EXPECT_EQ(s["klevel"], "0");
    EXPECT_EQ(s["levels"], "100");
    EXPECT_EQ(s["dead"], "0");
    EXPECT_EQ(s["resets"], "0:none");

    EXPECT_THAT(send(cmd::go_to("Steve", 37)), StartsWith("GOTO ok"));
    EXPECT_EQ(state()["klevel"], "37");
    EXPECT_EQ(state()["level"], "37");

    // A dead player is refused and stays where he was.
    plugin->with([](mock_parkour::ParkourPlugin& p) { p.kill("Steve"); });
    for (const std::string& line : {cmd::go_to("Steve", 5), cmd::newrun("Steve"), cmd::punch("Steve", 1, 2, 12)})
        EXPECT_THAT(send(line), StartsWith("ERR")) << line;
    s = state();
    EXPECT_EQ(s["klevel"], "37");
    EXPECT_EQ(s["dead"], "1");
    EXPECT_TRUE(plugin->with([](mock_parkour::ParkourPlugin& p) { return p.punches.empty(); }));

    plugin->with([](mock_parkour::ParkourPlugin& p) {
        p.revive("Steve");
        p.record_reset("Steve", "lava");
        p.finish("Steve");
    });
    s = state();
    EXPECT_EQ(s["resets"], "1:lava");
    EXPECT_EQ(s["completed"], "1");
    EXPECT_EQ(s["klevel"], "100");
    EXPECT_THAT(send(cmd::newrun("Steve")), StartsWith("GOTO ok"));
    EXPECT_EQ(state()["klevel"], "1");

    const std::string gone = send(cmd::state("Anna"));
    EXPECT_TRUE(parkour::reply::not_online(gone)) << gone;
    EXPECT_FALSE(parkour::reply::is_state(gone));
}

TEST_F(MockParkourTest, AcknowledgementsAndRecords) {
    EXPECT_TRUE(parkour::reply::victory_ok(send(cmd::victory(false, 80))));
    EXPECT_TRUE(parkour::reply::safety_ok(send(cmd::safety("lava", false))));
    EXPECT_TRUE(parkour::reply::punchbar_ok(send(cmd::punchbar("off"))));
    EXPECT_TRUE(parkour::reply::note_ok(send(cmd::note("Steve", "green", "+2 LEVELS"))));
    const std::string punch = send(cmd::punch("Steve", 1, 2, 12));
    EXPECT_TRUE(parkour::reply::punch_ok(punch));
    EXPECT_FALSE(parkour::reply::punch_description(punch).empty());
    EXPECT_TRUE(parkour::reply::celebrate_ok(send(cmd::celebrate_test("Steve"))));
    EXPECT_TRUE(parkour::reply::busy(send(cmd::celebrate_test("Steve"))));
    const std::string unstuck = send(cmd::unstuck("Steve"));
    EXPECT_TRUE(parkour::reply::unstuck_ok(unstuck));
    EXPECT_EQ(parkour::reply::unstuck_level(unstuck), "0");
    plugin->with([](mock_parkour::ParkourPlugin& p) {
        EXPECT_EQ(p.victory_on, false);
        EXPECT_EQ(p.victory_volume, 80);
        EXPECT_EQ(p.safety.at("lava"), false);
        EXPECT_EQ(p.punchbar, "off");
        ASSERT_EQ(p.notes.size(), 1u);
        EXPECT_EQ(p.notes[0].text, "+2 LEVELS");
        EXPECT_EQ(p.notes[0].color, "green");
        EXPECT_EQ(p.punches, std::vector<std::string>{"Steve 1 2 12"});
        p.cooldown = true;
        p.refuse_settings = true;
    });
    EXPECT_TRUE(parkour::reply::cooldown(send(cmd::unstuck("Steve"))));
    EXPECT_FALSE(parkour::reply::victory_ok(send(cmd::victory(true, 100))));
    EXPECT_FALSE(parkour::reply::safety_ok(send(cmd::safety("void", true))));
}

TEST_F(MockParkourTest, MissingAndOldPlugin) {
    plugin->with([](mock_parkour::ParkourPlugin& p) { p.old = true; });
    for (const std::string& line : {cmd::note("Steve", "red", "RESET! LEVEL 1"), cmd::celebrate_test("Steve"),
                                    cmd::unstuck("Steve"), cmd::punchbar("on")}) {
        const std::string r = send(line);
        EXPECT_THAT(r, StartsWith("ERR usage")) << line;
        EXPECT_TRUE(parkour::reply::too_old(r));
    }
    EXPECT_TRUE(parkour::reply::is_state(send(cmd::state("Steve"))));

    plugin->with([](mock_parkour::ParkourPlugin& p) { p.installed = false; });
    const std::string r = send(cmd::state("Steve"));
    EXPECT_EQ(r, minecraft::strip_colors(MockPaperServer::unknown_command_reply(cmd::state("Steve"))));
    EXPECT_FALSE(parkour::reply::is_state(r));
    EXPECT_FALSE(parkour::reply::not_online(r));
}

TEST_F(MockParkourTest, ColourCodesAreGoneThroughTheGateway) {
    server.set_reply("vlpk goto", "\u00a7aGOTO ok \u00a7fSteve");
    EXPECT_THAT(send(cmd::go_to("Steve", 3)), StartsWith("GOTO ok"));
}

TEST_F(MockParkourTest, BossBarOfTheGame) {
    EXPECT_EQ(send(cmd::bossbar_probe()), "No bossbar exists with the ID 'velmora:punches'");
    EXPECT_TRUE(parkour::reply::bossbar_missing(send(cmd::bossbar_probe())));
    EXPECT_THAT(send(cmd::bossbar_add(false)), StartsWith("Created custom bossbar [PUNCHES: ON]"));
    for (const std::string& line : cmd::bossbar_set(true)) EXPECT_THAT(send(line), StartsWith("Custom bossbar")) << line;
    EXPECT_FALSE(parkour::reply::bossbar_missing(send(cmd::bossbar_probe())));
    plugin->with([](mock_parkour::ParkourPlugin& p) {
        const mock_parkour::BossBar& b = p.bars.at("velmora:punches");
        EXPECT_EQ(b.name, parkour::punch_bar_component(true));
        EXPECT_EQ(b.color, "red");
        EXPECT_EQ(b.max, 1);
        EXPECT_EQ(b.value, 1);
        EXPECT_EQ(b.players, "@a");
        EXPECT_TRUE(b.visible);
    });
    EXPECT_THAT(send(cmd::bossbar_remove()), HasSubstr("Removed custom bossbar"));
    EXPECT_TRUE(parkour::reply::bossbar_missing(send(cmd::bossbar_probe())));
}

// The fake java serves the plugin only when the folder holds its jar.
class FakeJavaParkourTest : public ServerTest {
protected:
    std::string state_reply() {
        write_file(server_dir / "fake_java.json", R"({"players": ["Steve"]})");
        auto p = platform::ServerProcess::start({java.string(), "-jar", "paper.jar", "--nogui"},
                                                {server_dir, server_dir / "out.log", false});
        track(p);
        std::unique_ptr<RconClient> rcon;
        EXPECT_TRUE(wait_until([&] {
            try {
                rcon = std::make_unique<RconClient>("127.0.0.1", rcon_port, password, 2.0);
                return !rcon->command("list").empty();
            } catch (const std::exception&) {
                return false;
            }
        }));
        const std::string r = rcon ? minecraft::strip_colors(rcon->command("vlpk state Steve")) : "";
        kill_servers();
        return r;
    }
};

TEST_F(FakeJavaParkourTest, LoadsThePluginOnlyWithItsJar) {
    EXPECT_THAT(state_reply(), HasSubstr("Unknown or incomplete command"));
    write_file(server_dir / "plugins" / "VelmoraParkour.jar", "not really a jar");
    EXPECT_THAT(state_reply(), StartsWith("STATE"));
}

}  // namespace
}  // namespace ostrel::testing
