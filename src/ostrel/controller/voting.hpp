#pragma once

// Chat votes grouped into voting rounds of a fixed length on a monotonic clock: one vote per viewer
// per round, and one winning mob per round once the round has ended.
//
//   VoteCounter votes(1.0);                 // rounds of 1 s from now
//   votes.add_vote("viewer-id", "zombie");  // true: counted
//   for (const RoundResult& r : votes.close_due()) spawn(*r.winner);
//
// Viewer and mob keys are opaque texts compared exactly (no case folding, no trimming). The counter
// takes no lock: it lives on the controller loop with everything that uses it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// Mob key -> number of votes, in the order of the mobs' first votes of the round.
using VoteTally = std::vector<std::pair<std::string, int>>;

// The outcome of one closed round.
struct RoundResult {
    std::int64_t index = 0;
    std::optional<std::string> winner;  // none when no vote counted
    VoteTally votes;
    int voters = 0;  // distinct viewers whose vote counted
    int ignored_duplicates = 0;

    bool operator==(const RoundResult&) const = default;
    // The votes of `mob` in this round, 0 when it has none.
    int votes_for(const std::string& mob) const;
};

class VoteCounter {
public:
    // Monotonic seconds.
    using ClockFn = std::function<double()>;

    // One open round.
    struct Round {
        std::set<std::string> voters;
        VoteTally counts;
        // mob -> (arrival time, sequence number) of its first counted vote in this round
        std::map<std::string, std::pair<double, std::int64_t>> first_at;
        int dups = 0;
    };

    // Rounds of `window` seconds (> 0) counted from `start` (default: the clock's reading now).
    // Without a clock the process's monotonic clock is used.
    explicit VoteCounter(double window = 1.0, ClockFn clock = {}, std::optional<double> start = std::nullopt);

    double window() const { return window_; }
    double start() const { return start_; }
    // The newest closed round; -1 before the first close.
    std::int64_t closed_through() const { return closed_through_; }
    // The open rounds by index (the snapshot shows their counts).
    const std::map<std::int64_t, Round>& rounds() const { return rounds_; }
    double now() const { return clock_(); }

    // The round that contains `t`: a time on a boundary belongs to the later round.
    std::int64_t round_index(double t) const;
    // The first instant of the round after `index`.
    double round_end(std::int64_t index) const;

    // One vote at `t` (default now). A vote for a round already closed counts in the oldest round
    // still open. False (and a duplicate counted) when the viewer already voted in that round.
    bool add_vote(const std::string& viewer, const std::string& mob, std::optional<double> t = std::nullopt);

    // Closes every round whose window ended at or before `now` (default the clock's reading),
    // oldest first, and returns one result per closed round that held votes.
    std::vector<RoundResult> close_due(std::optional<double> now = std::nullopt);

    // Drop votes of rounds that are not yet closed (used when spawning must stop).
    void discard_open();

private:
    double window_;
    ClockFn clock_;
    double start_;
    std::map<std::int64_t, Round> rounds_;
    std::int64_t seq_ = 0;
    std::int64_t closed_through_ = -1;
};

}  // namespace ostrel
