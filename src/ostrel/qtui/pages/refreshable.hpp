#pragma once

// A page the state poll refreshes: `refresh` gets the kept snapshot every 300 ms while the page is
// on show, also when nothing changed, so it must be cheap and give the same picture for the same
// snapshot. Pages without it (the gift and activity pages) get nothing from the poll.

#include "ostrel/util/json.hpp"

namespace ostrel::qtui::pages {

class Refreshable {
public:
    virtual ~Refreshable() = default;
    virtual void refresh(const Json& snap) = 0;
};

}  // namespace ostrel::qtui::pages
