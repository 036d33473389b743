#pragma once

// The game stage's geometry and per-frame values as plain functions of sizes and time, shared by
// the stage, its painter and the tests. No Qt objects beyond value types.

#include <QPointF>
#include <QRectF>
#include <optional>
#include <vector>

namespace ostrel::qtui::stage {

// A rising mote: place as fractions of the stage (fx, fy at time 0), speed factor, phase, side
// in pixels (2 or 3), gold or white.
struct Mote {
    double fx = 0.0;
    double fy = 0.0;
    double sp = 0.0;
    double ph = 0.0;
    int s = 2;
    bool gold = false;
};

// A twinkling star of the art's sky: place as fractions of the screen, size, phase, speed.
struct Star {
    double sx = 0.0;
    double sy = 0.0;
    double ss = 0.0;
    double sph = 0.0;
    double spd = 0.0;
};

struct StageSky {
    std::vector<Mote> motes;  // 34
    std::vector<Star> stars;  // 14
};

// The 34 motes, then the 14 stars, drawn from one generator seeded 7: every stage has the same.
StageSky make_stage_sky();

// The screen's rest rectangle in a w x h stage: 16:9, 28 px from top and bottom, 40 px from the
// right edge.
QRectF screen_rect_for(double w, double h);

// The title row's right margin for the nominal height (268 tall, 212 normal): the screen's width
// there, its 40 px gap and 48 px between the row and the screen.
int title_right_margin(int nominal_height);

// The soft field's glow: centred on the screen, radius 0.95 of its width.
struct Glow {
    QPointF centre;
    double radius = 0.0;
};
Glow field_glow(const QRectF& screen);
// The glow picture's gradient (over the OpenGL root): the screen's centre, radius
// min(0.62 screen widths, 0.95 of the way from the centre to the stage's right edge).
Glow aura_glow(const QRectF& screen, double w);

// Floored modulo: the result lies in [0, m) for m > 0.
double floor_mod(double x, double m);

// Where the screen floats at time t: it bobs 3 px with a 7 s period and moves against the mouse.
QRectF floating_screen(const QRectF& rest, double t, QPointF par);

// The pan across the spare picture: kx and ky in [0, 1] and the source rectangle in the picture's
// device pixels, for a screen `sr` and a picture of logical size (aw, ah) at ratio dpr.
struct Pan {
    double kx = 0.0;
    double ky = 0.0;
    QRectF source;
};
Pan pan(double t, QPointF par, const QRectF& sr, double aw, double ah, double dpr, double drift_s = 40.0);

// A star's twinkle level at time t: max(0, sin(t*spd + sph))^3.
double star_level(const Star& s, double t);
// How a star of level `al` is drawn: only above 0.02; colour alpha and radius rr.
struct StarLook {
    bool drawn = false;
    int alpha = 0;
    double rr = 0.0;
};
StarLook star_look(const Star& s, double al);

// The light sweep's phase for time t, while it runs (the first 1.6 s of every 9 s), and the
// middle stop's alpha at that phase.
std::optional<double> sweep_phase(double t);
int sweep_mid_alpha(double ph);

// A mote's place (fractions of the stage) and alpha at time t.
struct MoteLook {
    double xx = 0.0;
    double yy = 0.0;
    int alpha = 0;
};
MoteLook mote_look(const Mote& m, double t);

}  // namespace ostrel::qtui::stage
