// Countdown control, test rounds, simulated votes, the test deletion, the TikTok status and the
// gift announcements of the Block Destruction controller.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "block_app_fixture.hpp"

namespace ostrel::blocks {
namespace {

using testing::ALEX;
using testing::BlockAppTest;
using Strings = std::vector<std::string>;
using Votes = std::pair<std::optional<std::string>, std::int64_t>;

// Drives a BlockApp against the fixture's mock Minecraft server and judges it by its log messages,
// its round clock and the commands the server recorded. ControlTest adds short forms for reading
// commands and running a deletion; AnnounceTest builds on it to deliver gift jobs. Messages and
// commands pile up until they are cleared, so the tests clear them before a step whose output they
// compare whole. Edited settings count after apply_settings, and a changed pause reason reaches
// the round clock with its next tick.
class ControlTest : public BlockAppTest {
public:
    Strings sent(const std::string& prefix) const { return commands_with(prefix); }
    std::string del(BlockApp& b, const std::string& text) { return run(b.delete_now(text)); }
};

TEST_F(ControlTest, PauseRestartAndTestRounds) {
    BlockApp& b = connected_block_app();
    b.round_clock().remaining = 42.0;
    b.set_timer_paused(true);
    EXPECT_TRUE(b.manual_pause());
    // Pausing twice is the same as pausing once: the log below has a single PAUSED line, and one
    // toggle is enough to resume.
    b.set_timer_paused(true);
    b.toggle_timer("shortcut");
    EXPECT_FALSE(b.manual_pause());
    EXPECT_EQ(app_messages(log::Level::WARNING),
              (Strings{"Block Destruction countdown PAUSED (button) at 42.0 s",
                       "Block Destruction countdown RESUMED (shortcut) at 42.0 s"}));

    cap.clear();
    b.round_clock().round = 3;
    // Restarting clears the votes of the round but not the running total: 11 plus the vote added
    // next is 12, and 12 it stays, as does the round number 3.
    b.round_clock().votes_total = 11;
    b.round_clock().add_vote("stone");
    b.restart_round();
    EXPECT_EQ(app_messages(log::Level::INFO),
              Strings{"Block Destruction: round 3 restarted (60 s, votes cleared)"});
    EXPECT_EQ(b.round_clock().round, 3);
    EXPECT_EQ(b.round_clock().votes_total, 12);
    EXPECT_TRUE(b.round_clock().counts.empty());

    cap.clear();
    // Ending a test that was not started does nothing and logs nothing.
    b.end_test();
    EXPECT_TRUE(cap.records().empty());
    // A pause is set so that start_test has one to lift. Its own warning is then cleared, because
    // the list compared at the end may hold just the three test round lines.
    b.set_timer_paused(true, "test");
    cap.clear();
    b.start_test();
    EXPECT_TRUE(b.test_mode());
    EXPECT_FALSE(b.manual_pause());
    b.round_clock().remaining = 10.0;
    b.round_clock().add_vote("stone");
    // Starting during a running test begins it anew: the clock goes from 10 back to 60 s, the vote
    // is gone and the start message is logged a second time.
    b.start_test();
    EXPECT_EQ(b.round_clock().remaining, 60.0);
    EXPECT_TRUE(b.round_clock().counts.empty());
    b.end_test();
    EXPECT_FALSE(b.test_mode());
    EXPECT_EQ(app_messages(log::Level::WARNING),
              (Strings{"Block Destruction TEST ROUND started (60 s); simulated votes only, TikTok not needed",
                       "Block Destruction TEST ROUND started (60 s); simulated votes only, TikTok not needed",
                       "Block Destruction test ended (End Test Round): votes cleared, back to normal"}));
}

TEST_F(ControlTest, TikTokStatus) {
    BlockApp& b = connected_block_app();
    b.start_test();
    // Attempts to connect leave the test round running; the status that reports a connection,
    // further down, ends it.
    for (const char* s : {"CONNECTING", "RECONNECTING"}) {
        b.on_tiktok_status(s);
        EXPECT_TRUE(b.test_mode()) << s;
    }
    cap.clear();
    b.on_tiktok_status("CONNECTED to @anna");
    EXPECT_FALSE(b.test_mode());
    EXPECT_TRUE(logged(log::Level::WARNING,
                       "Block Destruction test ended (TikTok connected): votes cleared, back to normal"));
    // Losing TikTok does not disturb a test round, and the vote already cast in it is kept.
    b.start_test();
    b.round_clock().add_vote("stone");
    b.on_tiktok_status("DISCONNECTED");
    EXPECT_TRUE(b.test_mode());
    EXPECT_EQ(b.round_clock().counts.get("stone"), 1);
}

TEST_F(ControlTest, SimulatedVotes) {
    {
        BlockApp& b = connected_block_app();  // TikTok not connected
        // The clock holds the pause reasons of its last tick. This one pauses it for the missing
        // TikTok connection, so the votes below count only because simulate_votes starts a test
        // round first.
        b.round_clock().tick(0.1, b.pause_reasons());
        EXPECT_EQ(b.simulate_votes("stone", 3), (Votes{"Stone", 3}));
        EXPECT_TRUE(b.test_mode());
        EXPECT_TRUE(logged(log::Level::INFO, "TEST: 3 simulated chat vote(s) for Stone (3 counted)"));
        cap.clear();
        // Text that matches no block gives no name and a count of 0, and it logs nothing.
        EXPECT_EQ(b.simulate_votes("hello", 3), (Votes{std::nullopt, 0}));
        EXPECT_TRUE(app_messages(log::Level::INFO).empty());
        // The number of votes is held between 1 and 500: 0 and -5 both become 1, and 1000 becomes
        // 500. Simulated votes also count as comments, so that statistic rises by the same 500.
        EXPECT_EQ(b.simulate_votes("stone", 0), (Votes{"Stone", 1}));
        EXPECT_EQ(b.simulate_votes("stone", -5), (Votes{"Stone", 1}));
        const auto comments = b.stats().comments;
        EXPECT_EQ(b.simulate_votes("stone", 1000), (Votes{"Stone", 500}));
        EXPECT_EQ(b.stats().comments - comments, 500);
        EXPECT_TRUE(logged(log::Level::INFO, "TEST: 500 simulated chat vote(s) for Stone (500 counted)"));
        // Paused by the streamer during the test round, a round-loop tick after the pause.
        b.set_timer_paused(true);
        // Without this tick the clock would still have the reasons from before the pause and would
        // count the votes. The block is still recognised, so its name comes back with a count of
        // 0.
        b.round_clock().tick(0.1, b.pause_reasons());
        EXPECT_EQ(b.simulate_votes("stone", 2), (Votes{"Stone", 0}));
    }
    {
        BlockApp& b = connected_block_app();
        // Here the pause comes before any test round. Starting the round lifts it, whereas in the
        // block above the round was already running and the pause held.
        b.set_timer_paused(true);
        b.round_clock().tick(0.1, b.pause_reasons());
        EXPECT_EQ(b.simulate_votes("stone", 2), (Votes{"Stone", 2})) << "the test round lifts the pause";
        EXPECT_FALSE(b.manual_pause());
    }
    {
        // With TikTok connected no test round is started; the simulated votes go into the real
        // round.
        BlockApp& b = connected_block_app(false);  // TikTok connected
        b.round_clock().tick(0.1, b.pause_reasons());
        EXPECT_EQ(b.simulate_votes("stone", 2), (Votes{"Stone", 2}));
        EXPECT_FALSE(b.test_mode());
        // Switching worlds stops votes at once, with no tick in between.
        b.set_switching(true);
        EXPECT_EQ(b.simulate_votes("stone", 2), (Votes{"Stone", 0}));
    }
}

TEST_F(ControlTest, DeleteNow) {
    BlockApp& b = connected_block_app(false);
    server.set_online(false);
    // The failing command is what makes the client notice that the server is gone; set_online
    // changes the mock alone.
    EXPECT_THROW(run(mc->cmd("list")), RconError);
    // The name is checked before the connection, so an unknown block gets this answer even while
    // the server is offline.
    EXPECT_EQ(del(b, "xyz"), "'xyz' is not a block name viewers could vote for.");
    EXPECT_EQ(del(b, "stone"), "The Minecraft server and your player must be online.");
    server.set_online(true);
    ASSERT_TRUE(run(mc->try_connect()));
    // deleting() gives read-only access, so the cast plants a running deletion without starting
    // one. Setting it back to null frees the way for the cases below.
    const_cast<Json&>(b.deleting()) = Json{{"name", "Stone"}};
    EXPECT_EQ(del(b, "stone"), "A deletion is running; try again in a moment.");
    const_cast<Json&>(b.deleting()) = nullptr;
    // None of the refused deletions may have sent a command.
    EXPECT_TRUE(sent("ttblocks").empty());

    // One reply of the server and what must follow from it: "over" holds settings laid over an
    // empty section, "commands" the complete ttblocks traffic in order.
    struct Case {
        const char* reply;
        Json over;
        std::string answer;
        Strings commands;
    };
    // Fields absent from the reply have fallbacks: found becomes 0, size and area become "?", and
    // world becomes None. The count picks the announcement: 0 gives the info style with none_here,
    // 1 the singular 1_block, 37 the plural 37_blocks. An ERR reply, or announce_rounds turned
    // off, leaves the delete command alone with no announcement after it.
    const Case cases[] = {
        {"DELETE found=37 size=16 area=a world=w",
         Json::object(),
         "Stone: 37 block(s) deleted in the 16x16 area around you (a, w).",
         {"ttblocks delete Alex stone physics=0 fx=1 budget=8 size=16",
          "ttblocks announce Alex bad STONE! sound=1 sub=37_blocks"}},
        {"DELETE",
         Json::object(),
         "Stone: 0 block(s) deleted in the ?x? area around you (?, None).",
         {"ttblocks delete Alex stone physics=0 fx=1 budget=8 size=16",
          "ttblocks announce Alex info STONE! sound=1 sub=none_here"}},
        {"DELETE found=1",
         Json::object(),
         "Stone: 1 block(s) deleted in the ?x? area around you (?, None).",
         {"ttblocks delete Alex stone physics=0 fx=1 budget=8 size=16",
          "ttblocks announce Alex bad STONE! sound=1 sub=1_block"}},
        {"DELETE found=2",
         Json{{"narrator", true}},
         "Stone: 2 block(s) deleted in the ?x? area around you (?, None).",
         {"ttblocks delete Alex stone physics=0 fx=1 budget=8 size=16",
          "ttblocks announce Alex bad STONE! sound=1 sub=2_blocks"}},
        {"ERR busy",
         Json::object(),
         "Not deleted: ERR busy",
         {"ttblocks delete Alex stone physics=0 fx=1 budget=8 size=16"}},
        {"DELETE found=3",
         Json{{"announce_rounds", false}},
         "Stone: 3 block(s) deleted in the ?x? area around you (?, None).",
         {"ttblocks delete Alex stone physics=0 fx=1 budget=8 size=16"}},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty section, otherwise the narrator setting of one row would
        // carry over into the next.
        section() = Json::object();
        for (auto& [k, v] : c.over.items()) section()[k] = v;
        b.apply_settings();
        server.set_reply("ttblocks delete", c.reply);
        server.clear_commands();
        spoken.clear();
        // A copy of the clock, not a reference, so the checks below can show that a test deletion
        // takes no time and no votes from the current round.
        const auto before = b.round_clock();
        EXPECT_EQ(del(b, "stone"), c.answer) << c.reply;
        EXPECT_EQ(sent("ttblocks"), c.commands) << c.reply;
        EXPECT_EQ(spoken, c.over.contains("narrator") ? Strings{"Stone"} : Strings{}) << c.reply;
        EXPECT_EQ(b.round_clock().remaining, before.remaining);
        EXPECT_EQ(b.round_clock().votes_total, before.votes_total);
        EXPECT_TRUE(b.rounds().empty());
        EXPECT_TRUE(b.last_round().is_null());
    }
    // The log is not cleared between the cases, so the message of the first row can still be found
    // here.
    EXPECT_TRUE(logged(log::Level::WARNING, "TEST DELETE: Stone, 37 block(s) in the 16x16 area a of w"));
    // Just one row turns the narrator on. The loop empties "spoken" but not the folder and volume,
    // which therefore still hold what that row used.
    EXPECT_EQ(spoken_folder, state / "narrator");
    EXPECT_EQ(spoken_volume, 80.0);
}

Job job(std::int64_t id, const std::string& kind, const std::string& action,
        const std::string& viewer = "Sam", const std::string& mob = "") {
    Job j;
    j.id = id;
    j.kind = kind;
    j.action = action;
    j.viewer = viewer;
    j.mob = mob;
    return j;
}

// Adds the delivery of single gift jobs to the control tests, without a job queue in between.
class AnnounceTest : public ControlTest {
public:
    // Calls the gift hook (protected: the job delivery's) as the delivery does.
    void deliver(BlockApp& b, Job j) {
        // C++ lets a derived class take the address of an inherited protected member through its
        // own name. The resulting pointer belongs to the base, so it can be applied to the real
        // BlockApp, and no Access object is ever made.
        struct Access : BlockApp {
            static void hook(BlockApp& a, Job& jb) { (a.*(&Access::sound))(jb); }
        };
        Access::hook(b, j);
    }
};

TEST_F(AnnounceTest, Titles) {
    BlockApp& b = connected_block_app(false);
    start_app();
    // The ids differ because a job id is announced once. A count suffix is dropped, so
    // golden_apples_x5 gives GOLDEN_APPLES; an item without a title of its own goes through as
    // DIAMONDPICKAXE, and a boss is named after its mob. A viewer name with no printable ASCII
    // becomes "viewer", while "Sam B." keeps its space at the end of the line. The empty line of
    // the nuke means that nothing is announced.
    const std::pair<Job, std::string> cases[] = {
        {job(1, "lucky", "lucky_block"), "ttblocks announce Alex gold LUCKY_BLOCK! sound=1 dur=1300 Sam"},
        {job(2, "clear", "clear_inventory"), "ttblocks announce Alex bad INVENTORY_DELETED! sound=1 Sam"},
        {job(3, "tp_end", "tp_end"), "ttblocks announce Alex weird TELEPORT_TO_THE_END! sound=1 fx=end Sam"},
        {job(4, "boss", "boss", "Sam", "wither_skeleton"),
         "ttblocks announce Alex bad WITHER_SKELETON! sound=1 fx=boss Sam"},
        {job(5, "give", "golden_apples_x5"),
         "ttblocks announce Alex good GOLDEN_APPLES! sound=1 fx=gift Sam"},
        {job(6, "give", "totem"), "ttblocks announce Alex gold TOTEM_OF_UNDYING! sound=1 fx=gift Sam"},
        {job(7, "give", "god_kit"), "ttblocks announce Alex good GOD_KIT! sound=1 fx=gift Sam"},
        {job(8, "give", "diamond_pickaxe_x3"),
         "ttblocks announce Alex good DIAMONDPICKAXE! sound=1 fx=gift Sam"},
        {job(9, "give", "totem", "\xE3\x81\x82"),
         "ttblocks announce Alex gold TOTEM_OF_UNDYING! sound=1 fx=gift viewer"},
        {job(10, "give", "totem", "Sam B."),
         "ttblocks announce Alex gold TOTEM_OF_UNDYING! sound=1 fx=gift Sam B."},
        {job(11, "nuke", "nuke"), ""},
    };
    for (const auto& [j, line] : cases) {
        server.clear_commands();
        deliver(b, j);
        // The announcement is sent by a task, so it may come after deliver returns. The capture
        // renames "line" because a C++17 lambda cannot capture a structured binding directly.
        ASSERT_TRUE(until([&, &line = line] { return line.empty() || !sent("ttblocks announce").empty(); }));
        EXPECT_EQ(sent("ttblocks announce"), line.empty() ? Strings{} : Strings{line}) << j.action;
    }
}

TEST_F(AnnounceTest, TheHook) {
    BlockApp& b = connected_block_app(false);
    start_app();
    deliver(b, job(1, "lucky", "lucky_block"));
    // The same id again is ignored: two deliveries, one announcement.
    deliver(b, job(1, "lucky", "lucky_block"));
    ASSERT_TRUE(until([&] { return sent("ttblocks announce").size() == 1; }));
    // Nukes are not announced but their ids are recorded. Ids 2 to 501 are 500 more entries, so
    // with id 1 there would be 501; the set is held at 500 and id 1 drops out.
    for (std::int64_t id = 2; id <= 501; ++id) deliver(b, job(id, "nuke", "nuke"));
    EXPECT_EQ(b.announced_count(), 500u);
    server.clear_commands();
    deliver(b, job(1, "lucky", "lucky_block"));  // the oldest left the set: announced again
    ASSERT_TRUE(until([&] { return sent("ttblocks announce").size() == 1; }));

    // A job that arrives while announcements are off is still recorded. Turning them on again and
    // delivering the same id therefore sends nothing, which keeps old gifts from being announced
    // late.
    section()["announce_gifts"] = false;
    b.apply_settings();
    deliver(b, job(600, "lucky", "lucky_block"));
    section()["announce_gifts"] = true;
    b.apply_settings();
    server.clear_commands();
    deliver(b, job(600, "lucky", "lucky_block"));
    // Time for the task to run; without it an empty command list would prove nothing.
    advance(0.5);
    EXPECT_TRUE(sent("ttblocks announce").empty());

    // Nobody online: the job is recorded and nothing is sent.
    server.world().remove_player(ALEX);
    // Removing the player changes the mock world alone; resolving again is how the client learns
    // that nobody is there.
    run(mc->resolve_player(""));
    const auto recorded = b.announced_count();
    deliver(b, job(650, "lucky", "lucky_block"));
    advance(0.5);
    // The set is probably full by now, and then a new id pushes out an old one: from 500 the count
    // stays at min(501, 500) = 500.
    EXPECT_EQ(b.announced_count(), std::min<std::size_t>(recorded + 1, 500));
    EXPECT_TRUE(sent("ttblocks announce").empty());
    // The player has to be back, or the next delivery would stop for want of a player and not
    // reach the failing server.
    server.world().add_player(ALEX);
    run(mc->resolve_player(""));

    // The mock stopped while announcing: the task swallows the failure.
    server.set_online(false);
    deliver(b, job(700, "lucky", "lucky_block"));
    advance(0.5);
    EXPECT_TRUE(app_messages(log::Level::ERROR).empty());
}

}  // namespace
}  // namespace ostrel::blocks
