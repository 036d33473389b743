// The round loop and the round end: the countdown on the manual clock, the deletion and its job,
// the record, the statistics and the announcements, the refusals and failures; the reply helpers.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "block_app_fixture.hpp"
#include "ostrel/blocks/plugin_text.hpp"
#include "ostrel/server/rcon.hpp"

namespace ostrel::blocks {
namespace {

using testing::ALEX;
using testing::BlockAppTest;
using Strings = std::vector<std::string>;

class RoundTest : public BlockAppTest {
public:
    // Ticking with zero elapsed seconds hands the clock the current pause reasons without taking
    // time off the countdown. Tests of this class then end rounds by calling finish_round
    // themselves, with no round loop running.
    BlockApp& ready(bool live = false) {
        BlockApp& b = connected_block_app(live);
        b.round_clock().tick(0.0, b.pause_reasons());
        return b;
    }
    // The comments come from the viewers v0, v1 ... v(n-1), and the same names come back in the
    // next call. A type therefore gets n votes even where these viewers have already voted for
    // another type in the same round.
    void votes(BlockApp& b, const std::string& text, int n) {
        for (int i = 0; i < n; ++i) b.on_comment("v" + std::to_string(i), "v", text);
    }
    // Runs the coroutine to its end and jumps the manual clock over the waits between job polls,
    // so a job followed for two minutes costs no such time in the test run.
    Json finish(BlockApp& b) { return run_sync_jumping(ctx, clock, b.finish_round(), 30.0); }
    // Keeps the order of sending and drops the commands of the other features, so a test can
    // compare the whole sequence of a round end with one list.
    Strings block_commands() const {
        Strings out;
        for (const auto& c : server.commands())
            if (c.rfind("ttblocks", 0) == 0 || c.rfind("title", 0) == 0) out.push_back(c);
        return out;
    }
};

TEST_F(RoundTest, ADeletionFollowedToItsEnd) {
    BlockApp& b = ready();
    // Each field turns up again below: found in the announcement and the statistics, id in the job
    // query, area and size in the log line, world in the record.
    server.set_reply("ttblocks delete", "DELETE found=1234 done=0 id=7 chunk=c area=a1 size=16 world=w1");
    server.set_reply("ttblocks job", "JOB state=done removed=1234 ms=1234");
    votes(b, "stone", 3);
    // Drops what connecting and voting sent, so the list below holds the commands of finish_round
    // alone.
    server.clear_commands();
    const Json rec = finish(b);
    // The announcement is sent before the job is followed. It takes its number from the found
    // field of the delete reply, so players don't wait for the removal to end.
    EXPECT_EQ(block_commands(),
              (Strings{"ttblocks delete Alex stone physics=0 fx=1 budget=8 size=16",
                       "ttblocks announce Alex bad STONE! sound=1 sub=1234_blocks", "ttblocks job 7"}));
    // The seconds are the job's ms rounded to one decimal: 1234 ms becomes 1.2 s.
    EXPECT_TRUE(logged(log::Level::WARNING,
                       "ROUND 1: Stone won with 3 of 3 vote(s) [Stone:3]: 1234 block(s) deleted in the 16x16 "
                       "area a1 (1.2 s)"));
    EXPECT_EQ(rec["round"], 1);
    EXPECT_EQ(rec["key"], "stone");
    EXPECT_EQ(rec["found"], 1234);
    EXPECT_EQ(rec["ms"], 1234);
    EXPECT_EQ(rec["world"], "w1");
    EXPECT_FALSE(rec.contains("error"));
    // The returned record, last_round() and the newest entry of the history must agree after a
    // successful round.
    EXPECT_EQ(b.last_round(), rec);
    ASSERT_EQ(b.rounds().size(), 1u);
    EXPECT_EQ(b.rounds().back(), rec);
    EXPECT_EQ(b.bstats()["rounds"], 1);
    EXPECT_EQ(b.bstats()["removed"], 1234);
    // finish_round clears the deletion state and opens the next round itself when it returns
    // normally. After an exception this is left to the caller.
    EXPECT_TRUE(b.deleting().is_null());
    EXPECT_EQ(b.round_clock().round, 2);
    EXPECT_EQ(b.round_clock().phase, "voting");
}

// A round end without a winner sends no delete command. It counts in both "rounds" and "empty" and
// returns a short record with a null key, but it does not enter the history.
TEST_F(RoundTest, ARoundWithoutVotes) {
    BlockApp& b = ready();
    server.clear_commands();
    const Json rec = finish(b);
    EXPECT_EQ(block_commands(),
              Strings{R"(title Alex actionbar {"text": "No block votes - next round!", "color": "gray"})"});
    EXPECT_TRUE(logged(log::Level::INFO, "Round 1: no valid block votes; the next round starts"));
    EXPECT_EQ(rec.size(), 7u);
    EXPECT_TRUE(rec["key"].is_null());
    EXPECT_EQ(b.bstats()["rounds"], 1);
    EXPECT_EQ(b.bstats()["empty"], 1);
    EXPECT_TRUE(b.rounds().empty());

    // With announcements off the title is dropped too, while the empty round is still counted.
    section()["announce_rounds"] = false;
    b.apply_settings();
    server.clear_commands();
    finish(b);
    EXPECT_TRUE(block_commands().empty());
    EXPECT_EQ(b.bstats()["empty"], 2);
}

TEST_F(RoundTest, RoundEnds) {
    // One row is a delete reply, an optional job reply and settings, with the commands, the
    // record's ms and the end of the log line that must follow. A null ms means that no job was
    // followed, which differs from a job that reported 0.
    struct Case {
        const char* what;
        const char* delete_reply;
        const char* job_reply;  // nullptr: the mock's own
        Json over;
        std::string text;
        Strings want;        // the ttblocks commands
        Json ms;             // the record's ms
        std::string suffix;  // the end of the ROUND line
    };
    // A job is followed when found is above 0 and the reply has an id, so "found=0 id=7" and
    // "found=2" alone send no job query. An unknown job ends the following with ms 0. Missing size
    // and area leave "the x area " in the line, and an ms of 0 adds no seconds to it. The budget
    // loses a zero fraction, so 12.0 is sent as 12 while 2.5 stays.
    const Case cases[] = {
        {"found 0 follows no job",
         "DELETE found=0 id=7 size=16 area=a",
         nullptr,
         Json::object(),
         "stone",
         {"ttblocks delete Alex stone physics=0 fx=1 budget=8 size=16",
          "ttblocks announce Alex info STONE! sound=1 sub=none_here"},
         nullptr,
         "0 block(s) deleted in the 16x16 area a"},
        {"found 1",
         "DELETE found=1 id=7",
         "JOB state=done ms=0",
         Json::object(),
         "stone",
         {"ttblocks delete Alex stone physics=0 fx=1 budget=8 size=16",
          "ttblocks announce Alex bad STONE! sound=1 sub=1_block", "ttblocks job 7"},
         0,
         "1 block(s) deleted in the x area "},
        {"found 2 without an id",
         "DELETE found=2",
         nullptr,
         Json::object(),
         "stone",
         {"ttblocks delete Alex stone physics=0 fx=1 budget=8 size=16",
          "ttblocks announce Alex bad STONE! sound=1 sub=2_blocks"},
         nullptr,
         "2 block(s) deleted in the x area "},
        {"an unknown job",
         "DELETE found=5 id=7",
         "JOB unknown id=7",
         Json::object(),
         "stone",
         {"ttblocks delete Alex stone physics=0 fx=1 budget=8 size=16",
          "ttblocks announce Alex bad STONE! sound=1 sub=5_blocks", "ttblocks job 7"},
         0,
         "5 block(s) deleted in the x area "},
        {"budget 12.0, announcements off",
         "DELETE found=0",
         nullptr,
         Json{{"budget_ms", 12.0}, {"announce_rounds", false}},
         "stone",
         {"ttblocks delete Alex stone physics=0 fx=1 budget=12 size=16"},
         nullptr,
         "area "},
        {"budget 2.5, physics on, effects off",
         "DELETE found=0",
         nullptr,
         Json{{"budget_ms", 2.5}, {"physics", true}, {"effects", false}, {"announce_rounds", false}},
         "stone",
         {"ttblocks delete Alex stone physics=1 fx=0 budget=2.5 size=16"},
         nullptr,
         "area "},
        {"ids that all fail the filter",
         "DELETE found=0",
         nullptr,
         Json{{"extra_aliases", Json::object()}, {"announce_rounds", false}},
         "weird",
         {"ttblocks delete Alex  physics=0 fx=1 budget=8 size=16"},
         nullptr,
         "area "},
    };
    for (const auto& c : cases) {
        // The overrides go into the settings before ready() connects the controller, so it starts
        // with them and needs no apply_settings().
        for (auto& [k, v] : c.over.items()) section()[k] = v;
        BlockApp& b = ready();
        // Voting through the round clock skips the matching of comment text. The winner's id is
        // then dropped by the filter, which leaves an empty id list: the expected command has two
        // spaces after the player's name.
        if (c.text == "weird") {
            // A server id the filter refuses ("Weird" has a capital): its key deletes nothing listed.
            b.round_clock().add_vote("Weird_Block");
        } else {
            votes(b, c.text, 1);
        }
        // Replies set on the mock stay until they are cleared. Without this, the job reply of one
        // row would also answer in a later row that expects the mock's own.
        server.clear_replies();
        server.set_reply("ttblocks delete", c.delete_reply);
        if (c.job_reply) server.set_reply("ttblocks job", c.job_reply);
        server.clear_commands();
        cap.clear();
        const Json rec = finish(b);
        Strings got;
        // Takes the titles out again, since the rows list ttblocks commands.
        for (const auto& cmd : block_commands())
            if (cmd.rfind("ttblocks", 0) == 0) got.push_back(cmd);
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(rec["ms"], c.ms) << c.what;
        const auto lines = app_messages(log::Level::WARNING);
        // Has to be fatal: the next check reads lines[0].
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_TRUE(lines[0].ends_with(c.suffix)) << c.what << ": " << lines[0];
        // Removes this row's overrides, so the next row is back at physics=0, fx=1 and budget=8
        // unless it sets them itself.
        section() = Json::object();
    }
}

TEST_F(RoundTest, TopFourAndHistory) {
    BlockApp& b = ready();
    server.set_reply("ttblocks delete", "DELETE found=0");
    // Sand and Gravel tie at 3 votes, and the one voted for first is listed first. Lava, fifth
    // with 1 vote, falls off the list of four.
    for (auto [text, n] : {std::pair{"dirt", 2}, {"sand", 3}, {"stone", 5}, {"gravel", 3}, {"lava", 1}})
        votes(b, text, n);
    finish(b);
    const auto lines = app_messages(log::Level::WARNING);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[Stone:5, Sand:3, Gravel:3, Dirt and Grass:2]"), std::string::npos) << lines[0];

    // 206 rounds have ended after this loop and the history keeps the newest 200, so its first
    // entry is round 206 - 200 + 1 = 7.
    for (int i = 0; i < 205; ++i) {
        votes(b, "stone", 1);
        finish(b);
    }
    EXPECT_EQ(b.rounds().size(), 200u);
    EXPECT_EQ(b.rounds().front()["round"], 7);
    EXPECT_EQ(b.rounds().back()["round"], 206);
}

// A job that goes on reporting "running" is given up after 120 s on the manual clock. The round
// still ends with a record, whose ms stays null because no final state came.
TEST_F(RoundTest, AJobThatNeverEnds) {
    BlockApp& b = ready();
    server.set_reply("ttblocks delete", "DELETE found=9 id=7");
    server.set_reply("ttblocks job", "JOB state=running removed=3");
    votes(b, "stone", 1);
    const double t0 = clock.monotonic();
    const Json rec = finish(b);
    EXPECT_TRUE(rec["ms"].is_null());
    EXPECT_GE(clock.monotonic() - t0, 120.0);
    EXPECT_LT(clock.monotonic() - t0, 121.0);
    // More than 500 polls in 120 s means a poll at least about every 0.24 s.
    EXPECT_GT(server.count("ttblocks job 7"), 500u);
}

TEST_F(RoundTest, Refusals) {
    // The program's plugin file is there: a restart brings it to the server.
    testing::write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    BlockApp& b = ready();
    const std::string unknown = MockPaperServer::unknown_command_reply("ttblocks delete Alex stone");
    server.set_reply("ttblocks delete", unknown);
    votes(b, "stone", 1);
    const Json rec = finish(b);
    // The one ERROR line is the advice on the plugin, in place of the usual "could not be deleted"
    // line.
    EXPECT_EQ(app_messages(log::Level::ERROR), Strings{"Block Destruction needs the Felnor plugin 1.11 on "
                                                       "this server: restart the Minecraft server once"});
    EXPECT_EQ(b.plugin_ok(), false);
    ASSERT_TRUE(rec.contains("error"));
    EXPECT_FALSE(rec["error"].get<std::string>().empty());
    // The record carries the reason for the window, cut to 120 characters at most, because a game
    // reply can be long.
    EXPECT_LE(rec["error"].get<std::string>().size(), 120u);
    // A refusal still opens the next round; nothing is thrown here.
    EXPECT_EQ(b.round_clock().round, 2);

    cap.clear();
    // A refusal by a plugin that knows the command is logged with the round, the winner and the
    // reply. It sends no announcement and stays out of the history, but last_round() shows it.
    server.set_reply("ttblocks delete", "ERR busy");
    server.clear_commands();
    votes(b, "stone", 1);
    finish(b);
    EXPECT_EQ(app_messages(log::Level::ERROR),
              Strings{"Round 2: Stone won but could not be deleted: ERR busy"});
    EXPECT_EQ(count_prefix("ttblocks announce"), 0u);
    EXPECT_TRUE(b.rounds().empty());
    EXPECT_EQ(b.last_round()["error"], "ERR busy");
}

// The round record says why a round failed where the plugin lacks the command, so the window can
// put it first: a game or plugin refusal of the command, never another error.
TEST_F(RoundTest, AFailedRoundRecordsThePluginReason) {
    testing::write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    const std::string reason =
        "Block Destruction needs the Felnor plugin 1.11 on this server: restart the Minecraft server once";
    struct Case {
        const char* name;
        std::string reply;
        bool plugin;  // the record carries the plugin's reason
    };
    // What decides is whether the reply shows that the subcommand is missing. The second row's
    // usage line lists the known subcommands without "delete", so the reason is recorded. The
    // fourth row's usage line is that of "ttblocks delete" itself, so the command exists and the
    // arguments were refused. An empty reply gives an error without a reason.
    const Case cases[] = {
        {"the game does not know the command", MockPaperServer::unknown_command_reply("ttblocks delete"),
         true},
        {"the plugin's usage line of the word",
         "ERR usage: ttblocks <enable|chunk|materials|job|announce|bhstatus|bhloc>", true},
        {"the plugin does not know the subcommand", "ERR unknown subcommand delete; usage: ttblocks <enable>",
         true},
        {"the subcommand's own usage line", "ERR usage: ttblocks delete <player> <ids>", false},
        {"another refusal", "ERR busy", false},
        {"no reply", "", false},
    };
    // One controller serves all the rows: each failed round opens the next one, where the new vote
    // counts.
    BlockApp& b = ready();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_reply("ttblocks delete", c.reply);
        votes(b, "stone", 1);
        const Json rec = finish(b);
        ASSERT_TRUE(rec.contains("error"));
        EXPECT_EQ(rec.contains("reason"), c.plugin);
        if (c.plugin) {
            EXPECT_EQ(rec["reason"], reason);
        }
        EXPECT_EQ(b.last_round(), rec);
    }
}

// Here the app's own loops run on the manual clock. A test moves the time and watches the round
// clock instead of calling finish_round.
class RoundLoopTest : public RoundTest {
public:
    BlockApp& started_app(bool live) {
        BlockApp& b = make_block_app(live);
        start_app();
        return b;
    }
    // Runs the loop until round `n` opens (most of a round in one go, the end in small steps).
    void until_round(BlockApp& b, int n) {
        if (b.round_clock().remaining > 2.0 && !b.round_clock().paused())
            advance(b.round_clock().remaining - 1.0);
        ASSERT_TRUE(advance_until([&] { return b.round_clock().round == n; }, 0.05));
    }
    // Stops while the deletion is in progress. The mock's job must need several polls for that, or
    // the state could come and go between two steps.
    void until_deleting(BlockApp& b) {
        if (b.round_clock().remaining > 2.0 && !b.round_clock().paused())
            advance(b.round_clock().remaining - 1.0);
        ASSERT_TRUE(advance_until([&] { return b.deleting().is_object(); }, 0.05));
    }
};

TEST_F(RoundLoopTest, HeldWhileTikTokIsNotConnected) {
    BlockApp& b = started_app(true);
    // 70 s is longer than the 60 s round, so a running countdown would have reached round 2 by
    // now.
    advance(70.0);
    EXPECT_EQ(b.round_clock().remaining, 60.0);
    EXPECT_EQ(b.summary()["reasons"], Json::array({"TikTok not connected"}));
    EXPECT_EQ(b.round_clock().round, 1);
}

TEST_F(RoundLoopTest, ANewRoundStartsWithItsFullTime) {
    // With a single quick poll the "deleting" phase could be too short to be seen from outside.
    server.world().with([](MockWorldState& w) { w.blocks_plugin.job_polls = 10; });  // about 2 s of polls
    BlockApp& b = started_app(false);
    b.on_comment("v", "v", "stone");
    bool saw_deleting = false;
    advance(59.0);
    ASSERT_TRUE(advance_until(
        [&] {
            // Looks at the phase before it tests for the end, at each step of 0.05 s, so the
            // deletion is noticed while it lasts.
            if (b.summary()["phase"] == "deleting" && b.deleting().is_object()) saw_deleting = true;
            return b.round_clock().round == 2;
        },
        0.05));
    EXPECT_TRUE(saw_deleting);
    EXPECT_EQ(b.bstats()["rounds"], 1);
    // The seconds spent on the deletion are not charged to the new round: it opens with the full
    // 60 s.
    EXPECT_EQ(b.round_clock().remaining, 60.0);
    ASSERT_TRUE(advance_until([&] { return b.round_clock().remaining < 60.0; }, 0.05));
    // The first tick of the new round takes off 0.1 s. A lower value would mean that the time of
    // the deletion had been counted after all.
    EXPECT_NEAR(b.round_clock().remaining, 59.9, 1e-6);
}

TEST_F(RoundLoopTest, APauseDuringTheDeletionHoldsTheNextRound) {
    server.world().with([](MockWorldState& w) { w.blocks_plugin.job_polls = 10; });
    BlockApp& b = started_app(false);
    b.on_comment("v", "v", "stone");
    until_deleting(b);
    // The countdown is already at 0.0 when the button is pressed. The pause does not stop the
    // deletion or the change to round 2; it holds round 2 at its full 60 s.
    b.set_timer_paused(true);
    EXPECT_TRUE(logged(log::Level::WARNING, "Block Destruction countdown PAUSED (button) at 0.0 s"));
    until_round(b, 2);
    advance(5.0);
    EXPECT_EQ(b.round_clock().remaining, 60.0);
    EXPECT_EQ(b.bstats()["removed"].get<int>() > 0, true);
    // After the release the countdown goes on from 60.0, and the 5 s spent in the pause are not
    // made up for.
    b.set_timer_paused(false);
    ASSERT_TRUE(advance_until([&] { return b.round_clock().remaining < 60.0; }, 0.05));
    EXPECT_NEAR(b.round_clock().remaining, 59.9, 1e-6);
}

TEST_F(RoundLoopTest, FailuresNeverStopTheLoop) {
    BlockApp& b = started_app(false);

    // A reply field that is no whole number.
    server.set_reply("ttblocks delete", "DELETE found=abc id=7");
    b.on_comment("v", "v", "stone");
    until_round(b, 2);
    EXPECT_EQ(app_messages(log::Level::ERROR),
              Strings{"Block Destruction round failed; the next round starts"});
    EXPECT_TRUE(b.deleting().is_null());

    // A winner with nobody online: nothing is sent.
    cap.clear();
    server.clear_replies();
    server.world().remove_player(ALEX);
    // The client keeps the player it found last, so it has to look again after the player left,
    // and once more below after the return.
    run(mc->resolve_player(""));
    server.clear_commands();
    b.set_test_mode_for_tests(true);
    b.on_comment("v", "v", "stone");
    b.round_clock().remaining = 0.05;
    // Released by hand: no player online pauses the countdown, so the round is ended directly.
    EXPECT_THROW(run(b.finish_round()), std::runtime_error);
    EXPECT_EQ(count_prefix("ttblocks delete"), 0u);
    b.round_clock().next_round();  // what the loop does after a failure
    server.world().add_player(ALEX);
    run(mc->resolve_player(""));

    // The connection lost while the job is followed.
    cap.clear();
    // Far more polls than the test waits for, so the connection is sure to break in the middle of
    // the job.
    server.world().with([](MockWorldState& w) { w.blocks_plugin.job_polls = 1000; });
    // Compared with later instead of a fixed number, because rounds were also moved on by hand
    // above.
    const int before = b.round_clock().round;
    b.on_comment("v", "v", "stone");
    until_deleting(b);
    server.set_online(false);
    ASSERT_TRUE(advance_until([&] { return b.round_clock().round > before; }, 0.05));
    // The mob clean-up loop may meet the lost connection too and say so in its own line.
    Strings errors;
    for (const auto& e : app_messages(log::Level::ERROR))
        if (!e.starts_with("Cleanup paused")) errors.push_back(e);
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_TRUE(errors[0].starts_with("Block Destruction round: Minecraft connection problem ("))
        << errors[0];
    EXPECT_TRUE(errors[0].ends_with("); the next round starts")) << errors[0];
    EXPECT_TRUE(b.deleting().is_null());
    server.set_online(true);
    // Both loops have recovered once the client is online again and the countdown has started to
    // fall.
    ASSERT_TRUE(advance_until([&] { return mc->online() && b.round_clock().remaining < 60.0; }, 0.1, 30.0));
}

TEST_F(RoundLoopTest, TheModelDeletesWhatItFinds) {
    // No reply is set in this test, so the mock answers from its own model of the world's blocks.
    BlockApp& b = ready();
    server.world().with([](MockWorldState& w) {
        // The 16 wide square is centred on the player: standing at block 0 it runs from -8 to 7 on
        // both axes, which gives the area "-8,-8". Block x=20 lies outside and must not change the
        // count.
        for (auto& p : w.players) p.pos = {0.5, 64.0, 0.5};
        w.blocks[MockBlockPos{"minecraft:overworld", 0, 10, 0}] = "minecraft:dirt";
        w.blocks[MockBlockPos{"minecraft:overworld", 20, 10, 0}] = "minecraft:air";  // outside the square
    });
    votes(b, "stone", 1);
    const Json rec = finish(b);
    // 16 x 16 columns from y -64 up to the surface at 64, less the one dirt block.
    EXPECT_EQ(rec["found"], 16 * 16 * 128 - 1);
    EXPECT_EQ(rec["area"], "-8,-8");
    EXPECT_EQ(rec["world"], "world");
    // The same square again: the first deletion took the blocks out of the model, so nothing is
    // found.
    votes(b, "stone", 1);
    EXPECT_EQ(finish(b)["found"], 0);
}

TEST(ReplyFieldsTest, Table) {
    // A field splits at its first "=", so "a=b=c" is the key a with the value "b=c". For a
    // repeated key the last value counts, which gives found=13. The leading word without "=" is no
    // field, and an empty value counts as absent.
    const ReplyFields f("DELETE found=12 id=7 world=w1 found=13 a=b=c x= y=z");
    EXPECT_EQ(f.whole("found"), 13);
    EXPECT_EQ(f.text("id"), "7");
    EXPECT_EQ(f.text("world"), "w1");
    EXPECT_EQ(f.text("a"), "b=c");
    EXPECT_EQ(f.get("x"), std::nullopt);
    EXPECT_EQ(f.text("y"), "z");
    // An absent field reads as 0 and throws nothing; an unreadable one throws.
    EXPECT_EQ(f.whole("absent"), 0);
    EXPECT_EQ(ReplyFields("n=-3 m=1_000").whole("n"), -3);
    EXPECT_EQ(ReplyFields("n=-3 m=1_000").whole("m"), 1000);
    try {
        // The exception has to name the field, so that a log line built from it tells which part
        // of the reply was wrong.
        ReplyFields("found=abc").whole("found");
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("found"), std::string::npos);
    }
    // One underscore between two digits is allowed, as in 1_000. Doubled, leading and trailing
    // ones are refused, as are a sign without digits and a number too large for 64 bits.
    for (const char* bad : {"n=1__0", "n=_1", "n=1_", "n=+", "n=99999999999999999999"})
        EXPECT_THROW(ReplyFields(bad).whole("n"), std::invalid_argument) << bad;
    // An id may go into a command when it has 1 to 64 characters and no capitals. The colon is
    // refused as well, so ids are passed without their namespace.
    EXPECT_TRUE(command_id("oak_log"));
    EXPECT_FALSE(command_id("Oak_Log"));
    EXPECT_FALSE(command_id("minecraft:stone"));
    EXPECT_FALSE(command_id(std::string(65, 'a')));
    EXPECT_TRUE(command_id(std::string(64, 'a')));
    EXPECT_FALSE(command_id(""));
}

}  // namespace
}  // namespace ostrel::blocks
