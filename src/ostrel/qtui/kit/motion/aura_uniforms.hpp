#pragma once

// The values the Viruz Eder's two programs get for one frame, as a pure function of the animation
// state, the widget's size and its device pixel ratio, and the sizes it draws at.

#include <QSize>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>
#include <array>
#include <optional>

#include "ostrel/qtui/kit/motion/aura_state.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"

namespace ostrel::qtui::aura {

// W x H: the widget in device pixels; w x h: the light's offscreen buffer (`scale` of it:
// RENDER_SCALE, SOFT_RENDER_SCALE on a software renderer).
struct RenderSizes {
    int W = 1, H = 1, w = 1, h = 1;
};
RenderSizes render_sizes(int width, int height, double dpr, double scale = backdrop::RENDER_SCALE);

struct LightUniforms {
    std::array<double, 2> R{};
    double T = 0.0;
    double I = 1.0;
    std::array<AuraColour, 3> ABC{};  // A, B, C
    std::array<double, 3> K{};
    std::array<double, 2> P{};
    std::array<double, 2> S{};
    double N = 1.0;
    std::array<double, 2> LP{};
    std::array<double, 4> G{};
    // The crown edge's and rim's width, in units of their width at RENDER_SCALE: a smaller buffer
    // widens them by as much as it shrinks, so they keep their width on screen instead of turning
    // into steps.
    double E = 1.0;
};

struct ArtUniforms {
    std::array<double, 4> AR{};
    std::array<double, 4> CL{};
    std::array<double, 4> AP{};
    std::array<double, 2> PA{};
    double T = 0.0;
    // The float (logical pixels) and the pan, for tests.
    double fl = 0.0, kx = 0.0, ky = 0.0;
};

struct Uniforms {
    RenderSizes sizes;
    LightUniforms light;
    std::optional<ArtUniforms> art;  // when the state holds an art rectangle
};

// The device pixels (x, y from the bottom left, w, h) the art pass can draw: the art's rectangle
// within the page's visible area, a pixel of its soft edge around it; empty when they do not meet.
// The shader discards every other fragment, but a software renderer would still run it for each.
struct ScissorBox {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool operator==(const ScissorBox&) const = default;
};
ScissorBox art_scissor(const ArtUniforms& a);

// `art_on`: whether the art is to be drawn now (AuraState::art_on with the window's state).
Uniforms aura_uniforms(const AuraState& s, QSize widget, double dpr, bool art_on);

inline QVector2D v2(const std::array<double, 2>& a) { return QVector2D(float(a[0]), float(a[1])); }
inline QVector3D v3(const std::array<double, 3>& a) {
    return QVector3D(float(a[0]), float(a[1]), float(a[2]));
}
inline QVector4D v4(const std::array<double, 4>& a) {
    return QVector4D(float(a[0]), float(a[1]), float(a[2]), float(a[3]));
}

}  // namespace ostrel::qtui::aura
