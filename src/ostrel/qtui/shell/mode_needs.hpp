#pragma once

// What a Minecraft mode that is not running lacks before it can be played, as its Home card
// says it. The mode's own configuration file is read (never made or written); a file that is
// absent or unreadable counts as the mode's defaults. Blocking file look: off the GUI thread.
//
//   const std::string badge = shell::minecraft_needs("parkour", running_cfg);  // "" when ready

#include <string>
#include <string_view>

#include "ostrel/util/json.hpp"

namespace ostrel::qtui::shell {

// The badges of a mode that lacks something. Survival and the two block modes need the Felnor
// plugin where their server takes it from; the Parkour modes need their plugin and their map in
// the server folder, and its game server and settings ("Setup needed" when only those lack).
inline constexpr const char* PLUGIN_MISSING = "Plugin missing";
inline constexpr const char* MAPS_MISSING = "Maps missing";
inline constexpr const char* BOTH_MISSING = "Plugin and maps missing";
inline constexpr const char* SETUP_NEEDED = "Setup needed";

// One of the badges above for `mode` ("survival", "blocks", "replace", "parkour", "dropper"), or
// the empty text when it lacks nothing (and for any other mode). `running_cfg` is the running
// mode's configuration, which names the Survival configuration file.
std::string minecraft_needs(std::string_view mode, const Json& running_cfg);

}  // namespace ostrel::qtui::shell
