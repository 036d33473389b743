/*
 * Reads the hold text from a reset summary and words it for display; a reset that is no object, or
 * a hold that is empty or no string, gives none.
 */
#include "ostrel/qtui/stream/reset_hold.hpp"

#include <nlohmann/json.hpp>

#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::stream {

std::optional<std::string> reset_hold(const Json& reset) {
    if (!reset.is_object()) return std::nullopt;
    const Json& hold = json_member(reset, "hold");
    if (!hold.is_string() || hold.get_ref<const std::string&>().empty()) return std::nullopt;
    return hold.get<std::string>();
}

QString hold_note(const std::string& why) { return "On hold: " + QString::fromStdString(why); }

}  // namespace ostrel::qtui::stream
