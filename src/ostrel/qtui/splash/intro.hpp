#pragma once

// The intro's settings and timing: the per-user skip flag, the reveal moment, the tagline, the
// ease-out curve and the cinema bars' curve; and the start-up's rule for showing the intro.

#include <QString>
#include <functional>

namespace ostrel::qtui::splash {

class Splash;

inline constexpr const char* SKIP_KEY = "launcher/skip_intro";
inline constexpr const char* TAGLINE = "your chat, your world.";
// Seconds on the intro's timeline: the bars begin to open 0.5 s before it, the Enter button
// fades in against it.
inline constexpr double REVEAL_S = 2.3;

// The skip flag from the application's per-user settings store; false when absent or unreadable.
// The application's names must be set (they key the store).
bool skip_intro();

// 1 - (1 - c)^4 with c = t clamped to 0..1.
double _ease(double t);

// The share of their full height the cinema bars cover at `t` seconds on the timeline: they close
// in over 0.7 s from 0 and open over 0.8 s from REVEAL_S - 0.5.
double _bars(double t);

// Whether the start-up shows the intro: not when the flag says skip, not when VELMORA_NO_INTRO
// (`no_intro_env`, null when unset) holds any text, not after the setup guide ran.
bool intro_wanted(bool skip_flag, const char* no_intro_env, bool ran_setup);

// Shows the main window (`show_main`) once, on the intro's `entered` or, when the intro is closed
// by other means, on its `dismissed`: whichever comes first.
void hand_over(Splash& intro, std::function<void()> show_main);

}  // namespace ostrel::qtui::splash
