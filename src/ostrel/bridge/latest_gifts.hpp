#pragma once

// The newest gifts with their delivery state, derived from four of the gift processing's log
// records (read by their unformatted format and typed arguments) and settled against the engine
// snapshot: a row waits until a snapshot taken after it shows no queued job of its viewer and gift;
// a job set aside (refused by the server, among others) settles its row "Refused".
// GUI thread only; no lock.
//
//   for (LogRow& row : handler.drain()) latest.feed(row.fmt, row.args, row.t);
//   latest.resolve(*snapshot);

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/bridge/gift_entry.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel {

class LatestGifts {
public:
    // A row counts as settled only for a snapshot more than this after its record.
    static constexpr double SETTLE_S = 0.05;

    explicit LatestGifts(std::size_t keep = 6) : keep_(keep) {}

    // Adds a row for a GIFT, unmapped-gift or TEST record (newest first, at most keep rows), or
    // settles the row of a job set aside as "Refused"; true when a row was added or settled.
    bool feed(std::string_view msg, const std::vector<py::Value>& args, double t);
    // Turns waiting rows "Delivered" once a later snapshot shows no job of their viewer and gift. A
    // snapshot without "queue" changes nothing.
    void resolve(const Json& snap);

    const std::deque<GiftEntry>& items() const { return items_; }
    std::size_t keep() const { return keep_; }

private:
    bool settle_refused(const std::string& viewer, const std::string& gift);

    std::size_t keep_;
    std::deque<GiftEntry> items_;
};

}  // namespace ostrel
