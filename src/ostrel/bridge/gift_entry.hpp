#pragma once

// One row of the latest-gift list the dashboards show. Plain data, no Qt, no Asio.

#include <cstdint>
#include <string>

namespace ostrel {

struct GiftEntry {
    std::string viewer;  // the viewer's nickname; "TEST" for a gift test
    std::string gift;    // the gift's name; the test's label for a gift test
    std::string kind;    // "gift", "unmapped" or "test"
    double t = 0.0;      // steady clock seconds of the row's log record
    std::string status;  // "Waiting", "Delivered", "Refused" or "Not assigned"
    std::int64_t count = 1;
    bool operator==(const GiftEntry&) const = default;
};

}  // namespace ostrel
