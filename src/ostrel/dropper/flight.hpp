#pragma once

// The game's air movement of a falling player and the controller that flies the reference route:
// the route every opening is placed on. Pure functions of their arguments; every double operation
// is rounded on its own in the written order (the library is built without fused multiply-add),
// so a route is the same to the bit on every build.

#include <span>
#include <utility>
#include <vector>

#include "ostrel/dropper/records.hpp"

namespace ostrel::dropper {

// Ticks of free fall from feet height y with vertical velocity vy until the feet are at or below
// target_y; at most `cap`.
int ticks_to(double y, double vy, double target_y, int cap = 400);

// One tick: input acceleration, move (the vertical move with the velocity held at the tick's
// start), then drag and gravity.
State step(const State& s, double ax, double az);

// The horizontal input of one tick that brings the player over (cx, cz) when its feet reach ty,
// using at most effort * AIR_ACCEL of air control.
std::pair<double, double> control(const State& s, double cx, double cz, double ty, double effort);

struct Flight {
    std::vector<State> path;  // the start state first, one state per tick
    bool reached;             // false when the 600-tick cap stopped the flight
};

// Flies from s towards (cx, cz) down through the floor at layer fy: until the feet are at or below
// fy + 0.9 for the portal floor (`last`), else 2 blocks below the floor's underside.
Flight fly(const State& s, double cx, double cz, int fy, double effort, bool last);

// Where the route is, in x and z, when its feet pass height y (the first tick that passes it);
// the last state's (x, z) when no tick does. `path` holds at least one state.
std::pair<double, double> crossing(std::span<const State> path, double y);

// Calls f(x, y, z) for the route's sample points, nine per tick, the last of which is the tick's
// end state; the route's first state is never a sample. Every margin of a level is measured at
// these points (at the fall speed limit two of them are less than half a block apart).
template <class F>
void each_sample(std::span<const State> path, F&& f) {
    for (std::size_t i = 1; i < path.size(); ++i) {
        const State& a = path[i - 1];
        const State& b = path[i];
        for (int k = 1; k <= 9; ++k) {
            const double t = k / 9.0;
            f(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
        }
    }
}

// The correctly rounded length of (a, b), without overflow or underflow on the way. glibc's
// hypot is one unit in the last place off now and then, and routes must not depend on that.
double hypot_cr(double a, double b);

}  // namespace ostrel::dropper
