/*
 * Counts a round's votes and its time. VoteCounts keeps the entries in a vector for their order
 * and a hash index from key to position for lookup, and the two must change together. RoundClock
 * goes from voting to deleting in take and back in next_round; take empties the counts and
 * next_round leaves them, which carries votes cast in between into the new round. The reasons
 * stored by the latest tick also decide whether add_vote accepts.
 */
#include "ostrel/blocks/rounds.hpp"

#include <algorithm>

namespace ostrel::blocks {

VoteCounts::VoteCounts(std::initializer_list<Entry> entries) {
    for (const auto& [key, n] : entries) {
        // A repeated key keeps its first place and takes the last count: {a,1}, {b,2}, {a,5} gives
        // a=5, b=2.
        if (index_.emplace(key, entries_.size()).second)
            entries_.emplace_back(key, n);
        else
            entries_[index_[key]].second = n;
    }
}

long long VoteCounts::add(const std::string& key) {
    // The size before the append is the place a new key will get; for a known key emplace changes
    // nothing and returns the existing place.
    auto [it, inserted] = index_.emplace(key, entries_.size());
    if (inserted) entries_.emplace_back(key, 0);
    return ++entries_[it->second].second;
}

long long VoteCounts::get(std::string_view key) const {
    const auto it = index_.find(std::string(key));
    return it == index_.end() ? 0 : entries_[it->second].second;
}

void VoteCounts::clear() {
    entries_.clear();
    index_.clear();
}

long long VoteCounts::total() const {
    long long sum = 0;
    for (const auto& [key, n] : entries_) sum += n;
    return sum;
}

RoundClock::RoundClock(double duration_s) : duration(duration_s), remaining(duration_s) {}

void RoundClock::set_duration(double seconds) {
    const double length = std::max(5.0, std::min(3600.0, seconds));
    // Must run before duration is overwritten, as the fraction left is measured against the old
    // length. A request for 2 s is raised to 5, so 30 of 60 s left becomes 2.5.
    if (phase == VOTING && duration > 0) remaining = length * (remaining / duration);
    duration = length;
}

bool RoundClock::tick(double dt, std::vector<std::string> reasons) {
    // Stored first, so the reasons passed with this tick already stop its own countdown.
    paused_by = std::move(reasons);
    if (paused() || phase != VOTING) return false;
    // A negative dt counts as zero and never adds time.
    remaining = std::max(0.0, remaining - std::max(0.0, dt));
    return remaining <= 0.0;
}

bool RoundClock::add_vote(const std::string& key) {
    if (paused()) {
        ++ignored_paused;
        return false;
    }
    counts.add(key);
    ++votes_total;
    return true;
}

std::optional<std::string> RoundClock::leader() const {
    // Entries come in first-vote order, so only a greater count takes the lead.
    const VoteCounts::Entry* best = nullptr;
    for (const auto& entry : counts) {
        if (!best || entry.second > best->second) best = &entry;
    }
    if (!best) return std::nullopt;
    return best->first;
}

std::vector<std::pair<std::string, long long>> RoundClock::ranking(std::size_t n) const {
    // Called for every snapshot: order the places and copy only the n pairs shown. A place is the
    // first-vote number, so equal counts keep their first-vote order.
    std::vector<std::size_t> places(counts.size());
    for (std::size_t i = 0; i < places.size(); ++i) places[i] = i;
    const std::size_t shown = std::min(n, places.size());
    std::partial_sort(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(shown), places.end(),
                      [this](std::size_t a, std::size_t b) {
                          const long long ca = counts[a].second, cb = counts[b].second;
                          // Places are distinct, so no two compare equal and the order is fully
                          // determined: counts 3, 5, 3 with n = 2 give places 1, 0.
                          return ca != cb ? ca > cb : a < b;
                      });
    std::vector<std::pair<std::string, long long>> out;
    out.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) out.push_back(counts[places[i]]);
    return out;
}

RoundResult RoundClock::take() {
    // The winner, votes and total are all read here, before the clear below empties them.
    RoundResult result{round, leader(), counts, counts.total()};
    counts.clear();
    phase = DELETING;
    return result;
}

void RoundClock::next_round() {
    ++round;
    remaining = duration;
    phase = VOTING;
}

// Leaves paused_by and the two running totals untouched, so a paused clock stays paused until a
// tick brings no reasons.
void RoundClock::reset() {
    counts.clear();
    remaining = duration;
    phase = VOTING;
}

}  // namespace ostrel::blocks
