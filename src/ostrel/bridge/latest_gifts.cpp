#include "ostrel/bridge/latest_gifts.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

namespace ostrel {

namespace {

// int() of a record argument: the gift processing passes whole numbers.
std::optional<std::int64_t> whole(const py::Value& v) {
    if (v.is_int()) return v.as_int();
    if (v.is_bool()) return v.as_bool() ? 1 : 0;
    if (v.is_float()) return static_cast<std::int64_t>(v.as_float());
    return std::nullopt;
}

struct Pattern {
    std::string_view start;
    std::size_t min_args;
    int viewer;  // argument index; -1: "TEST"
    int gift;
    int count;  // argument index; -1: 1
    std::string_view kind;
    std::string_view status;
};

constexpr Pattern PATTERNS[] = {
    {"GIFT %s x%d from %s", 3, 2, 0, 1, "gift", "Waiting"},
    {"Gift %r (id %s) x%d from %s is not mapped", 4, 3, 0, 2, "unmapped", "Not assigned"},
    {"TEST (not a real TikTok gift)", 1, -1, 0, -1, "test", "Waiting"},
};

// The item pass's record of a job it removed unserved (a refusal by the server among them):
// job id, action, gift, viewer, reason.
constexpr std::string_view SET_ASIDE = "Gift job %d (%s, gift %s from %s) set aside: %s";

}  // namespace

bool LatestGifts::feed(std::string_view msg, const std::vector<py::Value>& args, double t) {
    if (msg == SET_ASIDE && args.size() >= 4) return settle_refused(py::str(args[3]), py::str(args[2]));
    for (const Pattern& p : PATTERNS) {
        if (msg.substr(0, p.start.size()) != p.start || args.size() < p.min_args) continue;
        std::int64_t count = 1;
        if (p.count >= 0) {
            auto n = whole(args[p.count]);
            if (!n) return false;
            count = *n;
        }
        GiftEntry row{p.viewer >= 0 ? py::str(args[p.viewer]) : std::string("TEST"),
                      py::str(args[p.gift]),
                      std::string(p.kind),
                      t,
                      std::string(p.status),
                      count};
        items_.push_front(std::move(row));
        while (items_.size() > keep_) items_.pop_back();
        return true;
    }
    return false;
}

bool LatestGifts::settle_refused(const std::string& viewer, const std::string& gift) {
    const auto same = [&](const GiftEntry& row) {
        return row.gift == gift && (row.viewer == viewer || row.kind == "test");
    };
    // The queue is first in, first out: the job set aside is the oldest row still waiting. A
    // snapshot that came before the record may have called it delivered already.
    for (auto row = items_.rbegin(); row != items_.rend(); ++row) {
        if (row->status == "Waiting" && same(*row)) {
            row->status = "Refused";
            return true;
        }
    }
    for (GiftEntry& row : items_) {
        if (row.status == "Delivered" && same(row)) {
            row.status = "Refused";
            return true;
        }
    }
    return false;
}

void LatestGifts::resolve(const Json& snap) {
    if (!snap.is_object()) return;
    auto queue = snap.find("queue");
    if (queue == snap.end() || !queue->is_object()) return;
    auto t = snap.find("t");
    if (t == snap.end() || !t->is_number()) return;
    const double at = t->get<double>();
    // The (viewer, gift) pairs of the newest events that still have a job queued: a few, whatever
    // the queue's length.
    auto waiting = queue->find("waiting");
    if (waiting == queue->end() || !waiting->is_array()) return;
    auto pending = [&](const GiftEntry& row) {
        for (const Json& pair : *waiting)
            if (pair.is_array() && pair.size() >= 2 && pair[0] == row.viewer && pair[1] == row.gift) return true;
        return false;
    };
    for (GiftEntry& row : items_) {
        if (row.kind == "unmapped" || row.status != "Waiting" || !(at > row.t + SETTLE_S)) continue;
        if (!pending(row)) row.status = "Delivered";
    }
}

}  // namespace ostrel
