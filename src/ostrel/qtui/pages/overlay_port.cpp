#include "ostrel/qtui/pages/overlay_port.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ostrel/overlay/overlay_server.hpp"

namespace ostrel::qtui::pages {

namespace {

OverlayPort in_port_range(long long port) {
    if (port >= 1 && port <= 65535) return {static_cast<int>(port)};
    return {std::nullopt, port};
}

}  // namespace

OverlayPort read_overlay_port(const Json& cfg, const std::string& section) {
    if (!cfg.is_object()) return {overlay::DEFAULT_PORT};
    const auto s = cfg.find(section);
    if (s == cfg.end() || !s->is_object()) return {overlay::DEFAULT_PORT};
    const auto p = s->find("web_port");
    if (p == s->end()) return {overlay::DEFAULT_PORT};
    // The mode loaders fill a whole number; a hand-edited text of digits is read as one, anything
    // else counts as absent rather than stopping the window's construction.
    if (p->is_number_integer()) {
        // A huge number (beyond 64 bits, read as unsigned) is out of range as well.
        if (p->is_number_unsigned() && p->get<std::uint64_t>() > 65535) return in_port_range(65536);
        return in_port_range(p->get<long long>());
    }
    if (p->is_number_float()) {
        const double v = p->get<double>();
        if (std::isfinite(v) && std::abs(v) < 1e9)
            return in_port_range(static_cast<long long>(std::trunc(v)));
    }
    if (p->is_string()) {
        const std::string& t = p->get_ref<const std::string&>();
        long long v = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec == std::errc() && end == t.data() + t.size()) return in_port_range(v);
    }
    return {overlay::DEFAULT_PORT, 0, true};
}

std::string overlay_off_text(const OverlayPort& p, const std::string& section) {
    return "The overlay pages are off: '" + section +
           ".web_port' must be a whole number from 1 to 65535 (it is " + std::to_string(p.refused) + ").";
}

std::string overlay_failed_text(int port, const std::string& reason) {
    return "The overlay pages are off: they could not start on port " + std::to_string(port) + " (" + reason +
           ").";
}

}  // namespace ostrel::qtui::pages
