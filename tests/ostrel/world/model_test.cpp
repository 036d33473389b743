// The bomb model, the camera arithmetic and the detonation effects: pure computations.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ostrel/world/nuke.hpp"

namespace ostrel::nuke {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// One summon for the body, then a summon and a ride for each of the nine parts: 1 + 9 * 2 = 19.
// The order matters, because a ride finds both entities by their tags and they must exist by then.
TEST(BombModel, NineteenCommandsBodyFirstThenEachPartAndItsRide) {
    const auto cmds = bomb_commands("minecraft:overworld", 100.5, 109.0, 200.5, "ttnuke_48213_1");
    ASSERT_EQ(cmds.size(), 19u);
    EXPECT_THAT(cmds[0],
                StartsWith("execute in minecraft:overworld positioned 100.500 109.000 200.500 run summon "
                           "minecraft:block_display ~ ~ ~ {Tags:[\"ttnuke\",\"ttnuke_48213_1\","
                           "\"ttnuke_48213_1_bomb\"],teleport_duration:2,"));
    EXPECT_THAT(cmds[0], HasSubstr("block_state:{Name:\"minecraft:iron_block\"}"));
    // Part i is summoned at index 1 + 2i and mounted at 2 + 2i, so part 8 takes 17 and 18, the
    // last two.
    for (int i = 0; i < 9; ++i) {
        const std::string part = "ttnuke_48213_1_p" + std::to_string(i);
        const std::string& summon = cmds[static_cast<std::size_t>(1 + 2 * i)];
        EXPECT_THAT(summon,
                    HasSubstr("summon minecraft:block_display ~ ~ ~ {Tags:[\"ttnuke\",\"ttnuke_48213_1\",\"" +
                              part + "\"]"));
        // Only the body is teleported. The parts ride on it and need no duration of their own.
        EXPECT_THAT(summon, Not(HasSubstr("teleport_duration")));
        EXPECT_EQ(cmds[static_cast<std::size_t>(2 + 2 * i)],
                  "ride @e[tag=" + part + ",limit=1] mount @e[tag=ttnuke_48213_1_bomb,limit=1]");
    }
    EXPECT_THAT(cmds[1], EndsWith("translation:[-0.15f,0.0f,-0.15f],scale:[0.3f,0.2f,0.3f]}}"));
    // The bound is 723 bytes for each command, half of 1446.
    for (const auto& c : cmds) EXPECT_LT(c.size(), 1446u / 2) << c;
    // Negative origins keep their three decimals.
    EXPECT_THAT(bomb_commands("minecraft:the_end", -200.5, 64, 0.25, "u")[0],
                StartsWith("execute in minecraft:the_end positioned -200.500 64.000 0.250 run"));
}

TEST(BombModel, DisplayTagDuration) {
    // A duration of 0 is written out, while nullopt drops the key altogether. An empty tag list
    // still gives a valid "Tags:[]".
    const std::array<double, 3> size{1.0, 2.2, 1.0}, corner{-0.5, 0.75, -0.5};
    EXPECT_EQ(_display_nbt("minecraft:stone", size, corner, {"a", "b"}, 0),
              "{Tags:[\"a\",\"b\"],teleport_duration:0,view_range:4f,brightness:{sky:15,block:15},"
              "block_state:{Name:\"minecraft:stone\"},transformation:{left_rotation:[0f,0f,0f,1f],"
              "right_rotation:[0f,0f,0f,1f],translation:[-0.5f,0.75f,-0.5f],scale:[1.0f,2.2f,1.0f]}}");
    EXPECT_THAT(_display_nbt("minecraft:stone", size, corner, {"a"}, std::nullopt),
                StartsWith("{Tags:[\"a\"],view_range:4f,"));
    EXPECT_THAT(_display_nbt("minecraft:stone", size, corner, {}, std::nullopt),
                StartsWith("{Tags:[],view_range"));
}

TEST(Camera, LookTable) {
    struct Case {
        double tx, ty, tz;
        double yaw, pitch;
    };
    // Minecraft's angles: yaw 0 faces +z, +x is -90 and -x is 90, and a positive pitch looks down.
    // Straight up or down has no direction of its own, and yaw must then come out as 0.
    for (const Case& c :
         std::vector<Case>{{0, -5, 0, 0, 90}, {0, 5, 0, 0, -90}, {1, 0, 0, -90, 0}, {-1, 0, 0, 90, 0}}) {
        const Look l = look(0, 0, 0, c.tx, c.ty, c.tz);
        EXPECT_NEAR(l.yaw, c.yaw, 1e-9) << c.tx << " " << c.ty << " " << c.tz;
        EXPECT_NEAR(l.pitch, c.pitch, 1e-9) << c.tx << " " << c.ty << " " << c.tz;
    }
    // Due -z is 180 or -180, the same direction, so the sign is left open.
    EXPECT_NEAR(std::fabs(look(0, 0, 0, 0, 0, -1).yaw), 180.0, 1e-9);
}

TEST(Camera, CamAtFollowsTheBombButStaysFiveAboveGroundZero) {
    // The camera stands 7 blocks from ground zero along +x, so x is 100.5 + 7 = 107.5 and z does
    // not change.
    const Camera cam{100.5, 64, 200.5, {1, 0}, 7};
    const CamPlace high = cam.cam_at(109);
    EXPECT_DOUBLE_EQ(high.x, 107.5);
    // The camera keeps 1.8 above the bomb, 109 + 1.8, and aims at that same height, which is why
    // the pitch is 0.
    EXPECT_NEAR(high.y, 110.8, 1e-9);
    EXPECT_DOUBLE_EQ(high.z, 200.5);
    EXPECT_NEAR(high.yaw, 90, 1e-9);
    EXPECT_NEAR(high.pitch, 0, 1e-9);
    const CamPlace low = cam.cam_at(64);
    // Here 64 + 1.8 = 65.8 lies below the floor of 64 + 5 = 69, so the floor wins. The aim stays
    // at 65.8, and 3.2 down over 7 across gives a pitch of about 24.6.
    EXPECT_DOUBLE_EQ(low.y, 69.0);
    EXPECT_NEAR(low.yaw, 90, 1e-9);
    EXPECT_NEAR(std::round(low.pitch * 10) / 10, 24.6, 1e-9);
}

// The wanted distance comes first, then 3 more, then 2 less but not under 4: from 4 the last would
// be 2 and is raised to 4.
TEST(Camera, DistancesTried) {
    EXPECT_EQ(camera_distances(7.0), (std::array<double, 3>{7, 10, 5}));
    EXPECT_EQ(camera_distances(4.0), (std::array<double, 3>{4, 7, 4}));
}

TEST(Effects, ListsForRadius32) {
    const Camera cam{100.5, 64, 200.5, {1, 0}, 7};
    const CamPlace hold = cam.cam_at(64);
    // Aims one block above ground zero, so the drop is 69 - 65 = 4 over 7 blocks, the 29.74
    // degrees in the teleport below.
    const Look view = look(hold.x, hold.y, hold.z, 100.5, 65, 200.5);
    const std::string ex = "execute in minecraft:overworld run";
    const Effects e = effects(ex, "ttnuke_1_1", "@e[tag=ttnuke_1_1_cam,limit=1]", hold, view.yaw, view.pitch,
                              100.5, 64, 200.5, 32);
    // The order is two kills, the camera's teleport, the sounds, the flash at 6, the central blast
    // at 7, the ring at 8 to 15, then flame and smoke. The checks below go by these indices.
    ASSERT_EQ(e.pre.size(), 18u);
    ASSERT_EQ(e.post.size(), 3u);
    EXPECT_EQ(e.pre[0], "kill @e[tag=ttnuke_1_1_bomb]");
    EXPECT_EQ(e.pre[1], "kill @e[tag=ttnuke_1_1,type=minecraft:block_display]");
    EXPECT_EQ(e.pre[2], ex + " tp @e[tag=ttnuke_1_1_cam,limit=1] 107.500 69.000 200.500 90.00 29.74");
    EXPECT_EQ(e.pre[3], ex + " playsound minecraft:entity.generic.explode master "
                             "@a[x=100.5,y=64,z=200.5,distance=..400] 100.5 65 200.5 8 0.5");
    EXPECT_EQ(e.pre[6],
              ex + " particle minecraft:flash{color:[1.0,1.0,1.0,1.0]} 100.5 65 200.5 0 0 0 0 3 force");
    // The spread is a third of the radius: 32 / 3 is written as 10.7.
    EXPECT_EQ(e.pre[7], ex + " particle minecraft:explosion_emitter 100.5 65 200.5 10.7 2 10.7 0 40 force");
    // Eight points at 0.7 of the radius, 22.4 blocks out and two above the ground. On the
    // diagonals that is 22.4 * 0.707 = 15.8 along both axes, so 100.5 becomes 116.3 or 84.7.
    const std::vector<std::string> ring{"122.9 66 200.5", "116.3 66 216.3", "100.5 66 222.9",
                                        "84.7 66 216.3",  "78.1 66 200.5",  "84.7 66 184.7",
                                        "100.5 66 178.1", "116.3 66 184.7"};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(e.pre[8 + i], ex + " particle minecraft:explosion_emitter " + ring[i] + " 2 1 2 0 3 force");
    EXPECT_EQ(e.pre[16], ex + " particle minecraft:flame 100.5 74 200.5 3 12 3 0.05 600 force");
    EXPECT_EQ(e.pre[17], ex + " particle minecraft:large_smoke 100.5 80 200.5 8.0 10 8.0 0.02 400 force");
    EXPECT_EQ(e.post[0], ex + " kill @e[type=minecraft:falling_block,x=100.5,y=64,z=200.5,distance=..64]");
    EXPECT_EQ(e.post[1], ex + " kill @e[type=minecraft:item,x=100.5,y=64,z=200.5,distance=..54]");
    EXPECT_EQ(e.post[2], ex + " kill @e[type=minecraft:experience_orb,x=100.5,y=64,z=200.5,distance=..54]");
    // The first two kills select by tag alone and run without the dimension prefix, so the check
    // starts at 2.
    for (std::size_t i = 2; i < 18; ++i) EXPECT_THAT(e.pre[i], StartsWith(ex));
}

TEST(Effects, RadiusChangesSpreadsAndDistances) {
    struct Case {
        int radius;
        std::string emitter, smoke, falling, loose;
    };
    // The smoke spreads over radius / 4, falling blocks are cleared within 2 * radius, and loose
    // items within 1.5 * radius + 6. The odd radii pin the rounding of halves to the even digit:
    // 33 / 4 = 8.25 gives 8.2 and 35 / 4 = 8.75 gives 8.8, while 55.5 gives 56 and 58.5 gives 58.
    for (const Case& c : std::vector<Case>{{35, "11.7 2 11.7", "8.8 10 8.8", "..70", "..58"},
                                           {33, "11.0 2 11.0", "8.2 10 8.2", "..66", "..56"},
                                           {4, "1.3 2 1.3", "1.0 10 1.0", "..8", "..12"}}) {
        // The camera and the names do not matter for these spreads, so they are mere fillers.
        const Effects e = effects("ex", "u", "@c", {}, 0, 0, 0.5, 64, 0.5, c.radius);
        EXPECT_THAT(e.pre[7], HasSubstr(" " + c.emitter + " 0 40 force")) << c.radius;
        EXPECT_THAT(e.pre[17], HasSubstr(" " + c.smoke + " 0.02 400 force")) << c.radius;
        EXPECT_THAT(e.post[0], EndsWith("distance=" + c.falling + "]")) << c.radius;
        EXPECT_THAT(e.post[1], EndsWith("distance=" + c.loose + "]")) << c.radius;
        EXPECT_THAT(e.post[2], EndsWith("distance=" + c.loose + "]")) << c.radius;
    }
}

}  // namespace
}  // namespace ostrel::nuke
