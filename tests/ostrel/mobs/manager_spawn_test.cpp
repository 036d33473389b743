// Spawning chat mobs and bosses on the simulated server: tags, birth score, capacity eviction, boss
// deadlines and an older plugin.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "manager_fixture.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

// Runs single spawns and checks them from three sides: the commands the server received, the
// entity that stands in its world, and the manager's own table, counters and log.
class SpawnTest : public ManagerTest {
protected:
    // Keeps the matching commands in the order they were sent. An empty result proves that no such
    // command went out.
    std::vector<std::string> sent_with(const std::vector<std::string>& cmds, std::string_view part) {
        std::vector<std::string> out;
        for (const auto& c : cmds)
            if (c.find(part) != std::string::npos) out.push_back(c);
        return out;
    }
};

TEST_F(SpawnTest, ChatMobCarriesFourTagsAndItsBirthScore) {
    // The cut time 1'700'000'010 gives a score of 10, so EPOCH is 1'700'000'000.
    clock.set_wall(1'700'000'010.9);  // the fraction is dropped before EPOCH is subtracted
    // set_wall moves only the manager's clock; advance() would have moved the plugin's along with
    // it.
    sync_plugin_clock();
    ASSERT_TRUE(run(mobs->spawn_regular("zombie", "Streamer")));

    const auto cmds = take_commands();
    const auto summons = sent_with(cmds, "run summon minecraft:zombie");
    // There may be more than one summon command, so the number is left open: the tags are checked
    // on the last and the search range on the first.
    ASSERT_FALSE(summons.empty());
    EXPECT_TRUE(
        summons.back().ends_with(" {PersistenceRequired:1b,Tags:[\"ttlive\",\"ttlive_reg\",\"ttlive_" +
                                 sid() + "\",\"" + uid(1) + "\"]}"))
        << summons.back();
    EXPECT_NE(summons.front().find("distance=..15]"), std::string::npos) << "ring 4..8, reach 8 + 7";
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(),
                         "scoreboard players set @e[tag=" + uid(1) + ",limit=1] ttlive_born 10"),
              1);
    EXPECT_TRUE(sent_with(cmds, "ttboss").empty()) << "a chat mob never gets a deadline";

    const auto e = entity(uid(1));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, "minecraft:zombie");
    // Compares the whole set, so an extra tag fails the test just as a missing one does.
    EXPECT_EQ(e->tags, (std::set<std::string>{"ttlive", "ttlive_reg", "ttlive_" + sid(), uid(1)}));
    EXPECT_EQ(e->scores.at("ttlive_born"), 10);

    ASSERT_EQ(mobs->regular().size(), 1u);
    const TrackedMob& m = mobs->regular().front();
    // The table keeps both clocks: 1000.0 from the steady one, which set_wall leaves alone, and
    // the wall time with its fraction, which only the score drops.
    EXPECT_EQ(m, (TrackedMob{uid(1), "zombie", "reg", 1000.0, 1'700'000'010.9}));
    EXPECT_EQ(mobs->stats().spawned, 1);
    const auto info = messages(Level::INFO);
    // The height may be the word surface or a relative offset, depending on where the mob found
    // room, so the pattern accepts both.
    const std::regex line("Spawned mob zombie \\(" + uid(1) +
                          "\\) at ~-?\\d+ (surface|~-?\\d+) ~-?\\d+ \\| active: 1 regular, 0 boss");
    EXPECT_EQ(
        std::count_if(info.begin(), info.end(), [&](const auto& s) { return std::regex_match(s, line); }), 1);
}

TEST_F(SpawnTest, CapacityEvictsTheOldestFirst) {
    // Room is made before the summon: with 2 active, the third spawn first removes the oldest.
    // That is why the line says 1 active, and the table is back at 2 afterwards.
    cfg["mobs"]["max_active"] = 2;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(run(mobs->spawn_regular(i == 1 ? "pig" : "zombie", "Streamer")));
    EXPECT_TRUE(
        cap.contains(Level::INFO, "Removed zombie " + uid(1) + " (capacity) | active: 1 regular, 0 boss"));
    EXPECT_FALSE(entity(uid(1)));
    EXPECT_EQ(mobs->stats().evicted, 1);
    ASSERT_EQ(mobs->regular().size(), 2u);
    EXPECT_EQ(mobs->regular().front().uid, uid(2));

    // The limit lowered while running: one call evicts down to one free place, oldest first.
    cfg["mobs"]["max_active"] = 5;
    // The table now holds uids 2 to 6, the pig being the oldest.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(run(mobs->spawn_regular("zombie", "Streamer")));
    ASSERT_EQ(mobs->regular().size(), 5u);
    cfg["mobs"]["max_active"] = 2;
    // Drops the line of the first eviction, so that only the removals of the next spawn are
    // counted.
    cap.clear();
    ASSERT_TRUE(run(mobs->spawn_regular("zombie", "Streamer")));
    std::vector<std::string> removed;
    for (const auto& s : messages(Level::INFO))
        if (s.starts_with("Removed")) removed.push_back(s);
    // From 5 mobs down to 1, so that the new one makes 2: uids 2, 3, 4 and 5 go and uid 6 stays.
    ASSERT_EQ(removed.size(), 4u);
    EXPECT_EQ(removed[0], "Removed pig " + uid(2) + " (capacity) | active: 4 regular, 0 boss");
    EXPECT_EQ(removed[3], "Removed zombie " + uid(5) + " (capacity) | active: 1 regular, 0 boss");
    // One from the first part and four from this one.
    EXPECT_EQ(mobs->stats().evicted, 5);
    EXPECT_EQ(mobs->regular().size(), 2u);
    EXPECT_EQ(entities_tagged("ttlive_reg"), 2u);
    EXPECT_EQ(entities_tagged("ttlive_boss"), 0u) << "bosses are never evicted for a chat mob";
}

TEST_F(SpawnTest, FailedSummonAfterEvictionsTracksNothing) {
    cfg["mobs"]["max_active"] = 1;
    ASSERT_TRUE(run(mobs->spawn_regular("zombie", "Streamer")));
    // The player is found missing only at the summon, after the eviction has already freed the
    // place, so the table ends up empty.
    EXPECT_FALSE(run(mobs->spawn_regular("zombie", "Nobody")));
    EXPECT_TRUE(cap.contains(Level::WARNING, "Could not spawn zombie: player not found"));
    EXPECT_EQ(mobs->stats().spawn_failed, 1);
    EXPECT_EQ(mobs->stats().evicted, 1) << "the eviction before the failure stays done";
    EXPECT_TRUE(mobs->regular().empty());
    EXPECT_EQ(entities_tagged("ttlive"), 0u);

    cfg["mobs"]["max_active"] = 0;  // below the range the limits allow: still spawns into an empty table
    EXPECT_TRUE(run(mobs->spawn_regular("pig", "Streamer")));
}

TEST_F(SpawnTest, BossStoresItsDeadline) {
    ASSERT_TRUE(run(mobs->spawn_boss("wither", "Streamer")).is(Outcome::Kind::delivered));
    const auto cmds = take_commands();
    // The search range is the outer ring plus 7: 10 + 7 = 17 here, and 20 + 7 = 27 once
    // spawn_distance is set to 20 below.
    EXPECT_NE(cmds.front().find("distance=..17]"), std::string::npos) << "ring 7..10 with no spawn_distance";
    // The uid and the lifetime in whole seconds, sent exactly once. The command carries a
    // duration; the clock time 22:20:00 appears only in the log.
    EXPECT_EQ(sent_with(cmds, "ttboss"), std::vector<std::string>{"ttboss expire " + uid(1) + " 300"});
    const auto e = entity(uid(1));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->tags.contains("ttlive_boss"));
    EXPECT_EQ(mobs->stats().boss_spawned, 1);
    ASSERT_EQ(mobs->bosses().size(), 1u);

    const std::regex line("Spawned BOSS wither \\(" + uid(1) +
                          "\\) at .+, lifetime 300s \\(until 22:20:00\\) \\| active: 0 regular, 1 boss");
    const auto info = messages(Level::INFO);
    EXPECT_TRUE(
        std::any_of(info.begin(), info.end(), [&](const auto& s) { return std::regex_match(s, line); }));

    // A fractional lifetime is sent cut to whole seconds and printed in its short form.
    cfg["bosses"]["lifetime_per_type"] = {{"warden", 90.5}};
    cfg["bosses"]["spawn_distance"] = 20;
    ASSERT_TRUE(run(mobs->spawn_boss("warden", "Streamer")).is(Outcome::Kind::delivered));
    const auto more = take_commands();
    EXPECT_NE(more.front().find("distance=..27]"), std::string::npos);
    EXPECT_EQ(sent_with(more, "ttboss"), std::vector<std::string>{"ttboss expire " + uid(2) + " 90"});
    const auto info2 = messages(Level::INFO);
    EXPECT_TRUE(std::any_of(info2.begin(), info2.end(), [&](const auto& s) {
        return s.find(", lifetime 90.5s (until 22:16:30) | active: 0 regular, 2 boss") != std::string::npos;
    }));
}

TEST_F(SpawnTest, BossWithoutLifetimeSendsNoDeadline) {
    cfg["bosses"]["lifetime_per_type"] = {{"warden", 0}};
    ASSERT_TRUE(run(mobs->spawn_boss("warden", "Streamer")).is(Outcome::Kind::delivered));
    EXPECT_TRUE(sent_with(take_commands(), "ttboss").empty());
    // The place is matched without commas, so a line that went on with ", lifetime ..." would not
    // fit. This proves that the lifetime part is left out.
    const std::regex line("Spawned BOSS warden \\(" + uid(1) + "\\) at [^,]+ \\| active: 0 regular, 1 boss");
    const auto info = messages(Level::INFO);
    EXPECT_TRUE(
        std::any_of(info.begin(), info.end(), [&](const auto& s) { return std::regex_match(s, line); }));
}

TEST_F(SpawnTest, OlderPluginIsWarnedOnceAndNotAskedAgain) {
    // The program's plugin file is there: a restart brings it to the server.
    write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    // One below the 1.7 that the warning names, so the deadline command is not known to this
    // server.
    server.world().with([](MockWorldState& w) { w.plugin_minor = 6; });
    const std::string warning =
        "The server's Felnor plugin is older than 1.7: boss lifetimes are only enforced while the boss is "
        "loaded. "
        "Restart the server once to load the new plugin.";
    // The first boss finds out that the command is missing and the second relies on that: only uid
    // 1 appears in a deadline command, and the warning comes once.
    ASSERT_TRUE(run(mobs->spawn_boss("wither", "Streamer")).is(Outcome::Kind::delivered));
    ASSERT_TRUE(run(mobs->spawn_boss("wither", "Streamer")).is(Outcome::Kind::delivered));
    EXPECT_EQ(server.count("ttboss expire " + uid(1) + " 300"), 1u);
    EXPECT_TRUE(sent_with(server.commands(), "ttboss expire " + uid(2)).empty());
    EXPECT_EQ(messages(Level::WARNING), std::vector<std::string>{warning});
    EXPECT_TRUE(mobs->no_ttboss());
    // Both bosses are tracked all the same; without the plugin's help their lifetimes depend on
    // the manager's own clean-up.
    EXPECT_EQ(mobs->bosses().size(), 2u);
    // The report returns 0 without sending its query, as it needs the same plugin command.
    EXPECT_EQ(run(mobs->expired_report()), 0);
    EXPECT_TRUE(sent_with(server.commands(), "ttboss expired").empty());
}

TEST_F(SpawnTest, OtherDeadlineReplyWarnsEveryTime) {
    // An error is not the reply of a server that lacks the command, so the manager does not give
    // up on it: the second boss is asked for again and warns again.
    server.set_reply("ttboss expire", "ERR busy");
    ASSERT_TRUE(run(mobs->spawn_boss("wither", "Streamer")).is(Outcome::Kind::delivered));
    ASSERT_TRUE(run(mobs->spawn_boss("wither", "Streamer")).is(Outcome::Kind::delivered));
    EXPECT_EQ(messages(Level::WARNING),
              (std::vector<std::string>{"Could not store the lifetime of wither " + uid(1) + ": ERR busy",
                                        "Could not store the lifetime of wither " + uid(2) + ": ERR busy"}));
    // The flag would switch off deadlines for the rest of the run, so a passing error must not set
    // it.
    EXPECT_FALSE(mobs->no_ttboss());
}

TEST_F(SpawnTest, SummonedBossStaysTrackedWhenTheConnectionDropsRightAfter) {
    // The server goes away while it stores the birth score: the boss stands in the world, so it is
    // tracked and counted, and the paid job reports success (it must not be summoned twice).
    server.on_prefix("scoreboard players set ", [this](const std::string&, MockWorldState&) {
        // Going offline inside the handler fixes the moment of the loss: after the summon, before
        // the score is confirmed. Every later command fails as well.
        server.set_online(false);
        return std::string();
    });
    EXPECT_TRUE(run(mobs->spawn_boss("wither", "Streamer")).is(Outcome::Kind::delivered));
    EXPECT_EQ(mobs->bosses().size(), 1u);
    EXPECT_EQ(mobs->stats().boss_spawned, 1);
    const auto warnings = messages(Level::WARNING);
    // The birth score and the deadline fail separately, each with its own warning; the first
    // failure does not keep the second step from being tried.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].starts_with("Could not store the birth time of wither " + uid(1) + ": "))
        << warnings[0];
    EXPECT_TRUE(warnings[1].starts_with("Could not store the lifetime of wither " + uid(1) + ": "))
        << warnings[1];
    // No comma is allowed after the place, so the line must not promise a lifetime that the server
    // never stored.
    const std::regex line("Spawned BOSS wither \\(" + uid(1) + "\\) at [^,]+ \\| active: 0 regular, 1 boss");
    const auto info = messages(Level::INFO);
    EXPECT_TRUE(
        std::any_of(info.begin(), info.end(), [&](const auto& s) { return std::regex_match(s, line); }));

    // A failure before the summon reaches the caller and changes nothing.
    EXPECT_THROW(run(mobs->spawn_boss("wither", "Streamer")).is(Outcome::Kind::delivered), RconError);
    // Still the first boss alone. The server is offline before this second spawn begins, so
    // nothing was summoned and nothing may be tracked.
    EXPECT_EQ(mobs->bosses().size(), 1u);
}

}  // namespace
}  // namespace ostrel::testing
