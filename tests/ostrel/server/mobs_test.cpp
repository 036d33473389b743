// Viewer mob commands against the simulated server: the ring search and its fall-back, birth
// marks and counts, and the removal that spares adopted mobs.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "gateway_fixture.hpp"

namespace ostrel::testing {
namespace {

// Compared character by character with what the gateway sends, so key order, spacing and tag order
// all matter. The tags stand in the order the tests pass them.
const std::string NBT = R"({PersistenceRequired:1b,Tags:["ttlive","ttlive_u1"]})";

// dx and dz of a candidate command.
std::pair<int, int> offsets(const std::string& command) {
    // The height is optional and not captured, so surface and fixed-height candidates both match
    // and dz stays group 2: "positioned ~3 ~-1 ~-7 " gives {3, -7}.
    static const std::regex RE(R"(^execute at Streamer positioned ~(-?\d+) ~(?:-?\d+)? ~(-?\d+) )");
    std::smatch m;
    // ADD_FAILURE rather than an ASSERT, because a fatal assertion cannot be used in a function
    // that returns a value.
    if (!std::regex_search(command, m, RE)) ADD_FAILURE() << "not a candidate: " << command;
    return {std::stoi(m.str(1)), std::stoi(m.str(2))};
}

TEST_F(GatewayTest, SummonNearUsesTheFirstSpotThatPasses) {
    const SummonResult r = drive(mc->summon_near("Streamer", "zombie", {"ttlive", "ttlive_u1"}, 6, 10));
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), 1u);  // flat ground all around: the first surface spot passes
    const auto [dx, dz] = offsets(cmds[0]);
    // The ring point is not known beforehand, so the offsets are read back from the command and
    // the whole text is rebuilt from them.
    EXPECT_EQ(cmds[0], mc->candidate("Streamer", "zombie", dx, dz, std::nullopt, NBT, 17));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.reason, "at ~" + std::to_string(dx) + " surface ~" + std::to_string(dz));
    const double dist = std::hypot(dx, dz);
    // Offsets are whole numbers, and rounding a point moves it by at most about 0.71 (half a block
    // on both axes). A ring of 6 to 10 can thus reach from 5.29 to 10.71, just inside these
    // bounds.
    EXPECT_GE(dist, 5.2);
    EXPECT_LE(dist, 10.8);

    const auto entities = server.world().entities();
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_EQ(entities[0].type, "minecraft:zombie");
    EXPECT_EQ(entities[0].tags, (std::set<std::string>{"ttlive", "ttlive_u1"}));
}

TEST_F(GatewayTest, SummonNearFallsBackAfterTwelveRefusedSpots) {
    // Over the End's void no spot has ground and no column has a surface.
    server.world().with(
        [](MockWorldState& w) { w.find_player("Streamer")->dimension = "minecraft:the_end"; });
    const SummonResult r = drive(mc->summon_near("Streamer", "zombie", {"ttlive", "ttlive_u1"}, 6, 10));
    const auto cmds = sent();
    // Three ring points at four heights each make 12 candidates, and the fall-back is the
    // thirteenth.
    ASSERT_EQ(cmds.size(), 13u);
    // The order in which heights are tried at each point: the surface first (no number), then
    // level with the player, one above and one below.
    const std::optional<int> heights[] = {std::nullopt, 0, 1, -1};
    for (std::size_t k = 0; k < 12; ++k) {
        const auto [dx, dz] = offsets(cmds[k]);
        // k - k % 4 is the first command of the group of four, so for k = 6 the offsets must equal
        // those of command 4.
        EXPECT_EQ(offsets(cmds[k - k % 4]), std::make_pair(dx, dz)) << "one ring point per four heights";
        EXPECT_EQ(cmds[k], mc->candidate("Streamer", "zombie", dx, dz, heights[k % 4], NBT, 17));
    }
    EXPECT_EQ(cmds[12], "execute at Streamer run summon minecraft:zombie ~ ~0 ~ " + NBT);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.reason, "at player position");
    const auto entities = server.world().entities();
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_EQ(entities[0].dimension, "minecraft:the_end");
}

// Either limit at zero is enough to skip the ring: the dragon has no attempts, the bat no calls,
// the zombie neither. The fall-back is still sent, at a height that depends on the mob.
TEST_F(GatewayTest, FallBackHeightsDependOnTheMob) {
    struct Case {
        const char* mob;
        int attempts, max_calls;
        const char* command;
    } cases[] = {
        {"ender_dragon", 0, 12, "execute at Streamer run summon minecraft:ender_dragon ~ ~8 ~ "},
        {"bat", 4, 0, "execute at Streamer run summon minecraft:bat ~ ~3 ~ "},
        {"zombie", 0, 0, "execute at Streamer run summon minecraft:zombie ~ ~0 ~ "},
    };
    for (const auto& c : cases) {
        const SummonResult r =
            drive(mc->summon_near("Streamer", c.mob, {"ttlive"}, 6, 10, c.attempts, c.max_calls));
        // Comparing the whole list also proves that no ring candidate went out before the
        // fall-back.
        EXPECT_EQ(sent(), std::vector<std::string>{std::string(c.command) +
                                                   R"({PersistenceRequired:1b,Tags:["ttlive"]})"});
        EXPECT_TRUE(r.ok) << c.mob;
    }
    // The key is only the beginning of the fall-back command, so it matches whatever mob and data
    // follow.
    server.set_reply("execute at Streamer run summon", "");
    const SummonResult r = drive(mc->summon_near("Streamer", "zombie", {}, 6, 10, 0));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, "summon failed");
}

TEST_F(GatewayTest, AnUnknownMobOrAMissingPlayerEndsTheSearch) {
    SummonResult r = drive(mc->summon_near("Streamer", "unicorn", {"ttlive"}, 6, 10));
    // One command, not 13: an unknown type would fail at every spot, so neither the other
    // candidates nor the fall-back is tried.
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, "Can't find element 'minecraft:unicorn' of type 'minecraft:entity_type'");
    // The name is kept as the caller gave it, without the "minecraft:" prefix.
    EXPECT_EQ(mc->unknown_entities().count("unicorn"), 1u);

    r = drive(mc->summon_near("Ghost", "zombie", {"ttlive"}, 6, 10));
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, "player not found");
    // Still only the unicorn: a missing player must not get the zombie recorded as unknown.
    EXPECT_EQ(mc->unknown_entities().size(), 1u);
}

TEST_F(GatewayTest, BirthMarksPresenceAndCounts) {
    drive(mc->setup());
    server.world().with([](MockWorldState& w) {
        w.add_entity("minecraft:zombie", {3, 64, 3}, {"ttlive", "ttlive_u1"});
        w.add_entity("minecraft:cow", {4, 64, 4}, {"ttlive", "ttlive_u2"});
    });
    // sent() hands over the commands since its previous call, so this drops those of setup() and
    // the exact list below starts at set_born.
    sent();
    drive(mc->set_born("ttlive_u1", 1234));
    EXPECT_TRUE(drive(mc->exists("ttlive_u1")));
    EXPECT_FALSE(drive(mc->exists("ttlive_u9")));
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "scoreboard players set @e[tag=ttlive_u1,limit=1] ttlive_born 1234",
                          "execute if entity @e[tag=ttlive_u1]", "execute if entity @e[tag=ttlive_u9]"}));
    EXPECT_EQ(server.world().entities()[0].scores.at("ttlive_born"), 1234);

    EXPECT_EQ(drive(mc->count("tag=ttlive")), 2);
    // Score ranges include their ends, so 1234 lies outside ..1233 and inside 1234.. below. The
    // cow has no score and matches neither range, though it carries the tag.
    EXPECT_EQ(drive(mc->count("tag=ttlive,scores={ttlive_born=..1233}")), 0);
    EXPECT_EQ(drive(mc->count("tag=ttlive,scores={ttlive_born=1234..}")), 1);
    EXPECT_EQ(sent().back(), "execute if entity @e[tag=ttlive,scores={ttlive_born=1234..}]");
    // A reply with other capitals and spacing must still give its number.
    server.set_reply("execute if entity @e[tag=odd]", "Test passed, COUNT:  3");
    EXPECT_EQ(drive(mc->count("tag=odd")), 3);
}

// A world for remove(): under ttlive_s1 a plain zombie, an owned wolf and a ridden spider, and
// under ttlive_s2 a pig that removing ttlive_s1 must not touch.
class RemoveTest : public GatewayTest {
protected:
    void SetUp() override {
        GatewayTest::SetUp();
        drive(mc->setup());
        server.world().with([](MockWorldState& w) {
            w.add_entity("minecraft:zombie", {1, 64, 1}, {"ttlive", "ttlive_s1"});
            w.add_entity("minecraft:wolf", {2, 64, 2}, {"ttlive", "ttlive_s1"}).nbt_paths = {"Owner"};
            MockEntity& spider = w.add_entity("minecraft:spider", {3, 64, 3}, {"ttlive", "ttlive_s1"});
            // Copied before the next add_entity, so the rider's link does not depend on the
            // reference outliving another insertion.
            const long spider_id = spider.id;
            w.add_entity("minecraft:skeleton", {3, 65, 3}).vehicle = spider_id;  // a jockey, not ours
            w.add_entity("minecraft:pig", {4, 64, 4}, {"ttlive", "ttlive_s2"});
        });
        sent();
    }
};

// The order of commands matters. Adopted mobs are tagged first because the later selectors exclude
// that tag, riders dismount before the teleport so they are not carried down, and scores are reset
// while the selector still finds the mobs.
TEST_F(RemoveTest, VoidModeSparesAdoptedMobsAndUnseatsRiders) {
    const RemoveResult r = drive(mc->remove("tag=ttlive_s1"));
    EXPECT_EQ(sent(),
              (std::vector<std::string>{
                  "execute as @e[tag=ttlive_s1] if data entity @s Owner run tag @s add ttlive_adopted",
                  "execute as @e[tag=ttlive_s1] if data entity @s CustomName run tag @s add ttlive_adopted",
                  "execute as @e[tag=ttlive_s1] if data entity @s leash run tag @s add ttlive_adopted",
                  "execute as @e[tag=ttlive_s1] if data entity @s Leash run tag @s add ttlive_adopted",
                  "execute as @e[tag=ttlive_s1,tag=!ttlive_adopted] on passengers run ride @s dismount",
                  "execute as @e[tag=ttlive_s1,tag=!ttlive_adopted] at @s run tp @s ~ -400 ~",
                  "scoreboard players reset @e[tag=ttlive_s1,tag=!ttlive_adopted] ttlive_born",
                  "kill @e[tag=ttlive_s1,tag=!ttlive_adopted]",
              }));
    EXPECT_EQ(r.removed, 2);
    // False although the wolf was spared: the question is asked only when nothing was removed, so
    // false here does not mean that no adopted mob is left.
    EXPECT_FALSE(r.any_adopted);

    const auto left = server.world().entities();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].type, "minecraft:wolf");
    EXPECT_EQ(left[0].tags.count("ttlive_adopted"), 1u);
    EXPECT_EQ(left[1].type, "minecraft:skeleton");
    // Zero means riding nothing: the skeleton was unseated and stayed behind.
    EXPECT_EQ(left[1].vehicle, 0);
    EXPECT_EQ(left[2].type, "minecraft:pig");
}

TEST_F(RemoveTest, NothingRemovedAsksWhetherAdoptedMobsRemain) {
    drive(mc->remove("tag=ttlive_s1"));
    sent();
    // Only the adopted wolf is left; kill mode sends no teleport.
    const RemoveResult r = drive(mc->remove("tag=ttlive_s1", "kill"));
    const auto cmds = sent();
    // Four adoption checks, the dismount, the reset and the kill make seven, and the closing
    // question is the eighth.
    ASSERT_EQ(cmds.size(), 8u);
    for (const auto& c : cmds) EXPECT_EQ(c.find(" run tp "), std::string::npos) << c;
    EXPECT_EQ(cmds.back(), "execute if entity @e[tag=ttlive_s1,tag=ttlive_adopted]");
    EXPECT_EQ(r.removed, 0);
    EXPECT_TRUE(r.any_adopted);

    // The reply for a single mob names it instead of giving a number, and must count as one.
    const RemoveResult single = drive(mc->remove("tag=ttlive_s2", "kill"));  // "Killed Pig"
    EXPECT_EQ(single.removed, 1);
    EXPECT_FALSE(single.any_adopted);
    // Seven, because a removal that succeeded needs no closing question.
    EXPECT_EQ(sent().size(), 7u);

    // Nothing matches this tag, so both results stay empty, unlike the case above where an adopted
    // mob remained.
    const RemoveResult none = drive(mc->remove("tag=ttlive_s3"));
    EXPECT_EQ(none.removed, 0);
    EXPECT_FALSE(none.any_adopted);
}

}  // namespace
}  // namespace ostrel::testing
