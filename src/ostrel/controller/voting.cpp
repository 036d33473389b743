/*
 * Sorts votes into numbered rounds by arrival time and turns ended rounds into results. add_vote
 * fills the map of open rounds, and close_due takes rounds out of it and moves closed_through_
 * forward. That mark ties the two together: the map holds only indices above it, so a closed round
 * gets no further votes.
 */
#include "ostrel/controller/voting.hpp"

#include <algorithm>
#include <cmath>

#include "ostrel/util/async.hpp"

namespace ostrel {

int RoundResult::votes_for(const std::string& mob) const {
    for (const auto& [key, n] : votes) {
        if (key == mob) return n;
    }
    return 0;
}

VoteCounter::VoteCounter(double window, ClockFn clock, std::optional<double> start)
    : window_(window), clock_(std::move(clock)) {
    // The fallback must be in place before start_ is set, since that may read the clock.
    if (!clock_) clock_ = [] { return default_clock().monotonic(); };
    start_ = start ? *start : clock_();
}

std::int64_t VoteCounter::round_index(double t) const {
    return static_cast<std::int64_t>(std::floor((t - start_) / window_));
}

double VoteCounter::round_end(std::int64_t index) const {
    return start_ + static_cast<double>(index + 1) * window_;
}

bool VoteCounter::add_vote(const std::string& viewer, const std::string& mob, std::optional<double> t) {
    const double when = t ? *t : clock_();
    // A time before start_ gives a negative index, which the check below lifts to round 0 at the
    // earliest.
    std::int64_t index = round_index(when);
    // A late vote never reopens a closed round.
    if (index <= closed_through_) index = closed_through_ + 1;
    Round& round = rounds_[index];
    if (round.voters.count(viewer) != 0) {
        ++round.dups;
        return false;
    }
    round.voters.insert(viewer);
    auto it = std::find_if(round.counts.begin(), round.counts.end(),
                           [&](const auto& entry) { return entry.first == mob; });
    if (it == round.counts.end()) {
        round.counts.emplace_back(mob, 1);
    } else {
        ++it->second;
    }
    ++seq_;
    // Only the mob's first vote is kept; seq_ orders votes with equal times. A late vote keeps its
    // own time: one from 0.5 moved into round 2 wins a tie against one from 2.1.
    round.first_at.try_emplace(mob, when, seq_);
    return true;
}

std::vector<RoundResult> VoteCounter::close_due(std::optional<double> now) {
    const double when = now ? *now : clock_();
    // With start 0 and window 1, a time of 2.5 lies in round 2, so rounds up to 1 close.
    const std::int64_t last = round_index(when) - 1;
    std::vector<RoundResult> results;
    while (closed_through_ < last) {
        auto it = rounds_.begin();  // the map is ordered: the smallest open index first
        if (it == rounds_.end() || it->first > last) {
            // Rounds without votes are skipped in one step and yield no result.
            closed_through_ = last;
            break;
        }
        Round round = std::move(it->second);
        closed_through_ = it->first;
        rounds_.erase(it);

        RoundResult result;
        result.index = closed_through_;
        result.ignored_duplicates = round.dups;
        if (!round.counts.empty()) {
            // Most votes; a tie goes to the earliest first vote, then to the one counted first.
            const auto* best = &round.counts.front();
            for (const auto& entry : round.counts) {
                if (entry.second > best->second ||
                    (entry.second == best->second &&
                     round.first_at[entry.first] < round.first_at[best->first])) {
                    best = &entry;
                }
            }
            result.winner = best->first;
            result.votes = round.counts;
            result.voters = static_cast<int>(round.voters.size());
        }
        results.push_back(std::move(result));
    }
    return results;
}

// closed_through_ stays, so the current round remains open and its viewers can vote again.
void VoteCounter::discard_open() { rounds_.clear(); }

}  // namespace ostrel
