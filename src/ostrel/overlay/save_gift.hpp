#pragma once

// The gift assigned to the SAVE RESET action, for the overlay's SAVE ME page, the snapshot and the
// horror and Playrooms controllers. Keeps no state; any thread. Reads the gift catalogue, so its
// callers compute it again only when the gift assignments change.

#include <filesystem>
#include <optional>
#include <string>

#include "ostrel/util/json.hpp"

namespace ostrel::overlay {

// {"id": digits or "", "name": display name or the gift key, "icon": cached picture path or ""},
// or null when no gift is assigned to a SAVE action (type "parkour", op "save").
// `catalog_dir`: the catalogue's folder; none: ROOT/state.
Json save_gift(const Json& cfg, const std::optional<std::filesystem::path>& catalog_dir = std::nullopt);

// A text that stands for the whole "gifts" table: it changes whenever an entry's key or value
// changes, so a caller computes save_gift again only then.
std::string gifts_key(const Json& gifts);

}  // namespace ostrel::overlay
