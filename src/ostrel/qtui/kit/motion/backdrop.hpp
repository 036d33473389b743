#pragma once

// The backdrop's tables (the light of each game, the house light, the crown placements, the
// render scale, the frame period, the OpenGL enumerants), the test whether an OpenGL backdrop may
// be used, and the factory of the window's root: the OpenGL root (the Viruz Eder) where it may,
// else the painted night root.

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/qtui/kit/motion/roots.hpp"

class QWidget;

namespace ostrel::qtui::backdrop {

using Light = std::array<std::string_view, 3>;

struct GameLight {
    std::string_view mode;
    Light colours;
};

inline constexpr std::array<GameLight, 7> GAME_LIGHT = {{
    {"survival", {"#FF6B5C", "#5FE08A", "#8F7BFF"}},
    {"parkour", {"#7FD0FF", "#5FE08A", "#FFD25F"}},
    {"dropper", {"#FF5FA2", "#FFD25F", "#5FD0FF"}},
    {"horror", {"#2F7DFF", "#0B3A6E", "#7FD8FF"}},
    {"blocks", {"#8B7BFF", "#FF6B8B", "#F2C14E"}},
    {"replace", {"#F2C14E", "#2FB8A8", "#86B9FF"}},
    {"playrooms", {"#FF8FD8", "#FFD25F", "#8B7BFF"}},
}};

inline constexpr Light HOUSE_LIGHT = {"#7B5CFF", "#FF5FA8", "#FFB86B"};

inline constexpr CrownPlacement CROWN_INTRO{0.0, 0.03, 1.55};
inline constexpr CrownPlacement CROWN_HOME{0.62, 0.345, 0.3};

inline constexpr double RENDER_SCALE = 0.65;
inline constexpr double FRAME_S = 1.0 / 30.0;

// On a software OpenGL renderer every pixel of the light costs processor time. The light is soft
// (glows and slow colour fields), so it is drawn at SOFT_RENDER_SCALE and scaled up, and drawn
// again only for a visible step: a colour, a position or a fade that moved by VISIBLE_STEP since
// the frame on screen, or SOFT_DRIFT_S of its own slow drift.
inline constexpr double SOFT_RENDER_SCALE = 0.2;
inline constexpr double VISIBLE_STEP = 1.0 / 255.0;
inline constexpr double SOFT_DRIFT_S = 0.75;

// Whether an OpenGL renderer string (GL_RENDERER) names a software rasteriser: Mesa's llvmpipe,
// softpipe and swrast, SwiftShader, Windows' GDI Generic and Basic Render Driver, or any renderer
// that calls itself software.
bool software_renderer(std::string_view renderer);

inline constexpr unsigned GL_TRIANGLES_ = 4;
inline constexpr unsigned GL_FLOAT_ = 5126;
inline constexpr unsigned GL_COLOR_BUFFER_BIT_ = 16384;
inline constexpr unsigned GL_LINEAR_ = 9729;
inline constexpr unsigned GL_READ_FRAMEBUFFER_ = 36008;
inline constexpr unsigned GL_DRAW_FRAMEBUFFER_ = 36009;

// The light of a mode: its GAME_LIGHT row, or the house light for none, "" or an unknown id.
const Light& light_for(const std::optional<std::string>& mode);

// A colour text "#RRGGBB" as [red, green, blue], each 0..1.
std::array<double, 3> rgb(std::string_view hex);

// The pure rule: VELMORA_NO_GL exactly "1" says no; so do the "offscreen" and "minimal"
// platforms; anything else (no application: an empty platform name) says yes.
bool gl_possible(const std::optional<std::string>& no_gl, const QString& platform);
// The rule for this run (the environment and the running application).
bool gl_possible();

// Whether this build offers the OpenGL root.
bool aura_available();

// The window's root: aura() when `gl` and a factory is given and it succeeds, else a NightRoot.
// A throwing factory is logged as a WARNING on "gui" and the night root is returned.
QWidget* make_root(bool gl, const std::function<QWidget*()>& aura);
// The window's root for this run.
QWidget* make_root();

}  // namespace ostrel::qtui::backdrop
