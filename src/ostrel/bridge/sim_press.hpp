#pragma once

// The simulated LIVE panel's presses that would reach nobody, in the words both windows give: what
// the simulated LIVE sends reaches only an open connection, and End LIVE ends only a LIVE that is on.
//
//   if (auto no = sim_refusal(SimPress::gift, snap, sim->live(), "Connect on the Dashboard")) {
//       gui_log().info("%s", no->log);   // "[sim] Send gift not done: TikTok is not connected"
//       info("Simulated TikTok", no->message);
//   }

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/util/json.hpp"

namespace ostrel {

enum class SimPress { drop, end_live, comment, flood, gift };

struct SimRefusal {
    std::string log;      // the log line
    std::string message;  // the box's text
};

// The control's name as the panel labels it ("Drop connection", "End LIVE", ...).
std::string_view sim_press_name(SimPress press);

// Why `press` would reach nobody under snapshot `snap` with the simulated LIVE `live` or not; none
// when it goes. `connect_where` names the window's own Connect ("Connect on the Dashboard").
std::optional<SimRefusal> sim_refusal(SimPress press, const std::shared_ptr<const Json>& snap, bool live,
                                      std::string_view connect_where);

}  // namespace ostrel
