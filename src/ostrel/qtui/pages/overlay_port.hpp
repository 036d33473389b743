#pragma once

// The overlay web server's port from a mode section's `web_port`, and the sentences that say why
// its pages are off. The window's overlay start reads the port here and reports what it serves to
// the bridge (Backend::set_overlay); the dashboards show that report from the snapshot, never the
// configuration, so a link never names a port nobody serves. No logging here: the start says once
// what is wrong with the value.
//
//   OverlayPort p = read_overlay_port(cfg, "horror");
//   if (!p.port) report_off(overlay_off_text(p, "horror"));

#include <optional>
#include <string>

#include "ostrel/util/json.hpp"

namespace ostrel::qtui::pages {

struct OverlayPort {
    // The port served; none when the value is a whole number outside 1-65535 (no such port exists,
    // and a neighbour's must not be taken instead): the overlay pages are off.
    std::optional<int> port;
    // The refused number (for the messages); 65536 stands for any larger one.
    long long refused = 0;
    // The value is neither a number nor a text of one: the default port serves.
    bool not_a_number = false;
};

// The default port when the section or the key is absent; a whole number, a number's whole part or
// a text of digits as that number.
OverlayPort read_overlay_port(const Json& cfg, const std::string& section);

// Why the pages are off for a refused value: "The overlay pages are off: '<section>.web_port' must
// be a whole number from 1 to 65535 (it is <n>)."
std::string overlay_off_text(const OverlayPort& p, const std::string& section);
// Why the pages are off after a start that failed, with the server's reason: "The overlay pages are
// off: they could not start on port 8778 (Address already in use)."
std::string overlay_failed_text(int port, const std::string& reason);

}  // namespace ostrel::qtui::pages
