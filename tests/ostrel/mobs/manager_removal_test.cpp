// Removal, lifetimes, reconcile and the plugin's removal records on the simulated server.

#include <gtest/gtest.h>

#include <algorithm>

#include "manager_fixture.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

// The helpers change the simulated world directly, behind the manager's back, as players or the
// server would. The manager can learn of such changes only through its own commands.
class RemovalTest : public ManagerTest {
protected:
    // Makes "if data entity @s <path>" succeed for the tagged mobs, which is how the removal
    // commands recognise a named, tamed or leashed one.
    void set_data(const std::string& tag, const std::string& path) {
        server.world().with([&](MockWorldState& w) {
            for (MockEntity* e : w.entities_with_tag(tag)) e->nbt_paths.insert(path);
        });
    }
    // Erases the entities without a command or a removal record, so the manager has no reason to
    // report beyond their absence.
    void kill_in_world(const std::string& tag) {
        server.world().with([&](MockWorldState& w) {
            std::erase_if(w.entities, [&](const MockEntity& e) { return e.tags.contains(tag); });
        });
    }
    long id_of(const std::string& tag) { return entity(tag)->id; }
};

// The exact commands of one removal, in order. Adopted mobs are tagged first, because the later
// selector leaves out that tag; tagging afterwards would come too late to spare them. Void mode
// gives 8 commands, kill mode 7.
std::vector<std::string> removal_commands(const std::string& body, bool void_mode) {
    const std::string sel = "@e[" + body + ",tag=!ttlive_adopted]";
    std::vector<std::string> out;
    for (const char* path : {"Owner", "CustomName", "leash", "Leash"})
        out.push_back("execute as @e[" + body + "] if data entity @s " + path +
                      " run tag @s add ttlive_adopted");
    // Passengers are set down before the mob is moved or killed, so they are not dragged along to
    // -400.
    out.push_back("execute as " + sel + " on passengers run ride @s dismount");
    // The height is absolute, not relative to the mob: far below the bottom of the world.
    if (void_mode) out.push_back("execute as " + sel + " at @s run tp @s ~ -400 ~");
    // The score has to be reset before the kill, since @e no longer finds the mob once it is dead.
    out.push_back("scoreboard players reset " + sel + " ttlive_born");
    out.push_back("kill " + sel);
    return out;
}

TEST_F(RemovalTest, LifetimeExpiryInVoidModeSparesAdoptedMobs) {
    ASSERT_TRUE(run(mobs->spawn_regular("zombie", "Streamer")));
    ASSERT_TRUE(run(mobs->spawn_regular("pig", "Streamer")));
    // The pig counts as named from here on, though the manager does not know it until its removal
    // runs.
    set_data(uid(2), "CustomName");
    take_commands();

    advance(59.9);
    run(mobs->cleanup_tick());
    EXPECT_TRUE(take_commands().empty()) << "nothing due, nothing sent";

    // The two steps add up to the 60 s lifetime, and a mob is due when its age reaches the limit,
    // not only when it passes it.
    advance(0.1);  // age == lifetime: due
    run(mobs->cleanup_tick());
    const auto cmds = take_commands();
    auto want = removal_commands("tag=" + uid(1), true);
    ASSERT_EQ(want.size(), 8u);
    const auto adopted = removal_commands("tag=" + uid(2), true);
    want.insert(want.end(), adopted.begin(), adopted.end());
    // The kill for the pig hits nothing, which could mean adopted or already gone. This extra
    // query tells the two apart; the zombie, which was killed, needs none.
    want.push_back("execute if entity @e[tag=" + uid(2) + ",tag=ttlive_adopted]");  // nothing killed: why?
    EXPECT_EQ(cmds, want);

    EXPECT_TRUE(cap.contains(Level::INFO,
                             "Removed zombie " + uid(1) + " (lifetime 60s) | active: 1 regular, 0 boss"));
    EXPECT_TRUE(cap.contains(Level::INFO,
                             "Kept pig " + uid(2) + ": it was tamed, named or leashed (no longer managed)"));
    EXPECT_FALSE(entity(uid(1)));
    const auto kept = entity(uid(2));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->tags.contains("ttlive_adopted"));
    EXPECT_TRUE(kept->scores.contains("ttlive_born")) << "an adopted mob keeps its score";
    EXPECT_TRUE(mobs->regular().empty());
    // Expired counts lifetimes that ran out, so the spared pig is in it as well as in adopted.
    EXPECT_EQ(mobs->stats().expired, 2);
    EXPECT_EQ(mobs->stats().adopted, 1);

    // No later removal kills it, whatever the selector.
    EXPECT_EQ(run(mobs->remove_all(true)), 0);
    EXPECT_TRUE(entity(uid(2)));
}

TEST_F(RemovalTest, KillModeSkipsTheDropAndBossLinesShowTheirTimes) {
    cfg["mobs"]["cleanup_mode"] = "kill";
    ASSERT_TRUE(run(mobs->spawn_boss("wither", "Streamer")).is(Outcome::Kind::delivered));
    take_commands();
    // The boss lifetime is 300 s, so a spawn at 22:15:00 is due at 22:20:00, the moment of this
    // clean-up.
    advance(300);
    run(mobs->cleanup_tick());
    EXPECT_EQ(take_commands(), removal_commands("tag=" + uid(1), false));
    EXPECT_TRUE(
        cap.contains(Level::INFO, "Removed wither " + uid(1) +
                                      " (wither lifetime 300s): spawned 22:15:00, due 22:20:00, removed "
                                      "22:20:00 | active: 0 regular, 0 boss"));
    EXPECT_EQ(mobs->stats().expired, 1);

    // A boss whose kind lives forever never expires here; its removal line has no due time.
    cfg["bosses"]["lifetime_per_type"] = {{"warden", 0}};
    ASSERT_TRUE(run(mobs->spawn_boss("warden", "Streamer")).is(Outcome::Kind::delivered));
    // 100000 s are 27:46:40. From 22:20:00 that leads to 02:06:40 two days later, and the log line
    // prints only the time of day.
    advance(100000);
    run(mobs->cleanup_tick());
    ASSERT_EQ(mobs->bosses().size(), 1u);
    // Removed by hand, since no clean-up would ever find this boss due.
    run(mobs->remove(mobs->bosses().front(), "test"));
    EXPECT_TRUE(
        cap.contains(Level::INFO, "Removed warden " + uid(2) +
                                      " (test): spawned 22:20:00, due -, removed 02:06:40 | active: 0 "
                                      "regular, 0 boss"));
}

TEST_F(RemovalTest, MobAlreadyGoneAndFailedRemoval) {
    // Zero means opposite things for the two tables: a chat mob is due at once, as its age of 0
    // reaches the limit, while a boss with lifetime 0 never expires.
    cfg["mobs"]["lifetime_s"] = 0;  // every chat mob goes at the first clean-up
    ASSERT_TRUE(run(mobs->spawn_regular("zombie", "Streamer")));
    ASSERT_TRUE(run(mobs->spawn_regular("pig", "Streamer")));
    kill_in_world(uid(1));

    // A lost connection leaves the mob tracked; the next call finds it due again.
    server.set_online(false);
    EXPECT_THROW(run(mobs->cleanup_tick()), RconError);
    // Both stay, also the zombie that is no longer in the world: without an answer from the server
    // nothing is dropped from the table.
    EXPECT_EQ(mobs->regular().size(), 2u);
    server.set_online(true);

    run(mobs->cleanup_tick());
    EXPECT_TRUE(cap.contains(Level::INFO, "zombie " + uid(1) + " already gone (lifetime 0s)"));
    EXPECT_TRUE(
        cap.contains(Level::INFO, "Removed pig " + uid(2) + " (lifetime 0s) | active: 0 regular, 0 boss"));
    // The missing zombie counts as gone and as expired, so the two figures overlap and must not be
    // added up.
    EXPECT_EQ(mobs->stats().gone, 1);
    EXPECT_EQ(mobs->stats().expired, 2);
}

TEST_F(RemovalTest, ReconcileForgetsMobsThatLeftTheWorld) {
    // A warden without a deadline next to withers with one: the same unloading is reported
    // differently for each below.
    cfg["bosses"]["lifetime_per_type"] = {{"warden", 0}};
    ASSERT_TRUE(run(mobs->spawn_regular("zombie", "Streamer")));
    ASSERT_TRUE(run(mobs->spawn_regular("pig", "Streamer")));
    ASSERT_TRUE(run(mobs->spawn_boss("wither", "Streamer")).is(Outcome::Kind::delivered));
    ASSERT_TRUE(run(mobs->spawn_boss("warden", "Streamer")).is(Outcome::Kind::delivered));
    // The uids follow the spawn order: zombie 1, pig 2, withers 3 and 5, warden 4.
    ASSERT_TRUE(run(mobs->spawn_boss("wither", "Streamer")).is(Outcome::Kind::delivered));
    take_commands();

    // Everything in place: one count per table, nothing more.
    run(mobs->reconcile());
    // The counts match the tables, 2 and 3, so no mob is asked about one by one.
    EXPECT_EQ(take_commands(),
              (std::vector<std::string>{
                  "execute if entity @e[tag=ttlive_reg,tag=ttlive_" + sid() + ",tag=!ttlive_adopted]",
                  "execute if entity @e[tag=ttlive_boss,tag=ttlive_" + sid() + ",tag=!ttlive_adopted]",
              }));

    // A chat mob killed by a player, a wither and the warden in unloaded chunks, and a wither that a
    // player named without it going through a removal (it stays tracked).
    kill_in_world(uid(1));
    advance(42);
    server.world().with([&](MockWorldState& w) {
        mock_mobs::unload(w, w.entities_with_tag(uid(3)).front()->id);
        mock_mobs::unload(w, w.entities_with_tag(uid(4)).front()->id);
        // The tag takes this wither out of the count's selector, so the boss count drops to 0
        // although one boss is still there.
        w.entities_with_tag(uid(5)).front()->tags.insert("ttlive_adopted");
    });
    run(mobs->reconcile());
    EXPECT_TRUE(
        cap.contains(Level::INFO, "zombie " + uid(1) + " is gone (killed or unloaded); freed its slot"));
    // This wither has a stored deadline of 22:20:00, which the plugin enforces even in an unloaded
    // chunk, so an information line is enough.
    EXPECT_TRUE(
        cap.contains(Level::INFO, "wither " + uid(3) +
                                      " is out of reach (its chunk unloaded after 42 s); freed its slot. The "
                                      "server still removes it at 22:20:00, also if nobody is near it"));
    // The warden has no deadline that would remove it later, so its loss is a warning and carries
    // the plugin's recorded cause.
    EXPECT_TRUE(cap.contains(
        Level::WARNING,
        "warden " + uid(4) + " left the world after 42 s: cause=UNLOAD world=world; freed its slot"));
    EXPECT_EQ(mobs->regular().size(), 1u);
    ASSERT_EQ(mobs->bosses().size(), 1u);
    EXPECT_EQ(mobs->bosses().front().uid, uid(5));
    // The zombie, the first wither and the warden; the pig and the named wither are still tracked.
    EXPECT_EQ(mobs->stats().gone, 3);
    // One query serves both missing bosses.
    EXPECT_EQ(server.count("ttnuke removals"), 1u) << "asked for bosses only";

    // The plugin still removes the unloaded wither at its deadline; the named one stays.
    EXPECT_EQ(
        server.world().with([&](MockWorldState& w) { return mock_mobs::expire_due(w, WALL_START + 300); }),
        1);
    // The manager's clock still stands at 22:15:42, so the 22:20:00 in the removal line comes from
    // the plugin's record and not from the time of this call.
    EXPECT_EQ(run(mobs->expired_report()), 1);
    EXPECT_TRUE(
        cap.contains(Level::INFO, "Wither " + uid(3) +
                                      " expired in world (deadline): spawned 22:15:00, due 22:20:00, removed "
                                      "22:20:00 | active: 1 boss"));
    EXPECT_TRUE(entity(uid(5)));
}

TEST_F(RemovalTest, RemovalRecordsBuildUpAndStopOnAnOlderPlugin) {
    // Each record is a uid, then a semicolon and the reason; without a semicolon the reason is
    // empty. The same uid twice keeps its first position but takes the later reason.
    server.world().with([](MockWorldState& w) {
        w.mob_records.removals = {"ttlive_aaaa_1;cause=KILL;by=player", "ttlive_aaaa_2",
                                  "ttlive_aaaa_1;cause=UNLOAD"};
    });
    RemovalRecords got = run(mobs->removal_reasons());
    EXPECT_EQ(got, (RemovalRecords{{"ttlive_aaaa_1", "cause=UNLOAD"}, {"ttlive_aaaa_2", ""}}));

    server.world().with([](MockWorldState& w) {
        // The server forgets its records here, but the manager keeps what it has already read. 2
        // stored uids and 299 new ones make 301, one above the 300 it holds.
        w.mob_records.removals.clear();
        for (int i = 3; i <= 301; ++i)
            w.mob_records.removals.push_back("ttlive_aaaa_" + std::to_string(i) + ";x");
    });
    got = run(mobs->removal_reasons());
    ASSERT_EQ(got.size(), 300u);
    EXPECT_EQ(got.front().first, "ttlive_aaaa_2") << "301 uids: the first stored is dropped";
    EXPECT_EQ(got.back().first, "ttlive_aaaa_301");

    // A plugin this old does not know the command. The answer is then empty, even though 300
    // records were stored a moment ago.
    server.world().with([](MockWorldState& w) { w.plugin_minor = 3; });
    EXPECT_TRUE(run(mobs->removal_reasons()).empty());
    EXPECT_TRUE(mobs->no_removals());
    server.clear_commands();
    // The newer plugin would answer, but the manager has already noted that the command is missing
    // and does not try again.
    server.world().with([](MockWorldState& w) { w.plugin_minor = 19; });
    EXPECT_TRUE(run(mobs->removal_reasons()).empty());
    EXPECT_TRUE(take_commands().empty()) << "never asked again in this run";
}

}  // namespace
}  // namespace ostrel::testing
