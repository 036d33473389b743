#pragma once

// The game stage's picture as a plain function of a painter, the stage's rectangle and one
// frame's values. Four cases:
//   A  no game, or the light theme: nothing (the caller opens no painter);
//   B  not over the OpenGL root (or over one that no longer takes the art): the soft field, the
//      art on its floating screen, stars, sweep, sheen, frame, motes, border and top highlight,
//      all inside the stage's rounded rectangle;
//   C  over the OpenGL root before it took the art: the glow, then the art as in B, unclipped,
//      without border and highlight;
//   D  the root draws the art: the glow alone, kept 8 px clear of the screen.

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <optional>
#include <vector>

#include "ostrel/qtui/kit/stage/stage_math.hpp"

class QPainter;

namespace ostrel::qtui::stage {

enum class StageCase { A, B, C, D };

// Which case a stage paints. Once the root took the art the stage paints only the glow, but only
// while its root still takes the art; a root that failed or lost its art program afterwards gets
// the whole stage again (case B), so the header never loses its art.
StageCase stage_case(bool has_game, bool night, bool on_aura, bool gpu_drawn, bool root_takes_art);

struct StageFrame {
    StageCase kind = StageCase::A;
    QColor tint;
    double t = 0.0;  // now - t0
    QPointF par;
    const std::vector<Star>* stars = nullptr;
    const std::vector<Mote>* motes = nullptr;
    QRectF screen;                // the screen's rest rectangle
    QPixmap field;                // case B
    QPixmap glow;                 // cases C and D
    std::optional<QPixmap> shot;  // cases B and C; none without a cover
    double drift_s = 40.0;
};

// The glow picture over the OpenGL root: transparent but for the tint's glow around the screen;
// w x h logical pixels at ratio dpr.
QPixmap make_aura_glow(int w, int h, double dpr, const QColor& tint, const QRectF& screen);

class GameStagePainter {
public:
    // Paints frame `f` into the stage's rectangle `rect` (origin at the stage's top-left) with an
    // open painter. Case A draws nothing. The painter's state is restored on return.
    static void paint(QPainter& p, const QRectF& rect, const StageFrame& f);
};

}  // namespace ostrel::qtui::stage
