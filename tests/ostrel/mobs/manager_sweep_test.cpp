// Expiry reports, leftover sweeps, the start-up removal of earlier runs and removing everything.

#include <gtest/gtest.h>

#include "manager_fixture.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

// Checks how viewer mobs leave the world by different routes: removal of other sessions, removal
// on request, the age sweep, and the plugin's own deadline records. Leftovers are planted straight
// into the mock world with the tags and birth score of a foreign session, so the manager can find
// them only through selectors and not through its trackers. Each test then compares the surviving
// entities, the commands sent or the log lines with the manager's trackers and counters. Adopted
// mobs, recognised by their entity data, must survive each removal that the tests run against
// them.
class SweepTest : public ManagerTest {
protected:
    // A viewer mob as an earlier run (session "beef") left it, born `age` seconds before now.
    long add_leftover(const std::string& kind, const std::string& type, int n, double age,
                      bool adopted = false) {
        // Birth scores are whole seconds counted from EPOCH, not plain wall time. A mob aged 64 s
        // therefore gets a score 64 below the current one.
        const long born = static_cast<long>(clock.wall() - age) - EPOCH;
        return server.world().with([&](MockWorldState& w) {
            MockEntity& e =
                w.add_entity("minecraft:" + type, {},
                             {"ttlive", "ttlive_" + kind, "ttlive_beef", "ttlive_beef_" + std::to_string(n)});
            e.scores["ttlive_born"] = born;
            // Only the entity data says that the mob has been adopted; the ttlive_adopted tag is
            // deliberately not planted here.
            if (adopted) e.nbt_paths.insert("Owner");
            return e.id;
        });
    }
    void plugin_expired(std::vector<std::string> records) {
        // Replaces the whole list of pending records, so passing an empty list means there is
        // nothing to report.
        server.world().with([&](MockWorldState& w) { w.mob_records.expired = std::move(records); });
    }
};

TEST_F(SweepTest, StartUpRemovesEarlierRunsOnly) {
    ASSERT_TRUE(run(mobs->spawn_regular("zombie", "Streamer")));
    ASSERT_TRUE(run(mobs->spawn_boss("wither", "Streamer")).is(Outcome::Kind::delivered));
    add_leftover("reg", "zombie", 1, 10);
    add_leftover("boss", "warden", 2, 10);
    add_leftover("reg", "pig", 3, 10, true);
    // Drops the commands of the two spawns, leaving only those of the removal to be inspected.
    take_commands();

    EXPECT_EQ(run(mobs->remove_other_sessions()), 2);
    const auto cmds = take_commands();
    ASSERT_FALSE(cmds.empty());
    // The adopted pig starts without the ttlive_adopted tag, so it has to be tagged before this
    // kill goes out. That is why the kill must be the last command.
    EXPECT_EQ(cmds.back(), "kill @e[tag=ttlive,tag=!ttlive_" + sid() + ",tag=!ttlive_adopted]");
    EXPECT_TRUE(entity(uid(1)));
    EXPECT_TRUE(entity(uid(2)));
    EXPECT_FALSE(entity("ttlive_beef_1"));
    EXPECT_FALSE(entity("ttlive_beef_2"));
    EXPECT_TRUE(entity("ttlive_beef_3")) << "adopted: spared";
    EXPECT_EQ(mobs->regular().size(), 1u);
    EXPECT_EQ(mobs->bosses().size(), 1u);
}

TEST_F(SweepTest, RemoveAllOfThisRunOrOfEveryRun) {
    ASSERT_TRUE(run(mobs->spawn_regular("zombie", "Streamer")));
    ASSERT_TRUE(run(mobs->spawn_regular("pig", "Streamer")));
    ASSERT_TRUE(run(mobs->spawn_boss("wither", "Streamer")).is(Outcome::Kind::delivered));
    // A leash counts as adoption just as an owner does. The wither stays in the world but is no
    // longer tracked, so the first removal counts 2, the zombie and the pig.
    server.world().with(
        [&](MockWorldState& w) { w.entities_with_tag(uid(2)).front()->nbt_paths.insert("leash"); });
    add_leftover("reg", "zombie", 1, 10);

    EXPECT_EQ(run(mobs->remove_all(false)), 2);
    EXPECT_TRUE(mobs->regular().empty());
    EXPECT_TRUE(mobs->bosses().empty()) << "forgotten, the adopted one too";
    EXPECT_TRUE(entity("ttlive_beef_1"));
    EXPECT_TRUE(entity(uid(2)));

    // Without an argument the removal covers every run. Only the leftover zombie is still there to
    // be taken, hence 1.
    EXPECT_EQ(run(mobs->remove_all()), 1);
    EXPECT_FALSE(entity("ttlive_beef_1"));
    EXPECT_TRUE(entity(uid(2)));
}

// The cutoff is the current score minus the whole-second lifetime and 5 s of grace: 60.9 gives 60
// + 5 = 65, the wither 120 + 5 = 125. The dragon has no entry of its own and uses 300 + 5 = 305. A
// range written "..N" includes N, so a mob exactly 65 s old is marked too.
TEST_F(SweepTest, SweepMarksByBirthScoreThenRemovesByTheMark) {
    cfg["mobs"]["lifetime_s"] = 60.9;  // swept by whole seconds
    cfg["bosses"]["lifetime_per_type"] = {{"warden", 0}, {"wither", 120}};
    cfg["bosses"]["lifetime_s"] = 300;
    const long now = static_cast<long>(WALL_START) - EPOCH;
    run(mobs->sweep_leftovers());
    std::vector<std::string> marks, kills;
    // Marks and kills are collected in separate lists. The order within each list is checked, but
    // not the order between a mark and its kill.
    for (const auto& c : take_commands()) {
        if (c.starts_with("tag ")) marks.push_back(c);
        if (c.starts_with("kill ")) kills.push_back(c);
    }
    EXPECT_EQ(marks, (std::vector<std::string>{
                         "tag @e[tag=ttlive_reg,scores={ttlive_born=.." + std::to_string(now - 65) +
                             "}] add ttlive_swept",
                         "tag @e[tag=ttlive_boss,type=minecraft:ender_dragon,scores={ttlive_born=.." +
                             std::to_string(now - 305) + "}] add ttlive_swept",
                         "tag @e[tag=ttlive_boss,type=minecraft:wither,scores={ttlive_born=.." +
                             std::to_string(now - 125) + "}] add ttlive_swept",
                     }))
        << "the warden lives forever: no sweep for it";
    EXPECT_EQ(kills,
              (std::vector<std::string>{
                  "kill @e[tag=ttlive_reg,tag=ttlive_swept,tag=!ttlive_adopted]",
                  "kill @e[tag=ttlive_boss,type=minecraft:ender_dragon,tag=ttlive_swept,tag=!ttlive_adopted]",
                  "kill @e[tag=ttlive_boss,type=minecraft:wither,tag=ttlive_swept,tag=!ttlive_adopted]",
              }));
}

TEST_F(SweepTest, SweepTakesThisRunsFrozenTimeOff) {
    cfg["mobs"]["lifetime_s"] = 60;
    add_leftover("reg", "zombie", 1, 64);  // 64 s old: inside the 5 s grace
    add_leftover("reg", "zombie", 2, 66);  // over it
    add_leftover("reg", "pig", 3, 200, true);
    // The boss limit works the same way: 300 + 5 = 305, so 306 s is over it and 290 s is not.
    add_leftover("boss", "wither", 4, 306);  // boss lifetime 300 from the base config
    add_leftover("boss", "wither", 5, 290);
    run(mobs->sweep_leftovers());
    EXPECT_TRUE(entity("ttlive_beef_1"));
    EXPECT_FALSE(entity("ttlive_beef_2"));
    EXPECT_TRUE(entity("ttlive_beef_3"));
    EXPECT_FALSE(entity("ttlive_beef_4"));
    EXPECT_TRUE(entity("ttlive_beef_5"));

    // 100 s frozen in this run: a mob now 150 s old counts as 50 s old.
    mobs->set_frozen(true);
    // The frozen time is taken off every leftover's age, even when an earlier run spawned it. The
    // regular limit becomes 65 + 100 = 165 s of wall time, so 150 s stays and 170 s goes.
    advance(100);
    mobs->set_frozen(false);
    add_leftover("reg", "zombie", 6, 150);
    add_leftover("reg", "zombie", 7, 170);
    run(mobs->sweep_leftovers());
    EXPECT_TRUE(entity("ttlive_beef_6"));
    EXPECT_FALSE(entity("ttlive_beef_7"));
}

TEST_F(SweepTest, ExpiryReportOfThePluginsDeadlinePass) {
    ASSERT_TRUE(run(mobs->spawn_boss("ender_dragon", "Streamer")).is(Outcome::Kind::delivered));
    ASSERT_TRUE(run(mobs->spawn_boss("wither", "Streamer")).is(Outcome::Kind::delivered));
    EXPECT_EQ(run(mobs->expired_report()), 0) << "nothing due yet";

    // One second past the 300 s lifetime. The mock does not expire anything by itself here, so its
    // deadline pass is run by hand with the same wall clock.
    advance(301);
    EXPECT_EQ(server.world().with([&](MockWorldState& w) { return mock_mobs::expire_due(w, clock.wall()); }),
              2);
    // Records are handled one after the other, and each boss leaves the tracker before its line is
    // logged. The dragon's line therefore counts 1 active boss and the wither's counts 0.
    EXPECT_EQ(run(mobs->expired_report()), 2);
    EXPECT_TRUE(mobs->bosses().empty());
    EXPECT_EQ(mobs->stats().expired, 2);
    EXPECT_TRUE(
        cap.contains(Level::INFO, "Ender dragon " + uid(1) +
                                      " expired in world (deadline): spawned 22:15:00, due 22:20:00, removed "
                                      "22:20:01 | active: 1 boss"));
    EXPECT_TRUE(
        cap.contains(Level::INFO, "Wither " + uid(2) +
                                      " expired in world (deadline): spawned 22:15:00, due 22:20:00, removed "
                                      "22:20:01 | active: 0 boss"));
    EXPECT_EQ(run(mobs->expired_report()), 0) << "the plugin reports each removal once";
}

// A record is uid;type;world;born;due;removed;reason, and further semicolons belong to the reason,
// where they turn into spaces like underscores do. Being 3 s late adds the out-of-reach note,
// while 2 s does not. A record with too few fields is not counted, but one with unreadable times
// is, and is logged without them.
TEST_F(SweepTest, ExpiryRecordFields) {
    const long t = static_cast<long>(WALL_START);
    const auto ts = [&](long d) { return std::to_string(t + d); };
    mobs->bosses().put({"ttlive_" + sid() + "_7", "wither", "boss", 1000.0, WALL_START});
    plugin_expired({
        "ttlive_" + sid() + "_7;wither;world;" + ts(0) + ";" + ts(300) + ";" + ts(303) +
            ";removed_while_unloaded",
        "ttlive_beef_1;ender_dragon;world_the_end;" + ts(0) + ";" + ts(300) + ";" + ts(302) +
            ";at;its;deadline",
        "ttlive_beef_2;warden;world;1;2;3",                                 // six fields: skipped
        "ttlive_beef_3;zombie_villager;world;soon;" + ts(300) + ";x;gone",  // times unreadable
    });
    // Records of another session count as well: only the first of these three belongs to a boss
    // tracked here.
    EXPECT_EQ(run(mobs->expired_report()), 3);
    EXPECT_TRUE(mobs->bosses().empty());
    EXPECT_EQ(mobs->stats().expired, 3);
    EXPECT_EQ(
        messages(Level::INFO),
        (std::vector<std::string>{
            "Wither ttlive_" + sid() +
                "_7 expired in world (removed while unloaded): spawned 22:15:00, due 22:20:00, removed "
                "22:20:03 "
                "(3 s after its time: it was out of reach) | active: 0 boss",
            "Ender dragon ttlive_beef_1 expired in world_the_end (at its deadline): spawned 22:15:00, due "
            "22:20:00, removed 22:20:02 | active: 0 boss",
            "Zombie villager ttlive_beef_3 expired in world (gone):  | active: 0 boss",
        }));

    plugin_expired({});
    EXPECT_EQ(run(mobs->expired_report()), 0);
    // An error reply yields 0 but must not be taken to mean that the command is absent, or later
    // expiries would go unreported.
    server.set_reply("ttboss expired", "ERR later");
    EXPECT_EQ(run(mobs->expired_report()), 0);
    EXPECT_FALSE(mobs->no_ttboss()) << "asked again at the next call";
}

}  // namespace
}  // namespace ostrel::testing
