#pragma once

// One windmill part of the Short map's last level: a shaft of a few ordinary floors, then the
// windmills (crosses of blocks that the parkour plugin lays flat across the shaft and turns), then
// the portal floor. The reference route only clears the static blocks: passing a windmill is a
// matter of timing, so no check involves them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/util/json.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::dropper {

// The level spec of one part (emit's keys plus "spinners" last: one record per windmill with
// x, y, z, r, len, arms, width, speed, dir, phase, block, hub). `spinners` is a list of windmill
// settings (dictionaries: "speed" required; "dir", "arms", "width", "phase", "gap",
// "floor_before"), top to bottom. One seed only (7919 n + 23 unless given); a route that cannot be
// flown throws std::runtime_error "spinner part: no route" (ordinary floors), "... between the
// windmills" or "... to the portal". A setting without "speed" throws std::out_of_range once the
// layout is done.
Json design_spinner_part(int n, std::string_view pal_key, int R, int floors_before, const py::Value& spinners,
                         const std::string& name, std::optional<std::int64_t> seed = std::nullopt);

}  // namespace ostrel::dropper
