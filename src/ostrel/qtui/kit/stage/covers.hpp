#pragma once

// The decoded cover picture of each game mode, loaded on first need and kept for the run (the
// game stage and the launcher's game cards share them). GUI thread only.

#include <QPixmap>
#include <optional>
#include <string_view>

namespace ostrel::qtui::stage {

// The mode's cover, the same pixmap (equal cacheKey) on every call; no value when the mode has no
// cover or its data does not load, and then nothing is stored, so a later call tries again.
std::optional<QPixmap> cover(std::string_view mode);

// Whether a cover is stored for the mode (tests).
bool cover_stored(std::string_view mode);

}  // namespace ostrel::qtui::stage
