#pragma once

// The Viruz Eder's three GLSL sources (GLSL 1.10 / GLSL ES 1.00 forms, no version directive): the
// one vertex shader, the light (drawn at a reduced size into an offscreen buffer) and the game
// art (drawn at full size over the light, blended by its alpha).

namespace ostrel::qtui::aura {

extern const char* const VERT;
extern const char* const FRAG;
extern const char* const ART_FRAG;

}  // namespace ostrel::qtui::aura
