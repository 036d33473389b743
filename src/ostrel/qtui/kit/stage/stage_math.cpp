/*
 * Computes where the stage's parts are and how bright they look from sizes and time alone. Random
 * numbers are used only once, to lay out the sky; after that each look is a function of a mote's
 * or star's fixed values and t, so frames may be skipped or asked for in any order.
 */
#include "ostrel/qtui/kit/stage/stage_math.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ostrel/util/pyrandom.hpp"

namespace ostrel::qtui::stage {

StageSky make_stage_sky() {
    // Each call takes the next number of one sequence, so adding, dropping or reordering a draw
    // changes the motes and stars that follow.
    py::Random rnd(7);
    StageSky sky;
    sky.motes.reserve(34);
    for (int i = 0; i < 34; ++i) {
        Mote m;
        m.fx = rnd.random();
        m.fy = rnd.random();
        m.sp = 0.25 + rnd.random() * 0.75;
        m.ph = rnd.random() * 6.28;
        m.s = 2 + (rnd.random() < 0.3 ? 1 : 0);
        m.gold = rnd.random() < 0.35;
        sky.motes.push_back(m);
    }
    sky.stars.reserve(14);
    for (int i = 0; i < 14; ++i) {
        Star s;
        s.sx = rnd.random();
        s.sy = rnd.random() * 0.42;
        s.ss = 0.6 + rnd.random() * 1.6;
        s.sph = rnd.random() * 6.28;
        s.spd = 1.2 + rnd.random() * 1.6;
        sky.stars.push_back(s);
    }
    return sky;
}

// A 1000 x 268 stage gives a screen 212 high and about 376.9 wide, starting at x = 583.1.
QRectF screen_rect_for(double w, double h) {
    const double sh = h - 56.0;
    const double sw = sh * 16.0 / 9.0;
    return QRectF(w - sw - 40.0, 28.0, sw, sh);
}

int title_right_margin(int nominal_height) { return int(double(nominal_height - 56) * 16.0 / 9.0) + 40 + 48; }

Glow field_glow(const QRectF& screen) { return {screen.center(), 0.95 * screen.width()}; }

Glow aura_glow(const QRectF& screen, double w) {
    const QPointF c = screen.center();
    // In that 1000 x 268 stage the choices are 233.7 and 217.0; the smaller lets the glow fade out
    // before the right edge.
    return {c, std::min(0.62 * screen.width(), 0.95 * (w - c.x()))};
}

// Unlike std::fmod, a negative x wraps upwards: -0.25 modulo 1 gives 0.75.
double floor_mod(double x, double m) { return x - m * std::floor(x / m); }

QRectF floating_screen(const QRectF& rest, double t, QPointF par) {
    const double dx = -4.0 * par.x();
    const double dy = 3.0 * std::sin(2.0 * std::numbers::pi * t / 7.0) - 3.0 * par.y();
    return rest.translated(dx, dy);
}

Pan pan(double t, QPointF par, const QRectF& sr, double aw, double ah, double dpr, double drift_s) {
    // k eases from 0 to 1 and back within drift_s: with 40 s it is 0.5 at t = 10 and 1 at t = 20.
    const double k = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / drift_s);
    Pan p;
    p.kx = std::min(1.0, std::max(0.0, k + 0.12 * par.x()));
    p.ky = std::min(1.0, std::max(0.0, 0.3 + 0.4 * k + 0.12 * par.y()));
    // The picture must be at least as large as the screen. 448 px of picture under a 400 px screen
    // leave 48 spare, so kx = 0.5 starts at 24. The factor 0.9995 keeps the far edge inside the
    // picture at kx = 1.
    p.source = QRectF((aw - sr.width()) * p.kx * dpr, (ah - sr.height()) * p.ky * dpr,
                      sr.width() * dpr * 0.9995, sr.height() * dpr * 0.9995);
    return p;
}

// The cube shortens the flash: a sine of 0.5 gives only 0.125.
double star_level(const Star& s, double t) { return std::pow(std::max(0.0, std::sin(t * s.spd + s.sph)), 3); }

StarLook star_look(const Star& s, double al) {
    if (!(al > 0.02)) return {};
    return {true, int(220.0 * al), s.ss * (0.6 + 0.6 * al)};
}

std::optional<double> sweep_phase(double t) {
    // At t = 9.8 the remainder 0.8 gives phase 0.5, the sweep's brightest moment.
    const double ph = floor_mod(t, 9.0) / 1.6;
    if (ph < 1.0) return ph;
    return std::nullopt;
}

int sweep_mid_alpha(double ph) { return int(46.0 * std::sin(std::numbers::pi * ph)); }

MoteLook mote_look(const Mote& m, double t) {
    MoteLook look;
    look.yy = floor_mod(m.fy - 0.035 * m.sp * t, 1.0);
    // Floating-point floor can land exactly on 1.0 for a tiny negative input.
    if (look.yy >= 1.0) look.yy = 0.0;
    look.xx = m.fx + 0.012 * std::sin(0.6 * m.sp * t + m.ph);
    // Motes dim towards the left edge and fade over the top quarter, so the wrap from top to
    // bottom doesn't show as a jump: at yy = 0.1 the last factor is 0.4.
    const int a = int((40.0 + 150.0 * (0.5 + 0.5 * std::sin(1.3 * m.sp * t + m.ph))) * (0.3 + 0.7 * look.xx) *
                      std::min(1.0, 4.0 * look.yy));
    look.alpha = std::max(0, std::min(255, a));
    return look;
}

}  // namespace ostrel::qtui::stage
