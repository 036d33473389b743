// The simulated server's answers to what the nuke sends: the game's commands in its own words and
// the plugin's nuke family, over real RCON.

#include "ostrel/sim/mock_nuke.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/sim/mock_server.hpp"

namespace ostrel {
namespace {

using ::testing::StartsWith;

class MockNukeTest : public ::testing::Test {
protected:
    void SetUp() override {
        mock_nuke::install_nuke_handlers(server);
        server.start().world().add_player("Streamer");
        rcon = std::make_unique<RconClient>("127.0.0.1", server.port(), server.password());
    }
    std::string cmd(const std::string& c) { return minecraft::strip_colors(rcon->command(c)); }

    MockPaperServer server;
    std::unique_ptr<RconClient> rcon;
};

TEST_F(MockNukeTest, GameCommandsOfTheNuke) {
    EXPECT_EQ(cmd("execute in minecraft:the_nether run gamerule send_command_feedback"),
              "Gamerule send_command_feedback is currently set to: true");
    EXPECT_EQ(cmd("execute in minecraft:the_nether run gamerule send_command_feedback false"),
              "Gamerule send_command_feedback is now set to: false");
    EXPECT_EQ(cmd("gamerule send_command_feedback"),
              "Gamerule send_command_feedback is currently set to: true");
    EXPECT_EQ(cmd("gamemode spectator Streamer"), "Set Streamer's game mode to Spectator Mode");
    EXPECT_EQ(server.world().player("Streamer")->game_mode, "spectator");

    EXPECT_EQ(cmd("spectate @e[tag=cam,limit=1] Streamer"), "No entity was found");
    EXPECT_EQ(cmd("execute in minecraft:overworld run summon minecraft:item_display 1 70 1 "
                  "{Tags:[\"ttnuke\",\"cam\"],teleport_duration:3,Rotation:[90.0f,0.0f]}"),
              "Summoned new Item Display");
    EXPECT_EQ(cmd("spectate @e[tag=cam,limit=1] Streamer"), "Now spectating Item Display");
    EXPECT_EQ(cmd("spectate @e[tag=cam,limit=1] Anna"), "No player was found");

    EXPECT_EQ(cmd("summon minecraft:block_display ~ ~ ~ {Tags:[\"body\"]}"), "Summoned new Block Display");
    EXPECT_EQ(cmd("summon minecraft:block_display ~ ~ ~ {Tags:[\"part\"]}"), "Summoned new Block Display");
    EXPECT_EQ(cmd("ride @e[tag=part,limit=1] mount @e[tag=body,limit=1]"),
              "Block Display started riding Block Display");

    EXPECT_EQ(cmd("execute in minecraft:overworld run playsound minecraft:entity.generic.explode master "
                  "@a[x=0.5,y=64,z=0.5,distance=..400] 0.5 65 0.5 8 0.5"),
              "Played sound minecraft:entity.generic.explode to Streamer");
    EXPECT_EQ(cmd("playsound minecraft:block.bell.use master @a[x=5000,y=64,z=0,distance=..400] 0 0 0 4 0.5"),
              "No player was found");
    EXPECT_EQ(cmd("particle minecraft:flash{color:[1.0,1.0,1.0,1.0]} 0.5 65 0.5 0 0 0 0 3 force"),
              "Displaying particle minecraft:flash");

    server.world().with([](MockWorldState& w) { w.column_heights[{"minecraft:overworld", 3, 4}] = 71; });
    cmd("execute in minecraft:overworld positioned 3.5 0 4.5 positioned over motion_blocking_no_leaves run "
        "summon "
        "minecraft:marker ~ ~ ~ {Tags:[\"probe\"]}");
    EXPECT_EQ(cmd("data get entity @e[tag=probe,limit=1] Pos[1]"),
              "Marker has the following entity data: 71.0d");

    server.world().with([](MockWorldState& w) { w.unloaded_chunks.insert({"minecraft:overworld", 2, 0}); });
    EXPECT_EQ(cmd("fill 0 60 0 2 62 2 minecraft:air strict"), "Successfully filled 27 block(s)");
    EXPECT_EQ(cmd("fill 30 60 0 33 62 2 minecraft:air strict"), "That position is not loaded");

    EXPECT_EQ(cmd("kill Streamer"), "Killed Streamer");
    EXPECT_EQ(cmd("data get entity Streamer Health"), "Streamer has the following entity data: 0.0f");
}

// A player the game killed (the nuke's finish, a kill) is back a few commands later, as a player
// clicks Respawn: full health at the world spawn. One the test killed by hand stays dead.
TEST_F(MockNukeTest, APlayerTheGameKilledRespawns) {
    const std::string health = "data get entity Streamer Health";
    struct Case {
        const char* what;
        std::string kill;
        int respawn_after;
        bool back;
    } cases[] = {
        {"nuke's finish", "ttnuke finish Streamer survival 7.5 69 0.5 0 0", 3, true},
        {"kill command", "kill Streamer", 3, true},
        {"stays on the death screen", "kill Streamer", -1, false},
    };
    for (const Case& c : cases) {
        server.world().with([&](MockWorldState& w) { w.respawn_after_commands = c.respawn_after; });
        cmd(c.kill);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(cmd(health), "Streamer has the following entity data: 0.0f") << c.what;
        EXPECT_EQ(cmd(health), c.back ? "Streamer has the following entity data: 20.0f"
                                      : "Streamer has the following entity data: 0.0f")
            << c.what;
        if (c.back) {
            EXPECT_EQ(server.world().player("Streamer")->pos, (MockVec3{0.5, 64.0, 0.5})) << c.what;
        }
        server.world().with([](MockWorldState& w) { w.players.front().health = 20.0; });
    }
    server.world().with([](MockWorldState& w) { w.players.front().health = 0.0; });
    for (int i = 0; i < 5; ++i) cmd("list");
    EXPECT_EQ(cmd(health), "Streamer has the following entity data: 0.0f");
}

TEST_F(MockNukeTest, PluginFamily) {
    EXPECT_THAT(cmd("ttnuke prepare u1 minecraft:overworld 0 64 0 4 2 4 -58 318"),
                StartsWith("PREPARED u1 "));
    EXPECT_EQ(cmd("ttnuke queue u1 pre kill @e[tag=u1_bomb]"), "QUEUED 1");
    EXPECT_EQ(cmd("ttnuke tracked Streamer u1"), "TRACKED 0/0");
    EXPECT_THAT(cmd("ttnuke start Streamer u1_cam"), StartsWith("ERR no camera"));
    cmd("summon minecraft:item_display 1 70 1 {Tags:[\"u1\",\"u1_cam\"]}");
    EXPECT_THAT(cmd("ttnuke start Streamer u1_cam"), StartsWith("STARTED"));
    EXPECT_EQ(server.world().player("Streamer")->game_mode, "spectator");
    EXPECT_EQ(cmd("ttnuke tracked Streamer u1"), "TRACKED 1/1");
    EXPECT_THAT(cmd("ttnuke boom u1 20 Streamer survival 7.500 69.000 0.500 90.00 29.74"),
                ::testing::MatchesRegex("BOOM DONE [0-9]+ \\| Killed Streamer"));
    const MockPlayer p = *server.world().player("Streamer");
    EXPECT_EQ(p.game_mode, "survival");
    EXPECT_EQ(p.health, 0.0);
    EXPECT_EQ(p.pos, (MockVec3{7.5, 69.0, 0.5}));

    server.world().with([](MockWorldState& w) { w.nuke.carving_polls = 2; });
    EXPECT_THAT(cmd("ttnuke detonate u1 20"), StartsWith("CARVING u1 "));
    EXPECT_THAT(cmd("ttnuke status u1"), StartsWith("CARVING u1 "));
    EXPECT_THAT(cmd("ttnuke status u1"), StartsWith("CARVING u1 "));
    EXPECT_THAT(cmd("ttnuke status u1"), ::testing::MatchesRegex("DONE u1 [0-9]+ blocks"));
    EXPECT_EQ(cmd("ttnuke finish Streamer creative 1 64 1 0 0"), "FINISHED Streamer dead=true");
    EXPECT_EQ(cmd("ttnuke idle"), "IDLE");
    EXPECT_THAT(cmd("ttnuke detonate u2 20"), StartsWith("ERR"));

    // Behind the version gate: an older plugin does not know the word.
    server.world().with([](MockWorldState& w) { w.plugin_minor = 1; });
    EXPECT_THAT(cmd("ttnuke idle"), StartsWith("Unknown or incomplete command"));
}

}  // namespace
}  // namespace ostrel
