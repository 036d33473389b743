// The nuke sequence on its own (Nuke::run) against the simulated server: admission, ground zero,
// the fall's arithmetic on the driven clock, the detonation's reply forms and the wrap-up.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nuke_fixture.hpp"
#include "ostrel/server/rcon.hpp"

namespace ostrel::testing {
namespace {

using log::Level;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// The smallest options the limits allow.
Json small(Json extra = Json::object()) {
    // Ground zero in these tests is usually y 64, so the height of 15 puts the bomb's start at y
    // 79. The zero waits and zero cooldown let one test launch several nukes in a row without the
    // earlier one holding back the next.
    Json o = {{"radius", 4}, {"height", 15}, {"fall_s", 2}, {"start_s", 0}, {"init_s", 0}, {"cooldown_s", 0}};
    // The extra keys are written last, so they win over the defaults and leave the rest alone:
    // small({{"height", 45}}) still has radius 4 and a 2 s fall.
    for (auto& [k, v] : extra.items()) o[k] = v;
    return o;
}

// Matches the part anywhere in a command, not just at its start, and keeps the order of sending.
// Callers rely on that order when they take front() or back(), and a trailing space in the part
// keeps longer words from matching.
std::vector<std::string> matching(const std::vector<std::string>& cmds, const std::string& part) {
    std::vector<std::string> out;
    for (const auto& c : cmds)
        if (c.find(part) != std::string::npos) out.push_back(c);
    return out;
}

class SequenceTest : public NukeTest {
protected:
    // The player stands in the middle of block column 100, 200. The coordinates in the expected
    // commands below derive from this spot, so moving it means reworking them all.
    void SetUp() override {
        NukeTest::SetUp();
        server.world().with([](MockWorldState& w) {
            MockPlayer* p = w.find_player("Streamer");
            p->pos = {100.5, 64, 200.5};
        });
    }
    // Back on the ground at ground zero, alive and playing.
    void player_alive() {
        // For tests that launch more than once: a nuke can leave the player dead, moved and in
        // another game mode, and the next run would be refused or start elsewhere. It does not
        // reset on_ground or the column heights, so a test that changes those keeps them.
        server.world().with([](MockWorldState& w) {
            MockPlayer* p = w.find_player("Streamer");
            p->pos = {100.5, 64, 200.5};
            p->health = 20;
            p->game_mode = "survival";
            p->dimension = "minecraft:overworld";
        });
    }
    // Runs the coroutine to its end and folds the outcome to a bool. False covers a refusal as
    // well as a wait or a cancel, so tests that must tell a refusal apart call drive() themselves
    // and check for Outcome::Kind::refused.
    bool run(Json opts = small(), bool test = false, std::string viewer = "") {
        return drive(nuke->run("Streamer", std::move(opts), test, std::move(viewer)))
            .is(Outcome::Kind::delivered);
    }
};

TEST_F(SequenceTest, AFullNukeWithThePlugin) {
    // The player stays on the death screen, where the detonation left them.
    server.world().with([](MockWorldState& w) { w.respawn_after_commands = -1; });
    int falls = 0;
    bool restore_during_fall = false;
    nuke->on_fall = [&] {
        ++falls;
        // Sampled inside the callback because the file exists only while the nuke is under way. It
        // must be on disk before the fall starts, or a cut from here on would leave nothing to
        // give the player's state back from.
        restore_during_fall = fs::exists(restore_file());
        EXPECT_TRUE(nuke->running);
    };
    EXPECT_TRUE(run(small(), false, "anna"));
    EXPECT_EQ(falls, 1);
    EXPECT_TRUE(restore_during_fall);
    EXPECT_FALSE(nuke->running);
    EXPECT_FALSE(fs::exists(restore_file()));
    EXPECT_FALSE(nuke->needs_recovery());
    // sent() hands over the commands since its last call and forgets them. That is why later tests
    // call it bare before a run: it drops what went before, so the counts cover one nuke.
    const auto cmds = sent();
    EXPECT_EQ(matching(cmds, "ttnuke queue ").size(), 21u);
    // The position in the command, 107.500 69.000 200.500, lies 7 blocks along x and 5 above the
    // player's start. The check on p.pos below expects the player at that same point, so the two
    // must change together.
    EXPECT_THAT(
        matching(cmds, "ttnuke boom "),
        ElementsAre("ttnuke boom ttnuke_0_1 20 Streamer survival 107.500 69.000 200.500 90.00 29.74"));
    EXPECT_EQ(matching(cmds, "campfire_signal_smoke").size(), 6u);
    EXPECT_THAT(cmds, ::testing::Contains(
                          "title @a actionbar [{\"text\": \"\\u2622 \", \"color\": \"red\"}, "
                          "{\"text\": \"anna\", \"color\": \"yellow\"}, {\"text\": \" launched a nuke\", "
                          "\"color\": \"white\"}]"));
    // The sound plays at the bomb's starting height: ground 64 plus height 15 gives 79.0.
    EXPECT_THAT(cmds,
                ::testing::Contains("execute in minecraft:overworld run playsound minecraft:block.bell.use "
                                    "master Streamer 100.5 79.0 200.5 4 0.5"));
    EXPECT_EQ(cmds.back(), "kill @e[tag=ttnuke_0_1]");  // detonated and restored: the wrap-up's kill only
    const MockPlayer p = player();
    EXPECT_EQ(p.game_mode, "survival");
    EXPECT_EQ(p.health, 0.0);
    EXPECT_EQ(p.pos, (MockVec3{107.5, 69.0, 200.5}));
    EXPECT_TRUE(server.world().entities().empty());
    EXPECT_TRUE(cap.contains(Level::WARNING,
                             "NUKE falling on Streamer at minecraft:overworld 100 64 200 (crater radius 4)"));
    const auto warnings = cap.messages(Level::WARNING);
    // An ASSERT, because the lines after it index warnings[1]. It also fixes the total: a smooth
    // run warns at the launch and at the detonation and says nothing else at that level.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_THAT(warnings[1], StartsWith("NUKE detonated: crater radius 4 carved with one pass ("));
    EXPECT_THAT(warnings[1], EndsWith(" s; Streamer died at the detonation"));
    ASSERT_TRUE(nuke->last_carve);
    EXPECT_EQ(nuke->last_carve->reply.substr(0, 5), "DONE ");
    ASSERT_TRUE(nuke->last_ground);
    EXPECT_EQ(nuke->last_ground->gy, 64);
    // The counter is also the last number in the entity tag, so the first nuke is ttnuke_0_1 and a
    // second one on the same object is ttnuke_0_2.
    EXPECT_EQ(nuke->_n, 1);
    // The cooldown starts at the end: the next nuke waits for it.
    EXPECT_GT(nuke->_next_ok, 0.0);
}

TEST_F(SequenceTest, FallArithmeticOnTheDrivenClock) {
    server.world().with([](MockWorldState& w) { w.players.clear(); });
    server.world().add_player("Streamer");
    server.world().with([](MockWorldState& w) { w.find_player("Streamer")->pos = {100.5, 64, 200.5}; });
    // height 45 gives top 109.0; start 0.6 of a 5 s fall puts the first teleport at 108.352.
    EXPECT_TRUE(run(small({{"height", 45}, {"fall_s", 5.0}, {"start_s", 0.6}})));
    const auto bombs = matching(sent(), " tp @e[tag=ttnuke_0_1_bomb,limit=1] ");
    // A fall step waits 0.1 s, and 4.4 s of the 5 s fall remain after the start, which makes about
    // 44 teleports. The bound of 40 leaves room for how the ends are counted.
    ASSERT_GE(bombs.size(), 40u);
    // The drop grows with the square of the elapsed share of the fall: 0.6 / 5 is 0.12, squared
    // 0.0144, times the height 45 is 0.648, and 109.0 less 0.648 is 108.352.
    EXPECT_EQ(
        bombs.front(),
        "execute in minecraft:overworld run tp @e[tag=ttnuke_0_1_bomb,limit=1] 100.500 108.352 200.500");
    // The last step lands exactly on ground zero, with no overshoot from the step length.
    EXPECT_EQ(bombs.back(),
              "execute in minecraft:overworld run tp @e[tag=ttnuke_0_1_bomb,limit=1] 100.500 64.000 200.500");

    // Start equal to fall: the bomb is on ground zero before the start and the first step detonates.
    player_alive();
    // Without this the 0.1 s waits of the first fall would still be counted in the check that the
    // second one has none.
    rec.sleeps.clear();
    EXPECT_TRUE(run(small({{"fall_s", 2}, {"start_s", 2}})));
    const auto cmds = sent();
    // The part leaves out the nuke's number, since this second run tags its bomb with 2 instead of
    // 1. With the elapsed share at 1 the whole height of 15 is used up, so both positions are at y
    // 64.
    const auto steps = matching(cmds, "_bomb,limit=1] 100.500");
    ASSERT_EQ(steps.size(), 2u);
    for (const auto& s : steps) EXPECT_THAT(s, EndsWith(" 100.500 64.000 200.500"));
    EXPECT_EQ(rec.count(0.1), 0);  // no fall step waited
}

TEST_F(SequenceTest, AdmissionRefusals) {
    // No player state: false at once, nothing changed.
    EXPECT_FALSE(drive(nuke->run("Nobody", small())).is(Outcome::Kind::delivered));
    // A refusal this early must leave no trace: the running flag is down, no number is used up and
    // nothing was waited for.
    EXPECT_FALSE(nuke->running);
    EXPECT_EQ(nuke->_n, 0);
    EXPECT_TRUE(rec.sleeps.empty());

    // Inside the cooldown: the smaller of 1 s and the time left.
    for (const auto& [ahead, wait] : std::vector<std::pair<double, double>>{{0.3, 0.3}, {5.0, 1.0}}) {
        rec.sleeps.clear();
        // The deadline is set from the current reading of the driven clock on each pass, so the
        // time left is exactly `ahead` when the run looks at it.
        nuke->_next_ok = clock.monotonic() + ahead;
        EXPECT_FALSE(run());
        ASSERT_EQ(rec.sleeps.size(), 1u);
        EXPECT_NEAR(rec.sleeps[0], wait, 1e-9);
    }
    // Clears the cooldown, so that the refusals below come from the player's health and game mode
    // and not from the time left.
    nuke->_next_ok = 0;

    // Dead: a 1 s wait and no preload.
    server.world().with([](MockWorldState& w) { w.find_player("Streamer")->health = 0; });
    rec.sleeps.clear();
    sent();
    EXPECT_FALSE(run());
    EXPECT_EQ(rec.count(1.0), 1);
    EXPECT_TRUE(matching(sent(), "ttnuke preload").empty());
    player_alive();

    // Spectator: one warning per stretch of refusals, 2 s each.
    set_player("spectator");
    rec.sleeps.clear();
    // Three refusals in a row give three waits but a single warning, so a player who stays in
    // spectator mode does not fill the log.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(run());
    EXPECT_EQ(rec.count(2.0), 3);
    const std::string waits = "Nuke: Streamer is in spectator mode; the nuke waits until they play again";
    EXPECT_EQ(count_lines(Level::WARNING, waits), 1);
    set_player("survival");
    // An admitted run ends the stretch of refusals. The next refusal therefore warns again, which
    // brings the count to 2.
    EXPECT_TRUE(run());
    player_alive();
    set_player("spectator");
    EXPECT_FALSE(run());
    EXPECT_EQ(count_lines(Level::WARNING, waits), 2);
    // Of all the attempts in this test just the one delivered run took a number; the refused ones
    // left the counter alone.
    EXPECT_EQ(nuke->_n, 1);
}

TEST_F(SequenceTest, ARunWaitsForARecoveryInProgress) {
    write_restore(
        R"({"player": "Streamer", "gamemode": "survival", "dim": "minecraft:overworld", "pos": [1, 64, 1]})");
    set_player("spectator");
    bool recovered = false;
    // Spawning from outside the context only queues the recovery; it starts once run() drives the
    // context, ahead of the nuke. The handler ignores its exception, so `recovered` says that the
    // recovery ended, not that it worked. The gamemode command checked below shows the work
    // itself.
    boost::asio::co_spawn(ctx, nuke->recover(std::string("Streamer")),
                          [&](std::exception_ptr) { recovered = true; });
    // The run is spawned while the recovery holds the guard; it goes on once the recovery ends.
    EXPECT_TRUE(run());
    EXPECT_TRUE(recovered);
    const auto cmds = sent();
    const auto gm = std::find(cmds.begin(), cmds.end(), "gamemode survival Streamer");
    const auto health = std::find(cmds.begin(), cmds.end(), "data get entity Streamer Health");
    ASSERT_NE(gm, cmds.end());
    // Both iterators point into the same vector, so this compares the order of sending: the game
    // mode is given back before the run reads the player's health. The other way round, the run
    // could judge a player still in the spectator mode of the earlier nuke.
    EXPECT_LT(gm, health);
}

TEST_F(SequenceTest, GroundZeroRules) {
    // On the ground at y 40 under a surface at y 52.
    server.world().with([](MockWorldState& w) {
        w.find_player("Streamer")->pos = {100.5, 40, 200.5};
        w.column_heights[{"minecraft:overworld", 100, 200}] = 52;
    });
    EXPECT_TRUE(run(small({{"height", 45}}), true));
    EXPECT_TRUE(cap.contains(
        Level::INFO, "Nuke: Streamer is 12 block(s) under the surface: ground zero is the surface at y 52"));
    ASSERT_TRUE(nuke->last_ground);
    // The reach is the distance from the player up to the surface: 52 less 40 is 12.
    EXPECT_EQ(nuke->last_ground->reach, 12);
    EXPECT_EQ(nuke->last_ground->gy, 52);
    const auto cmds = sent();
    // The height is counted from the surface and not from the player: 52 plus 45 is 97, where the
    // player's own y would have given 85.
    EXPECT_EQ(matching(cmds, "positioned 100.500 97.000 200.500 run summon").size(), 10u);  // top 97
    EXPECT_THAT(matching(cmds, "ttnuke prepare"),
                ElementsAre("ttnuke prepare ttnuke_0_1 minecraft:overworld 100 52 200 4 15 4 -58 318"));
    // The third argument of run() marks a test nuke, and both warnings of a delivered run must
    // then carry the other prefix.
    const auto warnings = cap.messages(Level::WARNING);
    ASSERT_EQ(warnings.size(), 2u);
    for (const auto& w : warnings) EXPECT_THAT(w, StartsWith("TEST NUKE "));
}

TEST_F(SequenceTest, TheEndAlwaysTakesRadius64) {
    server.world().with([](MockWorldState& w) {
        MockPlayer* p = w.find_player("Streamer");
        p->dimension = "minecraft:the_end";
        p->pos = {30.5, 60, 0.5};
        w.column_heights[{"minecraft:the_end", 30, 0}] = 60;
    });
    // The bomb cannot be summoned: the run is refused, but the End counts as destroyed.
    server.set_reply("execute in minecraft:the_end positioned", "Unable to summon entity");
    // drive() is called directly because the bool from the fixture's run() could not tell this
    // refusal from a cancelled run.
    EXPECT_TRUE(drive(nuke->run("Streamer", small())).is(Outcome::Kind::refused));
    EXPECT_EQ(nuke->end_destroyed, true);
    // small() asks for radius 4, yet 64 is sent in the End. The command is there although the run
    // was refused, so the plugin is asked to prepare before the bomb is summoned.
    EXPECT_THAT(matching(sent(), "ttnuke prepare"),
                ElementsAre("ttnuke prepare ttnuke_0_1 minecraft:the_end 30 60 0 64 64 64 1 254 -5 5 -5 5"));
}

// The ways a detonation can go, from best to worst: the plugin does it in one tick, it refuses
// that and goes step by step, or it refuses the crater too and /fill carves it. All of them must
// end as delivered, with one warning for each step down.
TEST_F(SequenceTest, DetonationReplies) {
    struct Case {
        const char* name;
        // Pairs of a command prefix and the answer to it. A reply to "ttnuke boom" has to come
        // first, because the loop below reads the first entry to decide which path it expects.
        std::vector<std::pair<std::string, std::string>> replies;
        int carving_polls;
        // Not looked at when `fills` is set; the expected text is then built from the number of
        // fill commands sent.
        std::string how_prefix;
        // One more than carving_polls when there is polling at all: three CARVING answers and the
        // DONE that ends them make 4. A reply that already says DONE needs no poll.
        int status_polls;
        std::vector<std::string> warnings;  // besides the launch and detonation lines
        bool fills;
    };
    const std::vector<Case> cases{
        {"one pass",
         {{"ttnuke boom", "BOOM DONE 1234 | Killed Streamer"}},
         0,
         "one pass (1234 blocks)",  // a bare count is said as blocks
         0,
         {},
         false},
        {"no death report",
         {{"ttnuke boom", "BOOM DONE"}},
         0,
         "one pass (DONE)",
         0,
         {"Nuke: kill said ''"},
         false},
        {"carving", {}, 3, "one pass (", 4, {}, false},  // three CARVING answers, then DONE
        {"no boom",
         {{"ttnuke boom", "ERR busy"}},
         0,
         "one pass (",
         0,
         {"Nuke: one-tick impact failed (ERR busy); step by step instead"},
         false},
        {"no plugin crater",
         {{"ttnuke boom", "ERR busy"}, {"ttnuke detonate", "ERR lost it"}},
         0,
         "",
         0,
         {"Nuke: one-tick impact failed (ERR busy); step by step instead",
          "Nuke: plugin crater failed (ERR lost it); carving with /fill instead"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one server, so a leftover "ERR busy" would push the next case onto the
        // step by step path. carving_polls is set for each case for the same reason, also when it
        // is 0.
        server.clear_replies();
        for (const auto& [prefix, text] : c.replies) server.set_reply(prefix, text);
        server.world().with([&](MockWorldState& w) { w.nuke.carving_polls = c.carving_polls; });
        player_alive();
        cap.clear();
        sent();
        EXPECT_TRUE(run());
        const auto cmds = sent();
        EXPECT_EQ(matching(cmds, "ttnuke status ").size(), static_cast<std::size_t>(c.status_polls));
        ASSERT_TRUE(nuke->last_carve);
        if (c.fills) {
            EXPECT_EQ(nuke->last_carve->how, std::to_string(matching(cmds, " run fill ").size()) + " fills");
            EXPECT_EQ(nuke->last_carve->reply, "");
        } else {
            EXPECT_THAT(nuke->last_carve->how, StartsWith(c.how_prefix));
        }
        // The emptiness check must come first: the carving case has no canned replies, and its
        // replies[0] would be out of range.
        const bool step_by_step = !c.replies.empty() && c.replies[0].second.starts_with("ERR");
        // In one tick the plugin handles the blast within the boom command. Step by step, the
        // sequence sends detonate, finish and the flash particle itself, once each.
        EXPECT_EQ(matching(cmds, "ttnuke detonate ").size(), step_by_step ? 1u : 0u);
        EXPECT_EQ(matching(cmds, "ttnuke finish ").size(), step_by_step ? 1u : 0u);
        EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(),
                                [](const std::string& x) {
                                    return x.starts_with(
                                        "execute in minecraft:overworld run particle minecraft:flash");
                                }),
                  step_by_step ? 1 : 0);
        auto warnings = cap.messages(Level::WARNING);
        // Drops the launch and detonation lines by their prefix. The match is case sensitive, so
        // the "Nuke: " lines about a fallback stay and are compared in full, in their order.
        warnings.erase(std::remove_if(warnings.begin(), warnings.end(),
                                      [](const std::string& w) { return w.starts_with("NUKE "); }),
                       warnings.end());
        EXPECT_EQ(warnings, c.warnings);
        // The restore file is gone, and no recovery ran in the wrap-up.
        EXPECT_FALSE(fs::exists(restore_file()));
        // std::count compares whole strings, so the wrap-up's kill of this nuke's own numbered tag
        // does not count here. The bare tag is what a recovery uses.
        EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "kill @e[tag=ttnuke]"), 0);
    }
}

// Failures that end in a refusal must give the player back as they were and start no cooldown. The
// second case has no player_alive() before it, so it also depends on the recovery of the first.
TEST_F(SequenceTest, FailedForGood) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> replies;
        std::string error;
        // Tells how far the run got: 0 when it fails before on_fall is called, 1 when the fall had
        // already been announced.
        int falls;
    };
    const std::vector<Case> cases{
        {"bomb summon",
         {{"execute in minecraft:overworld positioned", "Unable to summon entity"}},
         "Nuke: could not summon the bomb: Unable to summon entity",
         0},
        {"spectate",
         {{"ttnuke start", "ERR no"}, {"spectate", "Spectating is not possible now"}},
         "Nuke: /spectate failed: Spectating is not possible now",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_replies();
        for (const auto& [prefix, text] : c.replies) server.set_reply(prefix, text);
        cap.clear();
        int falls = 0;
        nuke->on_fall = [&] { ++falls; };
        sent();
        EXPECT_TRUE(drive(nuke->run("Streamer", small())).is(Outcome::Kind::refused));
        EXPECT_EQ(falls, c.falls);
        EXPECT_TRUE(cap.contains(Level::ERROR, c.error));
        const auto cmds = sent();
        // The tag is built from the counter because both cases run on the same nuke object and do
        // not share a number.
        EXPECT_THAT(cmds, ::testing::Contains("kill @e[tag=ttnuke_0_" + std::to_string(nuke->_n) + "]"));
        EXPECT_THAT(cmds, ::testing::Contains("ttnuke idle"));
        EXPECT_THAT(cmds, ::testing::Contains("kill @e[tag=ttnuke]"));  // the recovery
        EXPECT_FALSE(fs::exists(restore_file()));
        const MockPlayer p = player();
        EXPECT_EQ(p.game_mode, "survival");
        EXPECT_EQ(p.pos, (MockVec3{100.5, 64, 200.5}));
        EXPECT_EQ(nuke->_next_ok, 0.0);  // no cooldown
    }
}

TEST_F(SequenceTest, PlayerLeavesDuringTheFall) {
    // The hook takes the player out of the world in the middle of the command. The answer matters
    // as much: "No player was found" cancels with a warning, while the other spectate failure in
    // FailedForGood is an error and a refusal.
    server.on_command("spectate", [](const std::string&, MockWorldState& w) {
        w.remove_player("Streamer");
        return std::string("No player was found");
    });
    EXPECT_FALSE(run(small({{"start_s", 0.6}})));
    EXPECT_TRUE(cap.contains(Level::WARNING, "Nuke: Streamer left (or the camera is gone); cancelled"));
    EXPECT_THAT(sent(), ::testing::Contains("ttnuke idle"));
    EXPECT_TRUE(fs::exists(restore_file()));  // nobody to give it back to yet
    EXPECT_FALSE(nuke->running);
}

TEST_F(SequenceTest, ConnectionLostAfterTheFallBegan) {
    // The server goes offline from inside the boom command, so the connection is lost after the
    // fall but before the wrap-up can give the player's state back.
    server.on_command("ttnuke boom", [this](const std::string&, MockWorldState&) {
        server.set_online(false);
        return std::string("BOOM DONE 1 | Killed Streamer");
    });
    // A lost connection comes out as an exception and not as an outcome. The running flag must
    // still be cleared on the way out, or later runs would be blocked.
    EXPECT_THROW(run(), RconError);
    EXPECT_FALSE(nuke->running);
    EXPECT_TRUE(nuke->detonated);
    // The file has to outlive the exception: it is what the recovery below reads to turn the
    // spectator back into a survival player, and it is deleted only after that.
    EXPECT_TRUE(fs::exists(restore_file()));
    server.set_online(true);
    set_player("spectator");
    drive(nuke->recover(std::string("Streamer")));
    EXPECT_EQ(player().game_mode, "survival");
    EXPECT_FALSE(fs::exists(restore_file()));
}

TEST_F(SequenceTest, OldPluginCarvesWithFills) {
    server.world().with([](MockWorldState& w) {
        w.plugin_minor = 1;
        w.respawn_after_commands = -1;  // on the death screen, where the detonation left them
    });
    EXPECT_TRUE(run());
    const auto cmds = sent();
    EXPECT_TRUE(matching(cmds, "ttnuke queue").empty());
    // The expected boxes come from the same function the program offers for this, centred on
    // ground zero 100 64 200 with radius 4, so the test checks that each box was sent and not how
    // the crater is cut up.
    const auto boxes = nuke::crater_fills(100, 64, 200, 4, -58, 318, 2);
    EXPECT_EQ(matching(cmds, " minecraft:air strict").size(), boxes.size());
    // Without the plugin's boom, the death and the camera go through plain server commands, so
    // both must show up among those sent.
    EXPECT_THAT(cmds, ::testing::Contains("kill Streamer"));
    EXPECT_THAT(cmds, ::testing::Contains("spectate @e[tag=ttnuke_0_1_cam,limit=1] Streamer"));
    EXPECT_EQ(player().health, 0.0);
    EXPECT_EQ(player().game_mode, "survival");
    EXPECT_THAT(cap.messages(Level::WARNING),
                ::testing::Contains(StartsWith("NUKE detonated: crater radius 4 carved with 19 fills in ")));
    const auto all = cap.messages(Level::WARNING);
    // The missing plugin version is noted once per run, however many steps have to do without it.
    EXPECT_EQ(
        std::count_if(all.begin(), all.end(),
                      [](const std::string& w) {
                          return w.starts_with("Nuke: Felnor plugin 1.2 not active on the server yet (");
                      }),
        1);
}

TEST_F(SequenceTest, LaunchEdgeCases) {
    // Ground zero is the centre of the player's block column.
    server.world().with([](MockWorldState& w) { w.find_player("Streamer")->pos = {-3.2, 64.99, 7.9}; });
    // Another carve setting: the plugin is not asked and nothing is queued.
    EXPECT_TRUE(run(small({{"carve", "fill"}})));
    auto cmds = sent();
    EXPECT_TRUE(matching(cmds, "ttnuke prepare").empty());
    EXPECT_TRUE(matching(cmds, "ttnuke queue").empty());
    EXPECT_FALSE(nuke->last_prepare.has_value());
    EXPECT_THAT(matching(cmds, "ttnuke boom"), ElementsAre());
    // The column is found by rounding down, which matters below zero: -3.2 is in block -4, whose
    // centre is -3.5, where cutting off the fraction would give -2.5. Likewise 7.9 becomes 7.5,
    // and 64.99 gives ground 64, plus 15 is 79.
    EXPECT_THAT(matching(cmds, "summon minecraft:block_display").front(),
                HasSubstr(" positioned -3.500 79.000 7.500 run "));
    ASSERT_TRUE(nuke->last_camera);
    EXPECT_TRUE(nuke->last_camera->open);

    // The first queue reply refused: no second queue command, the effects go out step by step.
    player_alive();
    server.set_reply("ttnuke queue", "ERR full");
    EXPECT_TRUE(run());
    cmds = sent();
    // One refusal is enough to give up on the queue. The boom is then not tried at all and the
    // plugin is asked for the crater with detonate.
    EXPECT_EQ(matching(cmds, "ttnuke queue").size(), 1u);
    EXPECT_EQ(matching(cmds, "ttnuke boom").size(), 0u);
    EXPECT_EQ(matching(cmds, "ttnuke detonate").size(), 1u);
    server.clear_replies();

    // A falling player over ground at y 60, with every camera side blocked.
    player_alive();
    server.world().with([](MockWorldState& w) {
        MockPlayer* p = w.find_player("Streamer");
        p->pos = {100.5, 80.2, 200.5};
        // In the air the player's own y is no ground: the 60 of the column is taken, not 80. The
        // player is above the surface, so the reach is 0.
        p->on_ground = false;
        w.column_heights[{"minecraft:overworld", 100, 200}] = 60;
    });
    server.set_reply("execute in minecraft:overworld if block", "Test failed");
    EXPECT_TRUE(run());
    ASSERT_TRUE(nuke->last_ground);
    EXPECT_EQ(nuke->last_ground->gy, 60);
    EXPECT_EQ(nuke->last_ground->reach, 0);
    EXPECT_EQ(nuke->last_camera->open, false);
    // With no open side the camera falls back to 7 blocks along positive x, marked as not open,
    // and the nuke still goes ahead.
    EXPECT_EQ(nuke->last_camera->dist, 7.0);
    EXPECT_EQ(nuke->last_camera->side, (std::array<double, 2>{1.0, 0.0}));
}

TEST_F(SequenceTest, AnnouncementNamesTheViewerSafely) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "Someone"},
        {"\xE2\x98\x83\xE2\x98\x83", "viewer"},
        {"abcdefghijklmnopqrstuvwxyzABCD", "abcdefghijklmnopqrstuvwx"},
        {"Ann\"; op me", "Ann op me"},
    };
    for (const auto& [viewer, shown] : cases) {
        player_alive();
        sent();
        EXPECT_TRUE(run(small(), false, viewer));
        const auto titles = matching(sent(), "title @a actionbar ");
        ASSERT_EQ(titles.size(), 1u);
        // The name sits inside a JSON string in the command, so a quote let through would end the
        // string early and turn the rest of the name into part of the command.
        EXPECT_THAT(titles[0], HasSubstr("{\"text\": \"" + shown + "\", \"color\": \"yellow\"}")) << viewer;
    }
}

}  // namespace
}  // namespace ostrel::testing
