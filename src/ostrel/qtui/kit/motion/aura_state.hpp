#pragma once

// What the OpenGL backdrop (the Viruz Eder) remembers and how it moves: the light's colours easing
// to a game's palette, the crown's placement and glide, the lift and fade under a page's scroll,
// the light that follows the cursor, the parallax of a game's art, the intro's bloom out of black
// and the hand-over of the visible header's art. Plain data and pure steps: the widget supplies
// the time, the cursor, its size and its window's state, and each operation answers whether a
// repaint is asked for. The renderer reads the fields.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "ostrel/qtui/kit/motion/roots.hpp"

namespace ostrel::qtui {

using AuraColour = std::array<double, 3>;

// What the widget supplies to one animation step.
struct AuraTickInput {
    double now = 0.0;
    QPointF cursor;  // the cursor in widget pixels (y down), outside the widget when it is outside
    QSize size;
    bool active = true;
    bool minimised = false;
    bool busy = false;
};

struct AuraState {
    // Made at `clock` (t0, now, art_t0), placed at `crown`.
    AuraState(const CrownPlacement& crown, double clock, bool motion, bool weak);

    double t0;
    double now;
    double intro = 1.0;
    std::optional<std::pair<double, double>> intro_t;  // (start, duration) while the intro runs
    std::array<AuraColour, 3> cur;
    std::array<AuraColour, 3> tgt;
    CrownPlacement k;
    double scroll_s = 0.0;
    double scroll_v = 1.0;
    CrownPlacement k_tgt;
    double crown_n = 1.0;
    std::array<double, 2> mouse{0.7, 0.7};
    std::array<double, 2> mouse_t{0.7, 0.7};
    bool failed = false;
    double drawn = 0.0;  // last accepted frame; 0.0: none yet
    QImage art_img;      // compared by cacheKey (identity of the image object)
    bool has_art_img = false;
    std::optional<std::pair<QRectF, QRectF>> art_geo;  // (the art's screen, the page's visible area)
    double art_seen = 0.0;
    double art_t0;
    std::array<double, 2> par{0.0, 0.0};
    bool weak;
    bool motion;
    // A software renderer draws: the light at SOFT_RENDER_SCALE, a frame only for a visible step.
    bool soft = false;
    // What the frame on screen showed (the picture's inputs but the time) and when it was drawn.
    std::array<double, 18> shown{};
    double shown_t = 0.0;
    bool art_tex_dirty = false;
    ArtProgram art_prog = ArtProgram::Undecided;

    // The light of a mode (its GAME_LIGHT row, else the house light); with motion off the colours
    // jump and a repaint is asked for.
    bool set_light(const std::optional<std::string>& mode);
    // A new image object is marked for upload; the same object again is not. Never repaints.
    bool set_art(const QImage& img, const QRectF& rect, const QRectF& clip, double clock);
    // Whether the art is drawn: set_art less than 2 s ago, or the window is in the background.
    bool art_on(double clock, bool active, bool minimised) const;
    bool hide_art();
    // px scrolled down in a widget `height` high: the crown rises and fades (gone at 150 px).
    bool set_scroll(int px, int height);
    bool place_crown(const CrownPlacement& target, bool glide = true);
    // Never repaints by itself; nothing happens with motion off.
    bool play_intro(double seconds, double clock);
    // One animation step; true for an accepted frame (with `soft`, one that shows a visible step).
    bool ambient_tick(const AuraTickInput& in);
    // The inputs of the light's picture other than the time: colours, crown, fades, cursor, art.
    std::array<double, 18> picture() const;
};

}  // namespace ostrel::qtui
