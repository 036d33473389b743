// The nuke's pieces that talk to the game, against the simulated server through the real gateway:
// the camera side search, the fill carve, the ground probes, the plugin's preparation and the
// wait for the client.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nuke_fixture.hpp"
#include "ostrel/server/rcon.hpp"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The tested column lies one block beyond the distance asked for: 100.5 + 7 + 1 = 108.5, which
// rounds to the even 108. The heights are 5 and 6 above the player's 64, then a third that stays
// at 80 although 109.0 is given. One command tests all three blocks at once.
TEST_F(NukeTest, SideSearchStopsAtTheFirstOpenSide) {
    const nuke::Side s = drive(nuke->_camera_side("minecraft:overworld", 100.5, 64, 200.5, 109.0, 7.0));
    EXPECT_TRUE(s.open);
    EXPECT_EQ(s.dist, 7.0);
    EXPECT_THAT(sent(),
                ElementsAre("execute in minecraft:overworld if block 108 69 200 air if block 108 70 200 air "
                            "if block 108 80 200 air"));
    // 101.5 + 8 = 109.5 rounds to 110, while 108.5 above gave 108, so ties go to the even block.
    // The lower height of 70.0 now sets the third block, which then repeats the second.
    drive(nuke->_camera_side("minecraft:overworld", 101.5, 64, 200.5, 70.0, 7.0));
    EXPECT_THAT(sent(),
                ElementsAre("execute in minecraft:overworld if block 110 69 200 air if block 110 70 200 air "
                            "if block 110 70 200 air"));
}

// Eight directions at three distances make the 24 commands: all eight at 7 first, then at 10, then
// at 5. With nothing open the result falls back to the first direction at the distance asked for,
// and `open` tells the caller that this is no real find.
TEST_F(NukeTest, SideSearchWithEverySideBlockedKeepsEastAtTheCameraDistance) {
    server.set_reply("execute in minecraft:overworld if block", "Test failed");
    const nuke::Side s = drive(nuke->_camera_side("minecraft:overworld", 100.5, 64, 200.5, 109.0, 7.0));
    EXPECT_FALSE(s.open);
    EXPECT_EQ(s.side, (std::array<double, 2>{1.0, 0.0}));
    EXPECT_EQ(s.dist, 7.0);
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), 24u);
    EXPECT_THAT(cmds[0], HasSubstr(" if block 108 69 200 air"));   // east at 7
    EXPECT_THAT(cmds[4], HasSubstr(" if block 106 69 206 air"));   // south-east at 7
    EXPECT_THAT(cmds[8], HasSubstr(" if block 112 69 200 air"));   // east at 10 (111.5 to even)
    EXPECT_THAT(cmds[16], HasSubstr(" if block 106 69 200 air"));  // east at 5
}

TEST_F(NukeTest, SideSearchTakesTheFirstOpenCandidate) {
    // East and south are walled in at camera height.
    server.world().with([](MockWorldState& w) {
        // Each wall is a single block, one at height 70 and one at 69, so one solid block of the
        // three is enough to refuse a side. South is the second candidate (200.5 + 8 = 208.5, to
        // the even 208) and west the third, hence three commands.
        w.blocks[{"minecraft:overworld", 108, 70, 200}] = "minecraft:stone";
        w.blocks[{"minecraft:overworld", 100, 69, 208}] = "minecraft:stone";
    });
    const nuke::Side s = drive(nuke->_camera_side("minecraft:overworld", 100.5, 64, 200.5, 109.0, 7.0));
    EXPECT_TRUE(s.open);
    EXPECT_EQ(s.side, (std::array<double, 2>{-1.0, 0.0}));
    EXPECT_EQ(sent().size(), 3u);
}

TEST_F(NukeTest, CarveSendsStrictFillsAndPausesOnceItPassesSixtyThousandBlocks) {
    // The smallest crater whose running count passes 60,000 exactly once.
    int radius = 4;
    std::vector<nuke::Box> boxes;
    std::vector<std::size_t> want;
    for (; radius <= 64 && want.size() != 1; ++radius) {
        boxes = nuke::crater_fills(0, 64, 0, radius, -58, 318, nuke::default_depth(radius));
        want.clear();
        long long burst = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            // The box is added before the comparison, and the count restarts at 0 rather than at
            // this box's size. _carve has to count the same way, or its pauses fall at other boxes
            // than the ones in `want`.
            burst += boxes[i].blocks();
            if (burst > 60000) {  // the pause comes before this box
                want.push_back(i);
                burst = 0;
            }
        }
    }
    // The loop's increment still runs after the radius that matched, so it is taken back here. If
    // no radius up to 64 matched, the assertion on `want` stops the test.
    --radius;
    ASSERT_EQ(want.size(), 1u);
    std::vector<std::size_t> at;
    // At each pause this notes how many commands the server has had so far. That number equals the
    // index of the box about to be sent, which makes it comparable with `want`.
    rec.on_schedule = [&] { at.push_back(server.commands().size()); };
    // Called for its effect: sent() hands out the recorded commands and starts the record anew, so
    // the counts in `at` begin at 0.
    sent();
    const int n = drive(nuke->_carve("minecraft:overworld", 0, 64, 0, radius, -58, 318, 0));
    EXPECT_EQ(n, static_cast<int>(boxes.size()));
    EXPECT_EQ(at, want);
    ASSERT_EQ(rec.sleeps.size(), 1u);
    EXPECT_EQ(rec.count(0.05), 1);
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), boxes.size());
    for (const auto& c : cmds) EXPECT_THAT(c, StartsWith("execute in minecraft:overworld run fill "));
    EXPECT_EQ(cmds.front(), "execute in minecraft:overworld run fill " + std::to_string(boxes[0].x1) + " " +
                                std::to_string(boxes[0].y1) + " " + std::to_string(boxes[0].z1) + " " +
                                std::to_string(boxes[0].x2) + " " + std::to_string(boxes[0].y2) + " " +
                                std::to_string(boxes[0].z2) + " minecraft:air strict");
    // The crater is open in the simulated world.
    server.world().with([](MockWorldState& w) {
        EXPECT_EQ(w.blocks.at({"minecraft:overworld", 0, 60, 0}), "minecraft:air");
    });
}

TEST_F(NukeTest, CarveBoxText) {
    // The worked example's box is row dz -2..-1 of the radius-5 crater at (0, 64, 0).
    drive(nuke->_carve("minecraft:overworld", 0, 64, 0, 5, -58, 318, 0));
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), 24u);
    // Both corners of a fill belong to it, so this box is 5 x 7 x 2 = 70 blocks: x -2..2, y 62..68
    // and the two rows z -2 and -1.
    EXPECT_EQ(cmds[7], "execute in minecraft:overworld run fill -2 62 -2 2 68 -1 minecraft:air strict");
}

TEST_F(NukeTest, CarveCountsPartsInUnloadedChunks) {
    // Rows z 16 and 17 of a radius-4 crater around (8, 64, 13) lie in chunk z 1.
    server.world().with([](MockWorldState& w) { w.unloaded_chunks.insert({"minecraft:overworld", 0, 1}); });
    const auto boxes = nuke::crater_fills(8, 64, 13, 4, -58, 318, 2);
    const auto unloaded =
        std::count_if(boxes.begin(), boxes.end(), [](const nuke::Box& b) { return b.z2 >= 16; });
    // Fixes the number the warning must show. Chunk z 1 begins at z 16, and the crater's x 4..12
    // stays in chunk x 0, so a box is refused exactly when it reaches z 16.
    ASSERT_EQ(unloaded, 3);
    // The result counts every box sent, the skipped ones included; only the warning tells how many
    // did nothing.
    EXPECT_EQ(drive(nuke->_carve("minecraft:overworld", 8, 64, 13, 4, -58, 318, 0)),
              static_cast<int>(boxes.size()));
    EXPECT_EQ(
        count_lines(log::Level::WARNING, "Nuke: 3 crater part(s) were in unloaded chunks and were skipped"),
        1);
}

TEST_F(NukeTest, CarveEndsWithTheLostConnection) {
    // A lost connection must not pass for a skipped part: the error leaves _carve instead of being
    // counted like an unloaded chunk.
    server.set_online(false);
    EXPECT_THROW(drive(nuke->_carve("minecraft:overworld", 0, 64, 0, 4, -58, 318, 0)), RconError);
}

// A radius-4 crater around (0, 0) covers x and z -4..4, inside the -5..5 square that the prepare
// command carries for this dimension, so no box is left. The count is then 0 and the server hears
// nothing.
TEST_F(NukeTest, CarveOfAnEmptyBoxListSendsNothing) {
    EXPECT_EQ(drive(nuke->_carve("minecraft:the_end", 0, 60, 0, 4, 1, 254, 0)), 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(NukeTest, HeightProbes) {
    server.world().with([](MockWorldState& w) {
        // Columns are named by the floor of the position: 12.5 belongs to 12 and -7.5 to -8, not
        // -7. The second column checks that a height below zero is read with its sign.
        w.column_heights[{"minecraft:overworld", 12, -8}] = 71;
        w.column_heights[{"minecraft:overworld", 13, -8}] = -12;
    });
    EXPECT_EQ(drive(nuke->_heightmap("minecraft:overworld", 12.5, -7.5)), 71);
    EXPECT_THAT(sent(), ElementsAre("execute in minecraft:overworld positioned 12.5 0 -7.5 positioned over "
                                    "motion_blocking_no_leaves run summon minecraft:marker ~ ~ ~ "
                                    "{Tags:[\"ttnuke\",\"ttnuke_probe\"]}",
                                    "data get entity @e[tag=ttnuke_probe,limit=1] Pos[1]",
                                    "kill @e[tag=ttnuke_probe]"));
    EXPECT_EQ(drive(nuke->_heightmap("minecraft:overworld", 13.5, -7.5)), -12);
    EXPECT_TRUE(server.world().entities().empty());  // the probe is gone
    // When the marker's position cannot be read the answer is "no height", not 0, and the kill is
    // still sent so that no marker stays behind.
    server.set_reply("data get entity @e[tag=ttnuke_probe", "No entity was found");
    EXPECT_EQ(drive(nuke->_heightmap("minecraft:overworld", 12.5, -7.5)), std::nullopt);
    EXPECT_EQ(sent().back(), "kill @e[tag=ttnuke_probe]");
}

// A height counts as ground only when it is above the given bottom and not above the player. With
// the player at 80 and bottom -58, 64 and 80 are taken; 95 (a roof), -58, -64 and a failed probe
// all give the player's own 80.
TEST_F(NukeTest, GroundBelowAFallingPlayer) {
    struct Case {
        std::optional<int> height;
        int want;
    };
    for (const Case& c :
         std::vector<Case>{{64, 64}, {80, 80}, {95, 80}, {-58, 80}, {-64, 80}, {std::nullopt, 80}}) {
        // The canned "No entity was found" would otherwise hide the height set for the next case.
        server.clear_replies();
        if (c.height) {
            server.world().with([&](MockWorldState& w) {
                w.column_heights[{"minecraft:overworld", 0, 0}] = *c.height;
            });
        } else {
            server.set_reply("data get entity @e[tag=ttnuke_probe", "No entity was found");
        }
        EXPECT_EQ(drive(nuke->_ground_below("minecraft:overworld", 0.5, 80, 0.5, -58)), c.want)
            << (c.height ? *c.height : -999);
    }
    // Without the last argument the limit lies lower, and -64, refused above, is ground.
    server.world().with([&](MockWorldState& w) { w.column_heights[{"minecraft:overworld", 0, 0}] = -64; });
    server.clear_replies();
    EXPECT_EQ(drive(nuke->_ground_below("minecraft:overworld", 0.5, 80, 0.5)), -64);
}

TEST_F(NukeTest, PrepareAsksThePluginWithTheCratersShape) {
    const auto ok =
        drive(nuke->_prepare("ttnuke_48213_1", "minecraft:overworld", 100, 64, 200, 32, -58, 318));
    ASSERT_TRUE(ok);
    EXPECT_THAT(*ok, StartsWith("PREPARED ttnuke_48213_1"));
    // In this dimension four more numbers follow the height limits: the x and z ranges -5..5
    // around the centre column. The overworld command ends at its limits.
    drive(nuke->_prepare("ttnuke_48213_2", "minecraft:the_end", 0, 60, 0, 64, 1, 254));
    EXPECT_THAT(
        sent(),
        ElementsAre("ttnuke prepare ttnuke_48213_1 minecraft:overworld 100 64 200 32 18 32 -58 318",
                    "ttnuke prepare ttnuke_48213_2 minecraft:the_end 0 60 0 64 64 64 1 254 -5 5 -5 5"));
    EXPECT_TRUE(cap.messages(log::Level::WARNING).empty());
}

TEST_F(NukeTest, PrepareWithAnOldPluginWarnsOnce) {
    // The program's plugin file is there: a restart brings it to the server.
    write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    server.world().with([](MockWorldState& w) { w.plugin_minor = 1; });
    // Both calls give no value, which sends the caller to /fill, but only the first one warns;
    // repeated nukes do not fill the log.
    EXPECT_EQ(drive(nuke->_prepare("u1", "minecraft:overworld", 0, 64, 0, 32, -58, 318)), std::nullopt);
    EXPECT_EQ(drive(nuke->_prepare("u2", "minecraft:overworld", 0, 64, 0, 32, -58, 318)), std::nullopt);
    const auto warnings = cap.messages(log::Level::WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0],
                StartsWith("Nuke: Felnor plugin 1.2 not active on the server yet (Unknown or incomplete "
                           "command"));
    EXPECT_THAT(warnings[0],
                ::testing::EndsWith("); the crater is carved with /fill (slower, forms row by row)"));
    // The reply shown is cut to 80 characters.
    const std::string shown = warnings[0].substr(warnings[0].find('(') + 1);
    // `shown` starts just after the opening bracket, so the closing one at index 80 means exactly
    // 80 characters of the reply were kept.
    EXPECT_EQ(shown.find(")"), 80u);
}

TEST_F(NukeTest, WaitTrackedPollsUntilTheClientHasEverything) {
    // "0/0" has equal sides but means nothing is tracked yet, so the wait goes on. The third reply
    // ends it after two pauses; the fourth is a spare that must stay unread, as `next` shows.
    std::vector<std::string> replies{"TRACKED 0/0", "TRACKED 7/10", "TRACKED 10/10", "TRACKED 10/10"};
    std::size_t next = 0;
    server.on_command("ttnuke tracked",
                      [&](const std::string&, MockWorldState&) { return replies.at(next++); });
    EXPECT_EQ(drive(nuke->_wait_tracked("Streamer", "ttnuke_1_1", 1.5)), "TRACKED 10/10");
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(rec.sleeps.size(), 2u);
    EXPECT_EQ(rec.count(0.05), 2);

    // An answer that is no count ends the wait at once, since asking again would not help, and it
    // comes back without its line end.
    replies = {"ERR usage\n"};
    next = 0;
    EXPECT_EQ(drive(nuke->_wait_tracked("Streamer", "ttnuke_1_1", 1.5)), "ERR usage");
    EXPECT_EQ(next, 1u);

    replies = std::vector<std::string>(100, "TRACKED 010/10");
    next = 0;
    drive(nuke->_wait_tracked("Streamer", "ttnuke_1_1", 1.5));
    EXPECT_GT(next, 20u);  // unequal digit strings never stop it: only the time-out does

    next = 0;
    // With no time allowed not even one poll is sent, and the empty text tells the caller that
    // nothing was learned.
    EXPECT_EQ(drive(nuke->_wait_tracked("Streamer", "ttnuke_1_1", 0.0)), "");
    EXPECT_EQ(next, 0u);
}

}  // namespace
}  // namespace ostrel::testing
