#pragma once

// The round clock of the two block modes (Block Destruction and Chunk Replacement): the one
// countdown and vote count of a round. It lives on the controller loop and has no lock; the window
// sees it only through the controller's summary. It knows nothing of chat, blocks, the game or the
// settings: callers hand it keys, elapsed seconds and pause reasons.
//
//   RoundClock clock(60.0);
//   clock.add_vote("stone");
//   if (clock.tick(0.1, {})) {            // time up
//       RoundResult r = clock.take();     // phase "deleting"; votes from now on count for the next
//       ...delete r.winner's blocks...
//       clock.next_round();
//   }

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrel::blocks {

// Votes per key in the order of each key's first vote (an insertion-ordered map). A key's place is
// its first-vote number within the round: the map is emptied only as a whole, so the order of
// first votes is the order of the entries.
class VoteCounts {
public:
    using Entry = std::pair<std::string, long long>;
    using const_iterator = std::vector<Entry>::const_iterator;

    VoteCounts() = default;
    VoteCounts(std::initializer_list<Entry> entries);

    // One more vote for `key` (a new key goes last); returns its count.
    long long add(const std::string& key);
    // The key's count; 0 for a key without votes.
    long long get(std::string_view key) const;
    bool contains(std::string_view key) const { return get(key) > 0; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear();
    // The sum of all counts.
    long long total() const;

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const Entry& operator[](std::size_t i) const { return entries_[i]; }

    // Same keys, counts and order.
    bool operator==(const VoteCounts& other) const { return entries_ == other.entries_; }

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;  // key -> place in entries_
};

// The outcome of one round.
struct RoundResult {
    int round = 0;
    std::optional<std::string> winner;  // none when nobody voted
    VoteCounts votes;                   // a copy of the round's counts, in first-vote order
    long long total = 0;

    bool operator==(const RoundResult&) const = default;
};

class RoundClock {
public:
    static constexpr std::string_view VOTING = "voting";
    static constexpr std::string_view DELETING = "deleting";

    // The duration is taken as given (a clock made with 1 counts 1 s rounds); only set_duration
    // bounds it.
    explicit RoundClock(double duration = 60.0);

    double duration;
    double remaining;  // Chunk Replacement also sets it directly after a round end
    std::string phase{VOTING};
    int round = 1;
    VoteCounts counts;                   // this round's votes, in first-vote order
    std::vector<std::string> paused_by;  // the reasons of the last tick
    long long votes_total = 0;           // since the clock was made; never reset
    long long ignored_paused = 0;        // votes refused while paused; never reset

    bool paused() const { return !paused_by.empty(); }

    // A new round length, held to 5..3600 s; while voting the open round keeps its progress as a
    // fraction (60 s with 30 s left, changed to 120 s, leaves 60 s). While deleting `remaining`
    // stays and the next round starts with the new length.
    void set_duration(double seconds);
    // Stores the pause reasons, then (unpaused and voting) takes max(0, dt) off the time, not
    // below 0. True when the time is up: every further unpaused tick answers true until take().
    bool tick(double dt, std::vector<std::string> reasons);
    // One vote for `key`; false (counted in ignored_paused) while paused. The phase plays no part:
    // a vote during the deletion counts for the round next_round opens, keeping its first-vote order.
    bool add_vote(const std::string& key);
    // The key with the most votes, a tie going to the earliest first vote; none without votes.
    std::optional<std::string> leader() const;
    // At most `n` (key, votes) pairs, most votes first, ties by first vote.
    std::vector<std::pair<std::string, long long>> ranking(std::size_t n = 8) const;
    // Closes the round's voting: its result; the votes start again from zero; phase "deleting".
    RoundResult take();
    // The next round, with the full duration; the votes cast during the deletion stay.
    void next_round();
    // The current round again from the full duration, its votes dropped; the number stays.
    void reset();
};

}  // namespace ostrel::blocks
