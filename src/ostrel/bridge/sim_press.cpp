/*
 * Decides whether a press on the simulated LIVE panel goes ahead, answering none, or is refused
 * with a log line and a box text. End LIVE depends on the live flag alone, the other presses on
 * the connection state that SnapView reads from the snapshot. Nothing is sent or kept here.
 */
#include "ostrel/bridge/sim_press.hpp"

#include "ostrel/bridge/snap_view.hpp"

namespace ostrel {

std::string_view sim_press_name(SimPress press) {
    switch (press) {
        case SimPress::drop:
            return "Drop connection";
        case SimPress::end_live:
            return "End LIVE";
        case SimPress::comment:
            return "Send comment";
        case SimPress::flood:
            return "100 comments";
        case SimPress::gift:
            return "Send gift";
    }
    return "";
}

namespace {

// What was not done, as the box's first words say it.
std::string_view not_done(SimPress press) {
    switch (press) {
        case SimPress::drop:
            return "There is no connection to drop";
        case SimPress::comment:
            return "The comment was not sent";
        case SimPress::flood:
            return "The comments were not sent";
        case SimPress::gift:
        // sim_refusal answers End LIVE before it asks for these words, so this label only
        // completes the switch; the gift's words follow below.
        case SimPress::end_live:
            break;
    }
    return "The gift was not sent";
}

}  // namespace

std::optional<SimRefusal> sim_refusal(SimPress press, const std::shared_ptr<const Json>& snap, bool live,
                                      std::string_view connect_where) {
    const std::string name(sim_press_name(press));
    if (press == SimPress::end_live) {
        // Ending takes the simulated streamer offline, connected or not; before Go LIVE nothing ends.
        if (live) return std::nullopt;
        return SimRefusal{"[sim] End LIVE not done: the simulated LIVE is not on",
                          "There is no LIVE to end: the simulated LIVE is not on.\n\nClick Go LIVE to start it."};
    }
    // A null snapshot or an absent state reads as DISCONNECTED, so a press before any snapshot is
    // refused, as it is in every state other than exactly CONNECTED.
    if (SnapView(snap).text("tiktok/state", "DISCONNECTED") == "CONNECTED") return std::nullopt;
    return SimRefusal{"[sim] " + name + " not done: TikTok is not connected",
                      std::string(not_done(press)) + ": TikTok is not connected.\n\nClick Go LIVE here, then " +
                          std::string(connect_where) + "."};
}

}  // namespace ostrel
