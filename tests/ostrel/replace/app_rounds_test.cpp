// The Chunk Replacement round end against the simulated server: the replacement command and its
// reply, the round records and titles, the paid chunk, the next round's countdown and the offline
// test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <mutex>
#include <nlohmann/json.hpp>

#include "ostrel/server/rcon.hpp"
#include "replace_app_fixture.hpp"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;

// Ends chat voting rounds of a ReplaceApp against a simulated Minecraft server and checks what
// comes out: the commands sent, the log lines, the spoken names, the counters and the round
// records. The tests of the first fixture cast votes and await finish_round, replace_area or
// replace_now themselves, so the round's countdown does not have to run out. The loop fixture
// further down starts the app and moves a manual clock until its own loop ends the rounds. A
// scripted server reply has to be in place before the call that triggers it, and the captured
// commands or log are cleared first wherever a check must cover one step alone.
class ReplaceRoundTest : public ReplaceAppTest {
protected:
    // TikTok counts as connected, so nothing holds the countdown.
    replace::ReplaceApp& ready() {
        auto& r = connected_replace_app(false);
        // A tick of zero seconds hands the clock the current pause reasons without using up any of
        // the countdown.
        r.round_clock().tick(0.0, r.pause_reasons());
        return r;
    }
    // The viewer ids run from u0 to u(n-1) and start at u0 again in each call, so two calls in one
    // round share voters. Their votes still add up: 12 stone and then 5 dirt count as 12 and 5,
    // although u0 to u4 voted for both.
    void vote(replace::ReplaceApp& r, const std::string& text, int n = 1) {
        for (int i = 0; i < n; ++i) r.on_comment("u" + std::to_string(i), "viewer", text);
    }
    // Counts messages, not occurrences: a message adds one however often it contains the text.
    std::size_t warnings_with(const std::string& part) const {
        std::size_t n = 0;
        for (const auto& m : app_messages(log::Level::WARNING)) n += m.find(part) != std::string::npos;
        return n;
    }
};

TEST_F(ReplaceRoundTest, CommandTable) {
    auto& r = make_replace_app();
    const std::string base = "ttblocks replace Player1 stone size=16 depth=all above=all ";
    EXPECT_EQ(r.replace_command("Player1", "stone", false), base + "grid=1 budget=12 fx=1 premium=0");
    struct Case {
        const char* key;
        Json value;
        std::string tail;
    };
    // The first three rows show that an unknown align value behaves like "grid" and that "center"
    // turns the grid off. The 8.5 row checks that a fraction reaches the command while the whole
    // number is written without decimals.
    const Case cases[] = {
        {"align", "grid", "grid=1 budget=12 fx=1 premium=0"},
        {"align", "diagonal", "grid=1 budget=12 fx=1 premium=0"},
        {"align", "center", "grid=0 budget=12 fx=1 premium=0"},
        {"budget_ms", 8.5, "grid=1 budget=8.5 fx=1 premium=0"},
        {"effects", false, "grid=1 budget=12 fx=0 premium=0"},
    };
    for (const auto& c : cases) {
        // A full copy, put back at the end of the pass, so that one row's change does not leak
        // into the next row's expected command.
        const Json saved = section();
        section()[c.key] = c.value;
        // The edit is made in the stored section; the app is told to take it over before the
        // command is built.
        r.apply_settings();
        EXPECT_EQ(r.replace_command("Player1", "stone", false), base + c.tail) << c.key;
        section() = saved;
    }
    // A missing align key must give grid=1, just as "grid" does. This apply_settings call also
    // picks up the section restored by the last pass, which is why effects is back to fx=1.
    section().erase("align");
    r.apply_settings();
    EXPECT_EQ(r.replace_command("Player1", "lava", true),
              "ttblocks replace Player1 lava size=16 depth=all above=all grid=1 budget=12 fx=1 premium=1");
}

TEST_F(ReplaceRoundTest, RefusalsSendNothing) {
    auto& lone = make_replace_app();  // no player resolved yet
    EXPECT_EQ(run(lone.replace_area("stone")).error(), "no player online");
    auto& r = ready();
    // Connecting may have sent commands of its own; the emptiness check below is about the three
    // refused blocks.
    server.clear_commands();
    // A capital letter, a name of 65 characters and a premium block asked for without the premium
    // flag. Lava itself is accepted when the second argument is true, as the paid chunk test does.
    for (const std::string& block : std::vector<std::string>{"Stone", std::string(65, 'a'), "lava"}) {
        EXPECT_EQ(run(r.replace_area(block)).error(), block + " is not allowed");
    }
    EXPECT_TRUE(commands_with("ttblocks replace").empty());
}

TEST_F(ReplaceRoundTest, RepliesTable) {
    // The program's plugin file is there: a restart brings it to the server.
    write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    auto& r = ready();
    const std::string old_line =
        "Chunk Replacement needs the Felnor plugin 1.13: restart the Minecraft server once";

    // A server that does not know the command marks the plugin as unfit: plugin_ok turns from
    // unset to false and the restart line is logged.
    server.set_reply("ttblocks replace", "Unknown command");
    EXPECT_EQ(run(r.replace_area("stone")).error(), "Unknown command");
    EXPECT_EQ(r.plugin_ok(), false);
    EXPECT_TRUE(logged(log::Level::ERROR, old_line));

    // A new app, because plugin_ok of the first one is already false and would hide what the next
    // reply does to it.
    auto& fresh = ready();
    server.set_reply("ttblocks replace", "ERR not_allowed unknown block x");
    run(fresh.replace_area("stone"));
    // A refusal in the plugin's own words says nothing about its version, so plugin_ok stays
    // unset.
    EXPECT_EQ(fresh.plugin_ok(), std::nullopt);

    // The reply is trimmed before it is cut to 140 characters. Cutting first would leave the two
    // leading spaces inside the 140 and give 138 letters.
    const std::string long_refusal = "  " + std::string(300, 'r') + "  ";
    server.set_reply("ttblocks replace", long_refusal);
    EXPECT_EQ(run(fresh.replace_area("stone")).error(), std::string(140, 'r'));

    // A superseded value of "-" means that no earlier job was replaced, so the counter stays at 0.
    server.set_reply("ttblocks replace", "REPLACE state=running id=4 found=10 done=2 superseded=-");
    auto f = run(fresh.replace_area("stone"));
    EXPECT_EQ(fresh.bstats()["superseded"], 0);
    ASSERT_NE(fresh.replacing(), nullptr);
    // The dump pins the order of the keys and their types: the id stays a string, while found and
    // set are numbers, set being taken from the reply's done field.
    EXPECT_EQ(
        fresh.replacing()->dump(),
        R"({"id":"4","block":"stone","name":"Stone","state":"running","found":10,"set":2,"premium":false})");
    // Kept to compare with after the next reply, which must leave this very record in place.
    const auto record = fresh.replacing();

    // The value 7 names the superseded job and is not an amount: the counter goes up by one.
    server.set_reply("ttblocks replace", "REPLACE state=done id=5 found=10 superseded=7");
    f = run(fresh.replace_area("dirt"));
    EXPECT_EQ(fresh.bstats()["superseded"], 1);
    EXPECT_EQ(fresh.replacing(), record);  // a finished job is not followed
    EXPECT_EQ(f.fields.get("id"), "5");
    EXPECT_EQ(f.error(), std::nullopt);

    // An error field of the plugin's own is a failure too.
    server.set_reply("ttblocks replace", "REPLACE state=done error=busy");
    EXPECT_EQ(run(fresh.replace_area("dirt")).error(), "busy");

    // The mock's plugin at 1.11 answers with its own refusal.
    server.clear_replies();
    auto& old = ready();
    // The version is lowered after the app has connected, so it is the replacement command that
    // runs into the old plugin.
    world([](MockWorldState& w) { w.plugin_minor = 11; });
    // The same restart line was logged earlier in this test; without clearing it the last check
    // would pass on the old message.
    cap.clear();
    // An absent error becomes an empty text, so the matcher reports a failure instead of value()
    // throwing.
    EXPECT_THAT(run(old.replace_area("stone")).error().value_or(""),
                HasSubstr("ERR unknown subcommand replace"));
    EXPECT_EQ(old.plugin_ok(), false);
    EXPECT_TRUE(logged(log::Level::ERROR, old_line));
}

TEST_F(ReplaceRoundTest, RoundsAgainstTheMock) {
    // Both settings are written before ready() builds the app, so they are there from its start.
    section()["announce_rounds"] = true;
    section()["narrator"] = true;
    auto& r = ready();

    // No votes: counted, recorded as empty, only the gray title.
    server.clear_commands();
    const Json empty = run(r.finish_round());
    EXPECT_EQ(empty["round"], 1);
    // An empty round still gets a number and a record, marked by its null key, but it stays out of
    // the rounds() history.
    EXPECT_TRUE(empty["key"].is_null());
    EXPECT_EQ(r.bstats()["rounds"], 1);
    EXPECT_EQ(r.bstats()["empty"], 1);
    EXPECT_TRUE(r.rounds().empty());
    // Comparing the whole command list also proves that no replacement command was sent.
    EXPECT_EQ(
        server.commands(),
        std::vector<std::string>{R"(title Streamer actionbar {"text": "No block votes", "color": "gray"})"});
    EXPECT_TRUE(logged(log::Level::INFO, "Round 1: no valid block votes; nothing replaced"));
    EXPECT_TRUE(spoken.empty());

    // Three votes for stone.
    server.clear_commands();
    vote(r, "stone", 3);
    const Json rec = run(r.finish_round());
    // The 1024 blocks are the simulated world's count for the area, four for each of its 256
    // columns.
    EXPECT_TRUE(logged(log::Level::WARNING,
                       "ROUND 2: Stone won with 3 of 3 vote(s) [Stone:3]: 1024 block(s) being "
                       "replaced in the 16x16 area 0,0 (y -64..319)"));
    EXPECT_EQ(spoken, std::vector<std::string>{"Stone"});
    EXPECT_EQ(commands_with("title ").back(),
              R"(title Streamer actionbar {"text": "STONE", "color": "yellow", "bold": true})");
    EXPECT_EQ(r.bstats()["replaced"], 1);
    // The keys are compared as a sequence, so adding, dropping or moving a field in the record
    // breaks this test.
    const std::vector<std::string> keys{"round", "key",  "name",  "votes", "total", "id", "found",
                                        "area",  "size", "world", "y",     "ms",    "t"};
    std::vector<std::string> got;
    for (const auto& [k, v] : rec.items()) got.push_back(k);
    EXPECT_EQ(got, keys);
    EXPECT_EQ(rec["id"], "1");
    // The job is still being followed when the record is made, as replacing() shows below, so
    // there is no duration yet.
    EXPECT_TRUE(rec["ms"].is_null());
    EXPECT_EQ(r.last_round(), rec);
    ASSERT_NE(r.replacing(), nullptr);
    EXPECT_EQ((*r.replacing())["block"], "stone");

    // A tie goes to the block voted first; six voted blocks name four.
    vote(r, "dirt", 2);
    vote(r, "sand", 2);
    run(r.finish_round());
    EXPECT_EQ(r.last_round()["key"], "dirt");
    vote(r, "stone", 12);
    vote(r, "dirt", 5);
    vote(r, "sand", 5);
    vote(r, "ice", 2);
    vote(r, "mud", 1);
    vote(r, "clay", 1);
    run(r.finish_round());
    // 26 votes for six blocks. The closing bracket right after Ice:2 proves that mud and clay,
    // with one vote each, are left out, and dirt stands before sand because it was voted first.
    EXPECT_EQ(warnings_with("[Stone:12, Dirt:5, Sand:5, Ice:2]"), 1u);
}

TEST_F(ReplaceRoundTest, PaidChunksFailuresAndTheHistoryLimit) {
    auto& r = ready();
    run(r.replace_area("lava", true));  // a premium fill locks the area
    vote(r, "stone", 2);
    // Clears what the premium fill logged, so that the messages below belong to the round.
    cap.clear();
    const Json paid = run(r.finish_round());
    EXPECT_TRUE(logged(log::Level::INFO,
                       "Round 1: Stone won, but this chunk is a paid chunk (LAVA / COBWEB / AIR): it stays"));
    // The narrator does work in this test, as "Dirt" below shows; the winner is not spoken here
    // because the chunk stays as it is.
    EXPECT_TRUE(spoken.empty());
    EXPECT_EQ(r.bstats()["replaced"], 1);
    EXPECT_EQ(paid["found"], 0);
    // The usual round line is still logged, with a count of 0, next to the paid chunk's
    // explanation.
    EXPECT_EQ(warnings_with("0 block(s) being replaced"), 1u);

    // The player left before the round end: spoken, recorded with its error, not counted.
    server.world().remove_player(PLAYER);
    vote(r, "dirt");
    cap.clear();
    server.set_reply("ttblocks replace", "ERR player Streamer is not online");
    const Json failed = run(r.finish_round());
    EXPECT_EQ(spoken, std::vector<std::string>{"Dirt"});
    EXPECT_EQ(failed["error"], "ERR player Streamer is not online");
    // The reason field belongs to failures caused by the plugin lacking the command. A player who
    // is offline gives an error alone.
    EXPECT_FALSE(failed.contains("reason"));
    EXPECT_TRUE(logged(log::Level::ERROR,
                       "Round 2: Dirt won but could not be placed: ERR player Streamer is not online"));
    EXPECT_EQ(r.bstats()["replaced"], 1);
    // The scripted refusal and the missing player are both undone, so the long run below gets the
    // mock's own replies again.
    server.clear_replies();
    server.world().add_player(PLAYER);

    // Two rounds are over already, so these 205 bring the last number to 207. With 200 records
    // kept, the oldest one left is 207 - 200 + 1 = 8.
    for (int i = 0; i < 205; ++i) {
        vote(r, "stone");
        run(r.finish_round());
    }
    EXPECT_EQ(r.rounds().size(), 200u);
    EXPECT_EQ(r.rounds().back()["round"], 207);
    EXPECT_EQ(r.rounds().front()["round"], 8);
}

// The summary carries the recent winners, newest first: an empty round after a win pushes nothing
// out, and the window needs no page shown to keep them.
TEST_F(ReplaceRoundTest, TheSummaryKeepsTheRecentWinners) {
    auto& r = ready();
    auto rounds_in = [&] {
        std::vector<int> out;
        // Held in a named variable because the loop walks an element inside it; a temporary
        // summary could be gone before the loop body reads from it.
        const Json summary = r.summary();
        for (const Json& rec : summary["recent"]) out.push_back(rec["round"].get<int>());
        return out;
    };
    EXPECT_EQ(rounds_in(), std::vector<int>{});
    // Nine rounds: 1, 3, 5, 6, 7 and 8 have a winner, while 2, 4 and 9 end without votes. The
    // summary lists five winners, newest first, so round 1 is the one that falls out.
    const char* const votes[] = {"stone", "", "dirt", "", "sand", "ice", "mud", "clay", ""};
    for (const char* v : votes) {
        if (*v) vote(r, v, 2);
        run(r.finish_round());
    }
    // The last round and the newest winner differ here: "last" is the empty round 9, while
    // "recent" starts with round 8.
    EXPECT_TRUE(r.summary()["last"]["key"].is_null());
    EXPECT_EQ(rounds_in(), (std::vector<int>{8, 7, 6, 5, 3}));
    const Json newest = r.summary()["recent"][0];
    EXPECT_EQ(newest["name"], "Clay");
    EXPECT_EQ(newest["votes"], 2);
    EXPECT_EQ(newest["found"], 1024);
}

// Where the plugin lacks the command the record carries the reason the window puts first.
TEST_F(ReplaceRoundTest, AFailedRoundRecordsThePluginReason) {
    write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    auto& r = ready();
    // Two ways a server shows that it lacks the command: its own unknown-command reply, and a
    // usage line from a plugin that does not list "replace". Both must lead to the same reason.
    for (const std::string& reply : {MockPaperServer::unknown_command_reply("ttblocks replace"),
                                     std::string("ERR usage: ttblocks <enable|chunk|delete|job>")}) {
        SCOPED_TRACE(reply);
        server.set_reply("ttblocks replace", reply);
        // A new vote for each reply, since a round without votes sends no replacement and could
        // not fail.
        vote(r, "dirt");
        const Json rec = run(r.finish_round());
        EXPECT_TRUE(rec.contains("error"));
        EXPECT_EQ(rec["reason"],
                  "Chunk Replacement needs the Felnor plugin 1.13: restart the Minecraft server once");
    }
}

TEST_F(ReplaceRoundTest, TheNextCountdownLosesTheRoundEndsTime) {
    auto& r = ready();
    struct Case {
        double took;
        double remaining;
    };
    // A full countdown is 5 s and the time the round end took comes off it: 5 - 0.3 = 4.7 and 5 -
    // 3 = 2. At 6 s the result would be negative, so the lower limit of 0.5 s applies.
    for (const Case c : {Case{0.3, 4.7}, Case{3.0, 2.0}, Case{6.0, 0.5}}) {
        server.on_prefix("ttblocks replace", [this, c](const std::string&, MockWorldState&) {
            // Moving the manual clock inside the reply makes the time pass while finish_round is
            // waiting for the server.
            clock.advance(c.took);
            return std::string(
                "REPLACE state=running id=1 found=1 done=0 area=0,0 size=16 world=world y=0..1");
        });
        vote(r, "stone");
        const int round = r.round_clock().round;
        run(r.finish_round());
        EXPECT_EQ(r.round_clock().round, round + 1);
        EXPECT_NEAR(r.round_clock().remaining, c.remaining, 1e-9) << c.took;
        EXPECT_EQ(r.round_clock().phase, "voting");
    }
}

TEST_F(ReplaceRoundTest, AConnectionLostDuringTheReplacementRecordsNothing) {
    auto& r = ready();
    vote(r, "stone", 2);
    drop_replies("ttblocks replace");
    // The connection error leaves finish_round instead of becoming a failed record, so the caller
    // has to handle it.
    EXPECT_THROW(run(r.finish_round()), RconError);
    // The round is counted before the replacement is sent, hence one round in the counters without
    // a record.
    EXPECT_EQ(r.bstats()["rounds"], 1);
    EXPECT_TRUE(r.last_round().is_null());
    EXPECT_TRUE(r.rounds().empty());
    // The clock has moved on to the next vote although the call threw; otherwise the finished
    // round would stay open.
    EXPECT_EQ(r.round_clock().round, 2);
    EXPECT_EQ(r.round_clock().phase, "voting");
}

TEST_F(ReplaceRoundTest, ReplaceNowTable) {
    // Nothing is connected here, yet the first three words get answers of their own: the word is
    // checked before the server. "Sand" passes that check and is the first to reach the online
    // test.
    auto& offline = make_replace_app();
    EXPECT_EQ(run(offline.replace_now("hello")), "'hello' is not a block chat could vote for.");
    EXPECT_EQ(run(offline.replace_now("Honey Blocks")), "'Honey Blocks' is never votable: it traps you.");
    EXPECT_EQ(
        run(offline.replace_now("lava chunk")),
        "'lava chunk' is premium-only (AIR / LAVA / COBWEB CHUNK): use the Test button of the gift it's "
        "assigned to on the Gifts page.");
    EXPECT_EQ(run(offline.replace_now("Sand")), "The Minecraft server and your player must be online.");

    section()["narrator"] = true;
    auto& r = ready();
    const std::string answer = run(r.replace_now("Sand"));
    // The answer for the window uses the multiplication sign, while the log line below writes a
    // plain x.
    EXPECT_EQ(answer,
              "Sand: 1024 block(s) are being replaced in the 16\u00d716 area around you (y -64..319).");
    EXPECT_TRUE(logged(log::Level::WARNING,
                       "TEST REPLACE: Sand, 1024 block(s) in the 16x16 area 0,0 (y -64..319) of world"));
    EXPECT_EQ(spoken, std::vector<std::string>{"Sand"});
    // delete_now gives the same answer as replace_now, and it sends a second job, which is what
    // the superseded counter shows at the end.
    EXPECT_EQ(run(r.delete_now("Sand")), answer);

    server.set_reply("ttblocks replace", "ERR player Streamer is dead");
    EXPECT_EQ(run(r.replace_now("stone")), "Not replaced: ERR player Streamer is dead");
    // Test replacements stay outside the rounds: the round number, the last record and the rounds
    // and replaced counters are untouched.
    EXPECT_EQ(r.round_clock().round, 1);
    EXPECT_TRUE(r.last_round().is_null());
    Json counters = r.bstats();
    EXPECT_EQ(counters["rounds"], 0);
    EXPECT_EQ(counters["replaced"], 0);
    EXPECT_EQ(counters["superseded"], 1);  // the second Sand superseded the first
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// The rounds as Block Destruction's round loop runs them, on the manual clock.
class ReplaceRoundLoopTest : public ReplaceRoundTest {
protected:
    // Every replacement command's arrival on the manual clock; the plugin then takes `took` s.
    void time_replacements() {
        server.on_prefix("ttblocks replace", [this](const std::string&, MockWorldState&) {
            // The reply is produced on another thread than the test's, so the shared values are
            // locked.
            std::lock_guard lock(mu);
            // Noted before the clock moves, so an arrival is the moment the command came in and
            // not the moment it was answered.
            arrivals.push_back(clock.monotonic());
            clock.advance(took);
            // The delay is good for one command. The round after it then ends without a delay,
            // which lets the test measure its length.
            took = 0.0;
            return std::string("REPLACE state=done id=1 found=1 done=0 area=0,0 size=16 world=world y=0..1");
        });
    }
    std::size_t replaced() {
        std::lock_guard lock(mu);
        return arrivals.size();
    }
    // An index with no arrival yet throws instead of reading past the end.
    double arrival(std::size_t i) {
        std::lock_guard lock(mu);
        return arrivals.at(i);
    }

    // Guards arrivals and took, which the test and the reply handler both use.
    std::mutex mu;
    std::vector<double> arrivals;
    double took = 0.0;
};

TEST_F(ReplaceRoundLoopTest, TheNextRoundLosesTheRoundEndsTimeOnce) {
    // Set before the app starts, so the first replacement is timed as well.
    time_replacements();
    auto& r = make_replace_app(false);
    start_app();
    struct Case {
        double took;
        double round;  // the next round's length
    };
    // The clock moves only until the round end has begun (the round's voting closed); its command
    // then crosses the real RCON thread while the clock stands, so no step of the test's lands
    // in flight and the round end's time is the plugin's alone.
    const auto round_end = [&](std::size_t arrivals) {
        // The argument is the total number of arrivals since the start. As each round here has a
        // vote, N arrivals mean that round N + 1 follows, which is the last condition waited for.
        return advance_until(
                   [&] {
                       return r.round_clock().phase == blocks::RoundClock::DELETING ||
                              replaced() == arrivals;
                   },
                   0.05) &&
               until([&] { return replaced() == arrivals; }) &&
               until([&] { return r.round_clock().round == static_cast<int>(arrivals) + 1; });
    };
    for (const Case c : {Case{0.3, 4.7}, Case{3.0, 2.0}, Case{6.0, 0.5}}) {
        SCOPED_TRACE(c.took);
        const std::size_t before = replaced();
        {
            std::lock_guard lock(mu);
            // Set before the vote, so that the coming round end finds its delay ready.
            took = c.took;
        }
        r.on_comment("u1", "ana", "stone");
        ASSERT_TRUE(round_end(before + 1));
        // The second round needs a vote as well: an empty round sends no command, and the arrival
        // count would not grow.
        r.on_comment("u1", "ana", "stone");
        ASSERT_TRUE(round_end(before + 2));
        // With a delay of 3 s, a command arriving at 5 s is answered at 8 s and the next one is
        // due at 10 s, which gives 10 - 8 = 2 s.
        const double next_round = arrival(before + 1) - (arrival(before) + c.took);
        // The bounds tell the round end's time taken once from not taken at all, with one of the
        // test's steps (0.05 s) of slack for where the round's last step ends.
        EXPECT_GE(next_round, c.round - 0.05 - 1e-6);
        // The slack stays below what a full 5 s round would need: 4.7 + 0.25 = 4.95, 2 + 1.5 = 3.5
        // and 0.5 + 3 = 3.5.
        EXPECT_LE(next_round, c.round + std::max(0.25, c.took / 2));
    }
}

TEST_F(ReplaceRoundLoopTest, AConnectionLostAtTheRoundEndStartsAFullRound) {
    auto& r = make_replace_app(false);
    start_app();
    drop_replies("ttblocks replace");
    r.on_comment("u1", "ana", "stone");
    ASSERT_TRUE(advance_until([&] {
        // Matched by its beginning, because the text in the brackets is the connection error's
        // own.
        for (const auto& m : app_messages(log::Level::ERROR))
            if (m.starts_with("Chunk Replacement round: Minecraft connection problem (")) return true;
        return false;
    }));
    // Awaiting finish_round directly leaves the clock at round 2 after such a loss. Under the loop
    // it stands at 3, with the whole duration left and nothing taken off for the failed round end.
    EXPECT_EQ(r.round_clock().round, 3);
    EXPECT_EQ(r.round_clock().remaining, r.round_clock().duration);
    EXPECT_EQ(r.bstats()["rounds"], 1);
    EXPECT_TRUE(r.last_round().is_null());
}

TEST_F(ReplaceRoundLoopTest, PausedCountdownsAndTestRounds) {
    time_replacements();
    auto& r = make_replace_app(true);  // TikTok not connected
    start_app();
    r.on_comment("u1", "ana", "stone");
    // 12 s would be enough for two rounds of 5 s, so a running countdown would have sent the
    // replacement by now.
    advance(12.0);
    EXPECT_EQ(replaced(), 0u);
    EXPECT_EQ(r.round_clock().round, 1);

    // Simulated votes start a test round, which runs although TikTok is not connected.
    EXPECT_EQ(r.simulate_votes("stone", 3).second, 3);
    ASSERT_TRUE(advance_until([&] { return replaced() == 1; }, 0.05));
    // The command arrives before the app has dealt with its reply, so the round number is waited
    // for separately before the counter is read.
    EXPECT_TRUE(advance_until([&] { return r.round_clock().round == 2; }));
    EXPECT_EQ(r.bstats()["replaced"], 1);

    // A timer paused by hand holds test rounds too: the dirt votes are cast, but no second
    // replacement follows.
    r.set_timer_paused(true);
    r.simulate_votes("dirt", 2);
    advance(12.0);
    EXPECT_EQ(replaced(), 1u);
}

}  // namespace
}  // namespace ostrel::testing
