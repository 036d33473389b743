#pragma once

// Whether anything may move, whether the window wears the night look, and the shared ease-out.
// GUI thread only; nothing is cached here.

#include <QEasingCurve>

namespace ostrel::qtui::motion {

// False when VELMORA_REDUCE_MOTION is exactly "1" (the system is then not asked), else the
// system's animation setting, true when the system cannot say. Read afresh on every call.
bool motion_ok();

// The current theme is the night theme (a non-empty "night" token); false before the theme
// manager exists. (The stage's night test is this one.)
bool is_night();

// The value of the curve `type` at t clamped to 0..1 (OutQuint: 1 - (1 - t)^5).
double ease(double t, QEasingCurve::Type type = QEasingCurve::OutQuint);

}  // namespace ostrel::qtui::motion
