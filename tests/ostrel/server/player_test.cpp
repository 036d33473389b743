// Player state, the credits check and the End teleport against the simulated server.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "gateway_fixture.hpp"
#include "ostrel/sim/mock_game.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

// player_state asks for one field per command in a fixed order, and the exact list below pins that
// order. Footing comes last, which is why a missing player costs three commands and not four.
TEST_F(GatewayTest, PlayerStateReadsModeDimensionPositionAndFooting) {
    server.world().with([](MockWorldState& w) {
        MockPlayer* p = w.find_player("Streamer");
        p->game_mode = "adventure";
        p->dimension = "minecraft:the_nether";
        p->pos = {12.5, 70.0, -3.25};
        p->on_ground = false;
    });
    const auto state = drive(mc->player_state("Streamer"));
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "data get entity Streamer playerGameType", "data get entity Streamer Dimension",
                          "data get entity Streamer Pos", "data get entity Streamer OnGround"}));
    // An empty optional must stop the test here, since the next line dereferences it.
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, (PlayerState{"adventure", "minecraft:the_nether", {12.5, 70.0, -3.25}, false}));

    EXPECT_EQ(drive(mc->player_state("Ghost")), std::nullopt);
    // The count is 3 and not 4 + 3 = 7 because sent() hands over just the commands that arrived
    // since its previous call. Call it once per step and keep the result if several checks need
    // it.
    EXPECT_EQ(sent().size(), 3u);  // offline shows in the reads; no fourth command
}

TEST_F(GatewayTest, PlayerStateParsesEveryGameTypeAndExponentPositions) {
    const char* modes[] = {"survival", "creative", "adventure", "spectator"};
    for (const char* mode : modes) {
        server.world().with([&](MockWorldState& w) { w.find_player("Streamer")->game_mode = mode; });
        EXPECT_EQ(drive(mc->player_state("Streamer"))->gamemode, mode);
    }
    // The canned reply replaces the world's answer for this one command. 7 lies outside the four
    // game types, and such a number must read as survival instead of failing the whole state.
    server.set_reply("data get entity Streamer playerGameType", "Streamer has the following entity data: 7");
    EXPECT_EQ(drive(mc->player_state("Streamer"))->gamemode, "survival");
    server.clear_replies();

    // The values are chosen for how Java prints doubles: below 0.001 and from 10,000,000 up it
    // switches to exponents, so 0.00001 becomes 1.0E-5 and 2.5e7 becomes 2.5E7, while -12.0 stays
    // plain. The raw reply is checked first, which proves that the parser really meets exponents
    // in the check after it.
    server.world().with([](MockWorldState& w) { w.find_player("Streamer")->pos = {0.00001, -12.0, 2.5e7}; });
    EXPECT_EQ(drive(mc->cmd("data get entity Streamer Pos")),
              "Streamer has the following entity data: [1.0E-5d, -12.0d, 2.5E7d]");
    EXPECT_EQ(drive(mc->player_state("Streamer"))->pos, (std::array<double, 3>{0.00001, -12.0, 2.5e7}));

    // A line end after the byte is tolerated, but other trailing text is not: "1b x" counts as not
    // on the ground even though it begins with a true value.
    struct Case {
        const char* reply;
        bool on_ground;
    } grounds[] = {{"Streamer has the following entity data: 1b\n", true},
                   {"Streamer has the following entity data: 0b", false},
                   {"Streamer has the following entity data: 1b x", false}};
    for (const auto& g : grounds) {
        server.set_reply("data get entity Streamer OnGround", g.reply);
        EXPECT_EQ(drive(mc->player_state("Streamer"))->on_ground, g.on_ground) << g.reply;
    }
}

TEST_F(GatewayTest, InCreditsMatchesWholeNamesOnly) {
    // Alice is online but not in the credits, so the False below comes from the list of names and
    // not from a missing player.
    server.world().add_player("Alice");
    server.world().with([](MockWorldState& w) { w.find_player("Streamer")->in_credits = true; });
    EXPECT_TRUE(drive(mc->in_credits("Streamer")));
    EXPECT_FALSE(drive(mc->in_credits("Alice")));
    EXPECT_EQ(sent().front(), "ttworld credits");

    // The reply has to begin with CREDITS, and a name has to equal a whole word with the same
    // case. "Al" is a prefix of Alice and must not match; a bare CREDITS means that nobody is in
    // them.
    struct Case {
        const char* reply;
        const char* player;
        bool in;
    } cases[] = {
        {"CREDITS", "Alice", false},           {"CREDITS Alice Bob", "Alice", true},
        {"CREDITS Alice Bob", "Bob", true},    {"CREDITS Alice Bob", "Al", false},
        {"CREDITS Alice Bob", "alice", false}, {"NO CREDITS Alice", "Alice", false},
    };
    for (const auto& c : cases) {
        server.set_reply("ttworld credits", c.reply);
        EXPECT_EQ(drive(mc->in_credits(c.player)), c.in) << c.reply << " / " << c.player;
    }
}

const std::string END = "execute in minecraft:the_end run";
// The two positions are opposite corners of the platform floor. Chunks are 16 blocks wide, so x 98
// to 102 lies in chunk 6, while z -2 lies in chunk -1 and z 2 in chunk 0: one test for each chunk
// the platform touches.
const std::string LOAD_TEST = "execute in minecraft:the_end if loaded 98 49 -2 if loaded 102 49 2";

// The order carries the logic. Each chunk is queried before it is marked, so that only marks made
// here are removed later; the fills wait for the load test, because fill fails in unloaded chunks;
// the marks go last, once the player stands there. forceload takes block coordinates, so 100 -2
// means chunk 6, -1.
TEST_F(GatewayTest, EndTeleportBuildsThePlatformAndReleasesItsChunks) {
    EXPECT_TRUE(delivered(drive(mc->tp_to_end("Streamer"))));
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "data get entity Streamer Health",
                          END + " forceload query 100 -2",
                          END + " forceload add 100 -2",
                          END + " forceload query 100 0",
                          END + " forceload add 100 0",
                          LOAD_TEST,
                          END + " fill 98 49 -2 102 49 2 minecraft:obsidian",
                          END + " fill 98 50 -2 102 52 2 minecraft:air",
                          END + " tp Streamer 100.5 50 0.5 90 0",
                          END + " forceload remove 100 -2",
                          END + " forceload remove 100 0",
                      }));
    const auto p = server.world().player("Streamer");
    EXPECT_EQ(p->dimension, "minecraft:the_end");
    EXPECT_EQ(p->pos, (MockVec3{100.5, 50.0, 0.5}));
    server.world().with([](MockWorldState& w) {
        EXPECT_TRUE(w.forced_chunks.empty());
        int obsidian = 0;
        // The comparison adds 1 for each floor block: x 98 to 102 times z -2 to 2 is 5 * 5 = 25.
        for (const auto& [pos, block] : w.blocks) obsidian += pos.y == 49 && block == "minecraft:obsidian";
        EXPECT_EQ(obsidian, 25);
    });
}

TEST_F(GatewayTest, EndTeleportLeavesEarlierMarksAndUsesTheActiveEnd) {
    mc->set_dims("minecraft:pool_a", "minecraft:pool_a_nether", "minecraft:pool_a_the_end");
    // Both chunks are marked beforehand, as if by somebody else. The teleport then sends neither
    // add nor remove, which leaves seven commands: the health read, two queries, the load test,
    // two fills and the tp. Both marks must still be there at the end.
    server.world().with([](MockWorldState& w) {
        w.forced_chunks.insert({"minecraft:pool_a_the_end", 6, -1});
        w.forced_chunks.insert({"minecraft:pool_a_the_end", 6, 0});
    });
    EXPECT_TRUE(delivered(drive(mc->tp_to_end("Streamer"))));
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), 7u);
    EXPECT_EQ(cmds[1], "execute in minecraft:pool_a_the_end run forceload query 100 -2");
    EXPECT_EQ(cmds[6], "execute in minecraft:pool_a_the_end run tp Streamer 100.5 50 0.5 90 0");
    EXPECT_EQ(server.world().with([](MockWorldState& w) { return w.forced_chunks.size(); }), 2u);
}

// The health read doubles as the online check. It comes before any mark, so there is nothing to
// release when it fails.
TEST_F(GatewayTest, EndTeleportOfAnOfflinePlayerSendsOnlyTheHealthRead) {
    EXPECT_FALSE(delivered(drive(mc->tp_to_end("Ghost"))));
    EXPECT_EQ(sent(), std::vector<std::string>{"data get entity Ghost Health"});
}

TEST_F(GatewayTest, EndTeleportGivesUpWhenTheAreaDoesNotLoad) {
    server.world().with([](MockWorldState& w) { w.load_forced_chunks = false; });
    const double t0 = clock.monotonic();
    EXPECT_FALSE(delivered(drive(mc->tp_to_end("Streamer"))));
    const auto cmds = sent();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), LOAD_TEST), 62);  // at 0, 0.25, .. 15.25 s
    // 62 tests have 61 waits of 0.25 s between them, 15.25 s in all on the simulated clock.
    // Quarters are exact in binary, so the sum has no rounding error.
    EXPECT_DOUBLE_EQ(clock.monotonic() - t0, 15.25);
    EXPECT_TRUE(cap.contains(Level::WARNING,
                             "End teleport: the End platform area did not load within 15 s; will retry"));
    EXPECT_EQ(cmds[cmds.size() - 2], END + " forceload remove 100 -2");
    EXPECT_EQ(cmds.back(), END + " forceload remove 100 0");
    for (const auto& c : cmds) EXPECT_EQ(c.find(" fill "), std::string::npos);
    EXPECT_EQ(server.world().with([](MockWorldState& w) { return w.forced_chunks.size(); }), 0u);
}

TEST_F(GatewayTest, EndTeleportIsNotDeliveredWhenAChunkCannotBeMarked) {
    // Only the second add is refused. A second query then finds no mark on that chunk, so the
    // clean-up removes the first chunk's mark alone.
    server.set_reply(END + " forceload add 100 0", "Could not mark the chunk");
    EXPECT_EQ(
        drive(mc->tp_to_end("Streamer")),
        Outcome::unclear("End teleport: could not load the End platform chunks: Could not mark the chunk"));
    EXPECT_TRUE(cap.messages(Level::ERROR).empty());  // the job's set-aside line tells it
    EXPECT_EQ(sent(),
              (std::vector<std::string>{"data get entity Streamer Health", END + " forceload query 100 -2",
                                        END + " forceload add 100 -2", END + " forceload query 100 0",
                                        END + " forceload add 100 0", END + " forceload query 100 0",
                                        END + " forceload remove 100 -2"}));
}

TEST_F(GatewayTest, EndTeleportReleasesTheMarkOfAnAddWhoseReplyIsLost) {
    // The add is carried out and its reply lost: it is not sent again; the mark it may have made is
    // removed before the loss passes on, and the next try goes through.
    server.lose_reply(END + " forceload add 100 -2", MockPaperServer::Lost::cut_after_run);
    EXPECT_THROW(static_cast<void>(drive(mc->tp_to_end("Streamer"))), RconReplyLost);
    auto cmds = sent();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), END + " forceload add 100 -2"), 1);
    EXPECT_EQ(cmds.back(), END + " forceload remove 100 -2");
    EXPECT_EQ(server.world().with([](MockWorldState& w) { return w.forced_chunks.size(); }), 0u);
    // The lost reply was set for one add only. As the first try left no mark behind, this one
    // finds the chunk unmarked, and so adds and removes its own.
    EXPECT_TRUE(delivered(drive(mc->tp_to_end("Streamer"))));
    EXPECT_EQ(server.world().player("Streamer")->dimension, "minecraft:the_end");
    EXPECT_EQ(server.world().with([](MockWorldState& w) { return w.forced_chunks.size(); }), 0u);
}

TEST_F(GatewayTest, EndTeleportReleasesItsMarksBeforeALostConnectionPassesOn) {
    // Every answer to the load test is lost; the client never sends it again.
    server.on_prefix(LOAD_TEST, [this](const std::string&, MockWorldState&) {
        // Runs on every load test, so a client that repeated the command would show up in the
        // count below.
        server.drop_next_reply();
        return std::string();
    });
    EXPECT_THROW(static_cast<void>(drive(mc->tp_to_end("Streamer"))), RconReplyLost);
    const auto cmds = sent();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), LOAD_TEST), 1);
    EXPECT_EQ(cmds[cmds.size() - 2], END + " forceload remove 100 -2");
    EXPECT_EQ(cmds.back(), END + " forceload remove 100 0");
    EXPECT_EQ(server.world().with([](MockWorldState& w) { return w.forced_chunks.size(); }), 0u);
    EXPECT_TRUE(mc->online());  // the removes got their replies
}

TEST_F(GatewayTest, EndTeleportCancelledWhileWaitingStillReleasesItsMarks) {
    server.world().with([](MockWorldState& w) { w.load_forced_chunks = false; });
    TaskGroup tasks(ctx.get_executor(), clock);
    // A lambda coroutine's captures live in the closure object and not in the coroutine frame, so
    // the closure has to outlive the task; it is handed to co_invoke rather than called on the
    // spot.
    tasks.spawn(co_invoke([this]() -> Awaitable<void> { static_cast<void>(co_await mc->tp_to_end("Streamer")); }), "tp_end");
    // Real time, unlike the fixture's clock: it ends the loop if the task never gets as far as
    // sleeping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (clock.pending() == 0) {  // until it sleeps between two load tests
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        // An io_context that ran out of work stays stopped, and poll would then return at once
        // without running anything.
        ctx.restart();
        ctx.poll();
    }
    tasks.cancel();
    // The removes are sent while the cancelled task winds down, so the join has to be driven to
    // its end before the commands are read.
    drive(tasks.join());
    const auto cmds = sent();
    EXPECT_EQ(cmds[cmds.size() - 2], END + " forceload remove 100 -2");
    EXPECT_EQ(cmds.back(), END + " forceload remove 100 0");
    EXPECT_EQ(server.world().with([](MockWorldState& w) { return w.forced_chunks.size(); }), 0u);
    EXPECT_TRUE(cap.messages(Level::ERROR).empty());  // a cancellation is no failure
}

}  // namespace
}  // namespace ostrel::testing
