// The simulated server's Chunk Replacement family over real RCON: the material pages, the
// replacement and its job, the paid chunk, the Black Hole and the spectator hold.

#include "ostrel/sim/mock_replace.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ostrel/server/rcon.hpp"
#include "ostrel/sim/mock_server.hpp"

namespace ostrel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sends plugin commands as text to a simulated server and compares the replies, mostly field by
// field. cmd() drives the server from outside, while world() edits its state for what these
// commands do not set, such as a dead player or an older plugin. Steps within a test build on one
// another: job ids count up and status requests move the simulated work forward, so adding or
// reordering a command changes later replies.
class MockReplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start().world().add_player("Streamer");
        rcon = std::make_unique<RconClient>("127.0.0.1", server.port(), server.password());
    }
    std::string cmd(const std::string& c) { return rcon->command(c); }
    template <class F>
    auto world(F&& f) {
        return server.world().with(std::forward<F>(f));
    }
    // extra takes the place of the default premium=0, so a command never carries the option twice.
    static std::string replace_cmd(const std::string& block, const std::string& extra = "premium=0") {
        return "ttblocks replace Streamer " + block + " size=16 depth=all above=all grid=1 budget=12 fx=1 " +
               extra;
    }

    // Declared before rcon and so destroyed after it: the client goes away while its server still
    // exists.
    MockPaperServer server;
    std::unique_ptr<RconClient> rcon;
};

TEST_F(MockReplaceTest, MaterialPages) {
    const std::string first = cmd("ttblocks rmaterials 0");
    // Pages count from 0. The 108 names fill two: 100 here and the remaining 8 on page 1.
    EXPECT_THAT(first, StartsWith("RMATERIALS page=0 pages=2 total=108 stone,granite,"));
    EXPECT_THAT(first, HasSubstr("oak_fence,glass_pane,iron_bars"));
    EXPECT_EQ(cmd("ttblocks rmaterials 1"),
              "RMATERIALS page=1 pages=2 total=108 "
              "air,cave_air,void_air,cobweb,lava,lava_cauldron,chain,end_rod");
    world([](MockWorldState& w) {
        w.replace.materials = {};
        w.replace.materials.push_back("x");
    });
    EXPECT_EQ(cmd("ttblocks rmaterials 0"), "RMATERIALS page=0 pages=1 total=1 x");
    world([](MockWorldState& w) { w.plugin_minor = 11; });
    EXPECT_THAT(cmd("ttblocks rmaterials 0"), StartsWith("ERR unknown subcommand rmaterials"));
}

TEST_F(MockReplaceTest, ReplacementJobsAndPaidChunks) {
    EXPECT_EQ(cmd(replace_cmd("stone")),
              "REPLACE state=running id=1 found=1024 done=0 area=0,0 size=16 world=world "
              "y=-64..319 superseded=-");
    // The new replacement ends the running one. Job 1 then reports set=0, as no rjob request had
    // moved it on.
    EXPECT_EQ(cmd(replace_cmd("dirt")),
              "REPLACE state=running id=2 found=1024 done=0 area=0,0 size=16 world=world "
              "y=-64..319 superseded=1");
    EXPECT_EQ(cmd("ttblocks rjob 1"), "RJOB id=1 state=superseded set=0 total=1024");
    // Asking is what advances this job, by half its total each time: 512 of 1024, then 1024 and
    // done.
    EXPECT_EQ(cmd("ttblocks rjob 2"), "RJOB id=2 state=running set=512 total=1024");
    EXPECT_EQ(cmd("ttblocks rjob 2"), "RJOB id=2 state=done set=1024 total=1024 ms=640");
    EXPECT_EQ(cmd("ttblocks rjob 9"), "RJOB unknown 9");
    EXPECT_EQ(cmd("ttblocks rcancel"), "RCANCEL none");
    EXPECT_THAT(cmd(replace_cmd("sand")), StartsWith("REPLACE state=running id=3 "));
    EXPECT_EQ(cmd("ttblocks rcancel"), "RCANCEL ok id=3");
    EXPECT_EQ(cmd("ttblocks rjob 3"), "RJOB id=3 state=cancelled set=0 total=1024");

    // Refusals.
    EXPECT_EQ(cmd(replace_cmd("lava")), "ERR not_allowed lava");
    EXPECT_EQ(cmd(replace_cmd("bedrock")), "ERR not_allowed unknown block bedrock");
    EXPECT_EQ(cmd("ttblocks replace Nobody stone size=16 premium=0"), "ERR player Nobody is not online");
    world([](MockWorldState& w) { w.find_player("Streamer")->health = 0; });
    EXPECT_EQ(cmd(replace_cmd("stone")), "ERR player Streamer is dead");
    // Coordinates round down, so the player's block is x=-4, z=40. With grid=0 half the size comes
    // off: -4-10=-14 and 40-10=30. With grid=1 the corner is the multiple of 16 at or below: -16
    // and 32.
    world([](MockWorldState& w) {
        auto* p = w.find_player("Streamer");
        p->health = 20;
        p->pos = {-3.5, 70, 40.2};
    });

    // Centred and grid areas; a premium fill locks its area until the world changes.
    EXPECT_THAT(cmd("ttblocks replace Streamer stone size=20 grid=0 premium=0"),
                HasSubstr("area=-14,30 size=20"));
    EXPECT_THAT(cmd(replace_cmd("lava", "premium=1")), HasSubstr("found=1024 done=0 area=-16,32 "));
    // Id 6 shows that refusals use up no id: after job 3, only the size=20 area and the premium
    // fill took 4 and 5. With all 1024 blocks locked the job is done at once.
    EXPECT_EQ(cmd(replace_cmd("stone")),
              "REPLACE state=done id=6 found=0 done=0 locked=1024 area=-16,32 size=16 "
              "world=world y=-64..319 superseded=-");
    world([](MockWorldState& w) { w.find_player("Streamer")->dimension = "minecraft:pool_2"; });
    EXPECT_THAT(cmd(replace_cmd("stone")), StartsWith("REPLACE state=running id=7 found=1024 "));
}

TEST_F(MockReplaceTest, BlackHoleRunsThroughItsStatesAndConsumesTheWorld) {
    EXPECT_EQ(cmd("ttblocks bhstatus Streamer"),
              "BHSTATUS consumed=0 id=0 state=idle removed=0 total=0 world=world ms=0");
    EXPECT_EQ(cmd("ttblocks blackhole Streamer radius=64"),
              "BLACKHOLE started id=1 world=world radius=64 chunks=120");
    EXPECT_EQ(cmd("ttblocks blackhole Streamer radius=64"), "BLACKHOLE busy id=1");
    // The busy reply made no progress. Each bhstatus from here adds a third of 50000, rounded
    // down: 16666, 33333, 50000; consumed turns 1 only with state=done.
    EXPECT_EQ(cmd("ttblocks bhstatus Streamer"),
              "BHSTATUS consumed=0 id=1 state=consuming removed=16666 total=50000 world=world ms=0");
    EXPECT_EQ(cmd("ttblocks bhstatus Streamer"),
              "BHSTATUS consumed=0 id=1 state=finishing removed=33333 total=50000 world=world ms=0");
    EXPECT_EQ(cmd("ttblocks bhstatus Streamer"),
              "BHSTATUS consumed=1 id=1 state=done removed=50000 total=50000 world=world ms=9000");
    EXPECT_EQ(cmd("ttblocks blackhole Streamer radius=64"), "BLACKHOLE consumed world=world");
    EXPECT_EQ(cmd("ttblocks bhlock Streamer"), "BHLOCK ok player=Streamer");
    EXPECT_TRUE(world([](MockWorldState& w) { return w.replace.held_players.contains("Streamer"); }));
    EXPECT_EQ(cmd("ttblocks bhrelease Streamer"), "BHRELEASE ok player=Streamer");
    EXPECT_FALSE(world([](MockWorldState& w) { return w.replace.held_players.contains("Streamer"); }));

    world([](MockWorldState& w) { w.find_player("Streamer")->health = 0; });
    // The world is consumed as well, so this reply shows that the player is checked first.
    EXPECT_EQ(cmd("ttblocks blackhole Streamer radius=64"), "ERR player Streamer is dead");
    world([](MockWorldState& w) { w.plugin_minor = 13; });
    // The player is still dead, so the plugin version is checked before the player.
    EXPECT_THAT(cmd("ttblocks blackhole Streamer radius=64"), StartsWith("ERR unknown subcommand blackhole"));
    // Version 13 does know replace, so this command gets as far as the player check.
    EXPECT_THAT(cmd(replace_cmd("stone")), StartsWith("ERR player Streamer is dead"));
}

}  // namespace
}  // namespace ostrel
