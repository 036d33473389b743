/*
 * Turns the animation state into shader inputs without changing it. Widget coordinates, logical
 * pixels with y down, become height units around the centre for the light and device pixels from
 * the bottom left for the art, and art_scissor then bounds the art pass from those.
 */
#include "ostrel/qtui/kit/motion/aura_uniforms.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ostrel/qtui/kit/motion/backdrop.hpp"

namespace ostrel::qtui::aura {

RenderSizes render_sizes(int width, int height, double dpr, double scale) {
    RenderSizes r;
    r.W = std::max(1, static_cast<int>(width * dpr));
    r.H = std::max(1, static_cast<int>(height * dpr));
    r.w = std::max(1, static_cast<int>(r.W * scale));
    r.h = std::max(1, static_cast<int>(r.H * scale));
    return r;
}

ScissorBox art_scissor(const ArtUniforms& a) {
    // The margin is added before the test for emptiness, so rectangles that merely touch still
    // give a strip two pixels wide.
    const double x0 = std::max(a.AR[0], a.CL[0]) - 1.0;
    const double y0 = std::max(a.AR[1], a.CL[1]) - 1.0;
    const double x1 = std::min(a.AR[0] + a.AR[2], a.CL[0] + a.CL[2]) + 1.0;
    const double y1 = std::min(a.AR[1] + a.AR[3], a.CL[1] + a.CL[3]) + 1.0;
    if (x1 <= x0 || y1 <= y0) return {};
    ScissorBox b;
    b.x = static_cast<int>(std::floor(x0));
    b.y = static_cast<int>(std::floor(y0));
    b.w = std::max(0, static_cast<int>(std::ceil(x1)) - b.x);
    b.h = std::max(0, static_cast<int>(std::ceil(y1)) - b.y);
    return b;
}

Uniforms aura_uniforms(const AuraState& s, QSize widget, double dpr, bool art_on) {
    constexpr double TAU = 2.0 * std::numbers::pi;
    Uniforms u;
    u.sizes = render_sizes(widget.width(), widget.height(), dpr,
                           s.soft ? backdrop::SOFT_RENDER_SCALE : backdrop::RENDER_SCALE);
    LightUniforms& l = u.light;
    // With motion off the clock is replaced by a fixed time, so each repaint gives the same drift.
    const double ta = s.motion ? s.now - s.t0 : 40.0;
    l.R = {double(u.sizes.w), double(u.sizes.h)};
    l.T = ta;
    l.I = s.intro;
    l.ABC = s.cur;
    l.K = {s.k.x, s.k.y, s.k.size};
    l.P = s.mouse;
    l.S = {s.scroll_s, s.scroll_v};
    // crown_n is eased only by ambient_tick, which does nothing with motion off, so the fade
    // becomes a switch here.
    l.N = s.motion ? s.crown_n : (art_on ? 0.0 : 1.0);
    l.E = s.soft ? backdrop::RENDER_SCALE / backdrop::SOFT_RENDER_SCALE : 1.0;
    l.LP = {std::cos(TAU * ta / 60.0), std::sin(TAU * ta / 60.0)};
    if (s.art_geo && widget.height() != 0) {
        const QRectF& r = s.art_geo->first;
        const double Wd = widget.width(), Hd = widget.height();
        const QPointF c = r.center();
        // Centre and half size: art of 200 x 100 at the origin of a 1000 x 500 widget gives (-0.8,
        // 0.4, 0.2, 0.1).
        l.G = {(c.x() - Wd / 2) / Hd, (Hd / 2 - c.y()) / Hd, (r.width() / 2) / Hd, (r.height() / 2) / Hd};
    }
    if (s.art_geo) {
        ArtUniforms a;
        const QRectF& r = s.art_geo->first;
        const QRectF& c = s.art_geo->second;
        const double t = s.motion ? s.now - s.art_t0 : 3.0;
        // A 7 s bob of 3 pixels either way plus up to 3 of parallax, as par stays within -1 to 1.
        a.fl = 3.0 * std::sin(TAU * t / 7.0) - 3.0 * s.par[1];
        const double rx = r.x() - 4.0 * s.par[0];
        const double ry = r.y() + a.fl;
        const double k = 0.5 - 0.5 * std::cos(TAU * t / 40.0);
        // k swings from 0 to 1 and back in 40 s; the parallax could push it past the ends, where
        // ART_FRAG would sample outside the image.
        a.kx = std::min(1.0, std::max(0.0, k + 0.12 * s.par[0]));
        a.ky = std::min(1.0, std::max(0.0, 0.3 + 0.4 * k + 0.12 * s.par[1]));
        const double H = u.sizes.H;
        // Flips y to the bottom edge: at dpr 1 and H = 600, a top of 50 and a height of 200 give
        // 350. CL below ignores float and parallax, so the page's clip stays still.
        a.AR = {rx * dpr, H - (ry + r.height()) * dpr, r.width() * dpr, r.height() * dpr};
        a.CL = {c.x() * dpr, H - (c.y() + c.height()) * dpr, c.width() * dpr, c.height() * dpr};
        a.AP = {0.0, 0.0, 1.0, 14.0 * dpr};
        a.PA = {a.kx, a.ky};
        a.T = t;
        u.art = a;
    }
    return u;
}

}  // namespace ostrel::qtui::aura
