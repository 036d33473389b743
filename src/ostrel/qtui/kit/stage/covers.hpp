#pragma once

// The decoded cover picture of each game mode, loaded on first need and kept for the run (the
// game stage and the launcher's game cards share them). The covers are pixel art: each is kept
// with one pixel per art pixel (64 x 36 for the shipped ones) and drawn with nearest-pixel
// sampling, which shows exactly the file's picture; smooth scalings start from full_size. GUI
// thread only.

#include <QImage>
#include <QPixmap>
#include <optional>
#include <string_view>

namespace ostrel::qtui::stage {

// The mode's cover, the same pixmap (equal cacheKey) on every call; no value when the mode has no
// cover or its data does not load, and then nothing is stored, so a later call tries again.
std::optional<QPixmap> cover(std::string_view mode);

// A stored cover back at its file's size (1280 x 720), made anew on each call: for smooth
// scalings, whose results differ from a small source's; their callers cache what they make. Any
// other pixmap comes back as it is.
QPixmap full_size(const QPixmap& pm);

// The side of the largest square cell that tiles `picture` with single-coloured cells (a divisor
// of both sides); 1 when there is none.
int pixel_art_cell(const QImage& picture);

// Whether a cover is stored for the mode (tests).
bool cover_stored(std::string_view mode);

}  // namespace ostrel::qtui::stage
