// The round clock: countdown, pause, votes and their first-vote order across a round's end.

#include "ostrel/blocks/rounds.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::blocks {
namespace {

using Ranking = std::vector<std::pair<std::string, long long>>;

// Each row is a small script run on its own clock. The cycle is voting, take() once the time is
// up, deleting, then next_round().
TEST(RoundClockTest, EdgeCases) {
    struct Case {
        const char* what;
        double duration;
        std::function<void(RoundClock&)> run;  // drives the clock and checks it
    };
    const Case cases[] = {
        {"a tie goes to the earliest first vote", 60.0,
         [](RoundClock& c) {
             // dirt reaches two votes before stone does, yet stone leads: the first vote decides a
             // tie, not who got to the count first.
             for (const char* k : {"stone", "dirt", "dirt", "stone"}) EXPECT_TRUE(c.add_vote(k));
             EXPECT_EQ(c.leader(), "stone");
             EXPECT_EQ(c.ranking(), (Ranking{{"stone", 2}, {"dirt", 2}}));
             // Round number, winner, counts and total votes; take() also empties the live counts
             // and switches to deleting.
             EXPECT_EQ(c.take(), (RoundResult{1, "stone", VoteCounts{{"stone", 2}, {"dirt", 2}}, 4}));
             EXPECT_EQ(c.phase, RoundClock::DELETING);
             EXPECT_TRUE(c.counts.empty());
         }},
        {"no votes", 60.0,
         [](RoundClock& c) {
             EXPECT_EQ(c.leader(), std::nullopt);
             EXPECT_EQ(c.take(), (RoundResult{1, std::nullopt, VoteCounts{}, 0}));
         }},
        {"set_duration bounds the length", 60.0,
         [](RoundClock& c) {
             // Lengths are held between 5 and 3600 seconds, so 2 becomes 5 and 100000 becomes
             // 3600.
             c.set_duration(2);
             EXPECT_EQ(c.duration, 5.0);
             EXPECT_EQ(c.remaining, 5.0);
             c.set_duration(100000);
             EXPECT_EQ(c.duration, 3600.0);
         }},
        {"the constructor keeps a short duration", 1.0,
         [](RoundClock& c) {
             // The constructor does not apply those bounds, which lets a test use a one-second
             // round.
             EXPECT_EQ(c.duration, 1.0);
             EXPECT_FALSE(c.tick(0.5, {}));
             EXPECT_TRUE(c.tick(0.5, {}));
         }},
        {"a new length keeps the progress", 60.0,
         [](RoundClock& c) {
             c.tick(30.0, {});
             // Half of the 60 s is left, so half of the new 120 s remains.
             c.set_duration(120);
             EXPECT_EQ(c.remaining, 60.0);
             EXPECT_EQ(c.duration, 120.0);
         }},
        {"a new length while deleting waits for the next round", 60.0,
         [](RoundClock& c) {
             EXPECT_TRUE(c.tick(60.0, {}));
             c.take();
             c.set_duration(30);
             // Nothing is left to rescale while deleting; the new length takes effect when
             // next_round() refills the time.
             EXPECT_EQ(c.remaining, 0.0);
             c.next_round();
             EXPECT_EQ(c.remaining, 30.0);
             EXPECT_EQ(c.round, 2);
         }},
        {"a pause stops the time and the votes", 60.0,
         [](RoundClock& c) {
             c.tick(10.0, {});
             // The 5 s are not deducted, because a tick with pause reasons leaves the time alone:
             // 60 - 10 = 50.
             EXPECT_FALSE(c.tick(5.0, {"menu", "death"}));
             EXPECT_TRUE(c.paused());
             EXPECT_EQ(c.paused_by, (std::vector<std::string>{"menu", "death"}));
             EXPECT_EQ(c.remaining, 50.0);
             EXPECT_FALSE(c.add_vote("stone"));
             EXPECT_EQ(c.ignored_paused, 1);
             EXPECT_EQ(c.votes_total, 0);
             EXPECT_TRUE(c.counts.empty());
             // The tick that lifts the pause already counts its own second, hence 49.
             EXPECT_FALSE(c.tick(1.0, {}));
             EXPECT_FALSE(c.paused());
             EXPECT_EQ(c.remaining, 49.0);
             EXPECT_TRUE(c.add_vote("stone"));
         }},
        {"dt below zero and beyond the time left", 60.0,
         [](RoundClock& c) {
             // A negative step counts as zero and cannot give time back.
             EXPECT_FALSE(c.tick(-5.0, {}));
             EXPECT_EQ(c.remaining, 60.0);
             EXPECT_TRUE(c.tick(100.0, {}));
             EXPECT_EQ(c.remaining, 0.0);
             // The end is reported on every tick until take() is called, so a caller that misses
             // one tick does not lose the round's end.
             EXPECT_TRUE(c.tick(0.1, {}));  // until take
             EXPECT_TRUE(c.tick(0.0, {}));
             EXPECT_EQ(c.phase, RoundClock::VOTING);
             c.take();
             EXPECT_FALSE(c.tick(0.1, {}));
         }},
        {"votes while deleting open the next round in their order", 60.0,
         [](RoundClock& c) {
             c.add_vote("sand");
             c.tick(60.0, {});
             EXPECT_EQ(c.take().winner, "sand");
             EXPECT_FALSE(c.tick(1.0, {}));
             EXPECT_EQ(c.remaining, 0.0);
             // Votes during deleting are accepted and belong to the next round, so next_round()
             // must not clear them. gravel keeps its earlier first vote and wins the 2:2 tie,
             // although dirt gets its second vote sooner.
             EXPECT_TRUE(c.add_vote("gravel"));
             EXPECT_TRUE(c.add_vote("dirt"));
             c.next_round();
             EXPECT_EQ(c.remaining, 60.0);
             c.add_vote("dirt");
             c.add_vote("gravel");
             EXPECT_EQ(c.leader(), "gravel");
             EXPECT_EQ(c.take(), (RoundResult{2, "gravel", VoteCounts{{"gravel", 2}, {"dirt", 2}}, 4}));
         }},
        {"reset keeps the round, next_round raises it, neither touches votes_total", 60.0,
         [](RoundClock& c) {
             c.add_vote("a");
             c.add_vote("b");
             c.tick(20.0, {});
             c.reset();
             EXPECT_EQ(c.round, 1);
             EXPECT_EQ(c.remaining, 60.0);
             EXPECT_TRUE(c.counts.empty());
             EXPECT_EQ(c.leader(), std::nullopt);
             c.add_vote("b");
             c.take();
             // A reset during deleting returns to voting in the same round; only next_round()
             // raises the number.
             c.reset();
             EXPECT_EQ(c.phase, RoundClock::VOTING);
             EXPECT_EQ(c.round, 1);
             c.take();
             c.next_round();
             EXPECT_EQ(c.round, 2);
             // a, b and the later b: votes_total runs over resets and rounds.
             EXPECT_EQ(c.votes_total, 3);
         }},
        {"ranking shows at most n", 60.0,
         [](RoundClock& c) {
             // k0 one vote ... k9 ten votes, voted in ascending order of their counts.
             for (char k = '0'; k <= '9'; ++k) {
                 const std::string key{'k', k};
                 // Inclusive bound, so k2 gets the votes '0', '1' and '2', which is three.
                 for (char v = '0'; v <= k; ++v) c.add_vote(key);
             }
             const Ranking r = c.ranking(8);
             // Stops this row on a wrong size, because front() and back() need entries.
             ASSERT_EQ(r.size(), 8u);
             EXPECT_EQ(r.front(), (std::pair<std::string, long long>{"k9", 10}));
             EXPECT_EQ(r.back(), (std::pair<std::string, long long>{"k2", 3}));
             // The default limit is 8 as well; 0 gives an empty list and 50 just the ten entries
             // there are.
             EXPECT_EQ(c.ranking(), r);
             EXPECT_TRUE(c.ranking(0).empty());
             EXPECT_EQ(c.ranking(50).size(), 10u);
             EXPECT_EQ(c.leader(), "k9");
         }},
        {"before the first tick", 60.0,
         [](RoundClock& c) {
             EXPECT_FALSE(c.paused());
             EXPECT_TRUE(c.add_vote("stone"));
             EXPECT_EQ(c.counts.get("stone"), 1);
             EXPECT_EQ(c.votes_total, 1);
         }},
    };
    for (const auto& c : cases) {
        // The checks sit inside the lambdas, so this names the row in a failure message.
        SCOPED_TRACE(c.what);
        RoundClock clock(c.duration);
        EXPECT_EQ(clock.round, 1);
        EXPECT_EQ(clock.remaining, c.duration);
        EXPECT_EQ(clock.phase, RoundClock::VOTING);
        c.run(clock);
    }
}

}  // namespace
}  // namespace ostrel::blocks
