/*
 * Checks how VoteCounter sorts votes into rounds of fixed length by their time and turns finished
 * rounds into results. add_vote() files a vote under a round and refuses a viewer's second one
 * there; close_due() returns the results of ended rounds that got votes and moves closed_through()
 * forward. Both depend on that mark: a vote timed at or before it lands in the oldest round still
 * open. Times are passed in or read from a clock the test controls, so nothing waits.
 */
#include "ostrel/controller/voting.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// A counter with rounds of 1 s from 100.0 on a clock the test sets.
struct Fixture {
    double now = 100.0;
    // The clock captures this, so a copied Fixture would go on reading the original's now.
    VoteCounter votes{1.0, [this] { return now; }, 100.0};
};

TEST(VoteCounter, RoundsAreHalfOpenIntervalsFromStart) {
    Fixture f;
    struct Case {
        double t;
        std::int64_t index;
    };
    // The index is the floor of (t - start) / window: 99.5 gives floor(-0.5) = -1, where
    // truncation would give 0.
    for (const Case& c :
         {Case{100.0, 0}, Case{100.999, 0}, Case{101.0, 1}, Case{99.5, -1}, Case{0.0, -100}}) {
        EXPECT_EQ(f.votes.round_index(c.t), c.index) << c.t;
    }
    EXPECT_DOUBLE_EQ(f.votes.round_end(0), 101.0);
    EXPECT_DOUBLE_EQ(f.votes.round_end(-1), 100.0);

    VoteCounter half(
        0.5, [] { return 10.0; }, 10.0);
    // (11.25 - 10) / 0.5 = 2.5, so round 2, which ends at 10 + 3 * 0.5 = 11.5.
    EXPECT_EQ(half.round_index(11.25), 2);
    EXPECT_DOUBLE_EQ(half.round_end(2), 11.5);
}

TEST(VoteCounter, DefaultStartIsTheClockAtConstruction) {
    VoteCounter votes(2.0, [] { return 42.0; });
    EXPECT_DOUBLE_EQ(votes.start(), 42.0);
    EXPECT_DOUBLE_EQ(votes.window(), 2.0);
    // -1 means that no round is closed yet and round 0 is the oldest open one.
    EXPECT_EQ(votes.closed_through(), -1);
}

TEST(VoteCounter, NothingClosesBeforeTheFirstRoundEnds) {
    Fixture f;
    f.votes.add_vote("a", "zombie", 100.5);
    EXPECT_TRUE(f.votes.close_due(100.999).empty());
    EXPECT_EQ(f.votes.closed_through(), -1);
    // An early vote (before the start) counts in round 0.
    EXPECT_TRUE(f.votes.add_vote("b", "zombie", 50.0));
    // 101.0 already belongs to round 1, so round 0 is due at exactly that time.
    auto results = f.votes.close_due(101.0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].index, 0);
    EXPECT_EQ(results[0].votes, (VoteTally{{"zombie", 2}}));
    EXPECT_EQ(results[0].voters, 2);
}

TEST(VoteCounter, OneVotePerViewerPerRound) {
    Fixture f;
    EXPECT_TRUE(f.votes.add_vote("a", "zombie", 100.1));
    EXPECT_FALSE(f.votes.add_vote("a", "creeper", 100.2));
    EXPECT_FALSE(f.votes.add_vote("a", "zombie", 100.3));
    EXPECT_TRUE(f.votes.add_vote("a", "creeper", 101.1));  // next round
    auto results = f.votes.close_due(102.0);
    ASSERT_EQ(results.size(), 2u);
    // The last two numbers are the voters and the ignored duplicates: one viewer, and two refused
    // votes that changed neither winner nor tally.
    EXPECT_EQ(results[0], (RoundResult{0, "zombie", {{"zombie", 1}}, 1, 2}));
    EXPECT_EQ(results[1], (RoundResult{1, "creeper", {{"creeper", 1}}, 1, 0}));
    // A second close within the same round returns nothing.
    EXPECT_TRUE(f.votes.close_due(102.5).empty());
}

TEST(VoteCounter, WinnerAndTieBreaks) {
    {
        Fixture f;  // most votes wins; the tally keeps first-vote order
        f.votes.add_vote("a", "creeper", 100.1);
        f.votes.add_vote("b", "zombie", 100.2);
        f.votes.add_vote("c", "zombie", 100.3);
        f.votes.add_vote("d", "cow", 100.4);
        auto r = f.votes.close_due(101.0).at(0);
        EXPECT_EQ(r.winner, "zombie");
        EXPECT_EQ(r.votes, (VoteTally{{"creeper", 1}, {"zombie", 2}, {"cow", 1}}));
        EXPECT_EQ(r.voters, 4);
        EXPECT_EQ(r.votes_for("zombie"), 2);
        EXPECT_EQ(r.votes_for("pig"), 0);
    }
    {
        Fixture f;  // equal counts: the earlier first vote wins, even when its vote was counted later
        f.votes.add_vote("a", "zombie", 100.6);
        f.votes.add_vote("b", "creeper", 100.2);
        f.votes.add_vote("c", "zombie", 100.7);
        f.votes.add_vote("d", "creeper", 100.8);
        // Two votes each, but creeper's first is timed 100.2 and zombie's 100.6.
        EXPECT_EQ(f.votes.close_due(101.0).at(0).winner, "creeper");
    }
    {
        Fixture f;  // equal counts and equal times: the one counted first
        f.votes.add_vote("a", "zombie", 100.5);
        f.votes.add_vote("b", "creeper", 100.5);
        EXPECT_EQ(f.votes.close_due(101.0).at(0).winner, "zombie");
    }
}

TEST(VoteCounter, SkippedRoundsYieldNothingAndClosedThroughAdvances) {
    Fixture f;
    f.votes.add_vote("a", "zombie", 103.5);
    f.votes.add_vote("b", "cow", 105.5);
    // 107.5 lies in round 7, so rounds 0 to 6 close; only 3 and 5 hold votes and give a result.
    auto results = f.votes.close_due(107.5);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].index, 3);
    EXPECT_EQ(results[1].index, 5);
    EXPECT_EQ(f.votes.closed_through(), 6);
}

TEST(VoteCounter, LateVoteGoesToTheOldestOpenRound) {
    Fixture f;
    f.votes.close_due(102.5);  // rounds up to 1 closed
    ASSERT_EQ(f.votes.closed_through(), 1);
    // Its time falls in round 0, which is closed, so it moves up to round 2.
    EXPECT_TRUE(f.votes.add_vote("a", "zombie", 100.5));
    EXPECT_FALSE(f.votes.add_vote("a", "cow", 102.5));  // round 2 is where the late vote went
    auto results = f.votes.close_due(103.0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].index, 2);
    EXPECT_EQ(results[0].ignored_duplicates, 1);
}

TEST(VoteCounter, DiscardOpenDropsVotesButKeepsClosedThrough) {
    Fixture f;
    f.votes.close_due(101.0);
    f.votes.add_vote("a", "zombie", 101.2);
    f.votes.discard_open();
    EXPECT_TRUE(f.votes.rounds().empty());
    EXPECT_EQ(f.votes.closed_through(), 0);
    // Discarding also forgets who voted; otherwise "a" would be refused here as a duplicate.
    EXPECT_TRUE(f.votes.add_vote("a", "cow", 101.3));  // the same round opens again, empty
    auto results = f.votes.close_due(102.0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].votes, (VoteTally{{"cow", 1}}));
}

TEST(VoteCounter, KeysAreComparedExactly) {
    Fixture f;
    f.votes.add_vote("a", "Zombie", 100.1);
    f.votes.add_vote("b", "zombie", 100.2);
    f.votes.add_vote("A", "zombie", 100.3);
    auto r = f.votes.close_due(101.0).at(0);
    // Case matters for keys and viewers alike: "a" and "A" are two voters.
    EXPECT_EQ(r.votes, (VoteTally{{"Zombie", 1}, {"zombie", 2}}));
    EXPECT_EQ(r.voters, 3);
}

TEST(VoteCounter, DefaultTimeIsTheClock) {
    Fixture f;
    f.now = 100.4;
    EXPECT_TRUE(f.votes.add_vote("a", "zombie"));
    // The clock is read at each call, not kept from construction; 101.0 is just enough to end
    // round 0.
    f.now = 101.0;
    auto results = f.votes.close_due();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].index, 0);
}

}  // namespace
}  // namespace ostrel
