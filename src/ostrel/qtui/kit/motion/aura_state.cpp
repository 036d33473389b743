/*
 * Steps the backdrop's animation. Most setters store a target, and ambient_tick moves the shown
 * values towards it by a share that depends on the time since the last accepted frame, so the pace
 * hardly changes with the frame rate. With motion off ambient_tick does nothing, so set_light and
 * place_crown write the shown value at once. A true result asks the caller to repaint; a false one
 * leaves the change to a later tick.
 */
#include "ostrel/qtui/kit/motion/aura_state.hpp"

#include <algorithm>
#include <cmath>

#include "ostrel/qtui/kit/motion/backdrop.hpp"

namespace ostrel::qtui {

namespace {

std::array<AuraColour, 3> colours(const backdrop::Light& light) {
    return {backdrop::rgb(light[0]), backdrop::rgb(light[1]), backdrop::rgb(light[2])};
}

double clamp(double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); }

}  // namespace

// tgt copies cur, so cur must stay declared before tgt in the struct.
AuraState::AuraState(const CrownPlacement& crown, double clock, bool motion_, bool weak_)
    : t0(clock),
      now(clock),
      cur(colours(backdrop::HOUSE_LIGHT)),
      tgt(cur),
      k(crown),
      k_tgt(crown),
      art_t0(clock),
      weak(weak_),
      motion(motion_) {}

bool AuraState::set_light(const std::optional<std::string>& mode) {
    tgt = colours(backdrop::light_for(mode));
    if (!motion) {
        cur = tgt;
        return true;
    }
    return false;
}

bool AuraState::set_art(const QImage& img, const QRectF& rect, const QRectF& clip, double clock) {
    if (!has_art_img || img.cacheKey() != art_img.cacheKey()) {
        art_img = img;
        has_art_img = true;
        art_tex_dirty = true;
    }
    art_geo = std::make_pair(rect, clip);
    art_seen = clock;
    return false;
}

bool AuraState::art_on(double clock, bool active, bool minimised) const {
    if (!art_geo) return false;
    // In front, set_art must be repeated within 2 s to keep the art: last seen at 10.0, it shows
    // at 11.9 and is gone at 12.0. In the background it stays, however old.
    return clock - art_seen < 2.0 || !active || minimised;
}

bool AuraState::hide_art() {
    // art_img is kept, so the same image can return without being marked for upload again.
    art_geo.reset();
    return true;
}

bool AuraState::set_scroll(int px, int height) {
    const double h = std::max(1, height);
    const double s = px / h;
    // 75 px gives 0.5 to the power 1.5, about 0.354. Past 150 px this stays 0 while s still
    // changes.
    const double v = std::pow(clamp(1.0 - px / 150.0, 0.0, 1.0), 1.5);
    if (s == scroll_s && v == scroll_v) return false;
    scroll_s = s;
    scroll_v = v;
    return true;
}

bool AuraState::place_crown(const CrownPlacement& target, bool glide) {
    k_tgt = target;
    if (!glide || !motion) {
        k = target;
        return true;
    }
    return false;
}

bool AuraState::play_intro(double seconds, double clock) {
    if (!motion) return false;
    intro_t = std::make_pair(clock, seconds);
    intro = 0.0;
    return false;
}

bool AuraState::ambient_tick(const AuraTickInput& in) {
    if (!motion || failed) return false;
    const bool art = art_on(in.now, in.active, in.minimised);
    const double fs = (art && !in.busy && !weak) ? 1.0 / 60.0 : backdrop::FRAME_S;
    // The 4 ms of slack accept a tick that comes slightly early: at 60 a second, 12.7 ms is
    // enough.
    if (in.now - drawn < fs - 0.004) return false;
    // Counted in sixtieths of a second: 1/30 s gives step 2 and a = 1 - 0.965², about 0.069. The
    // cap of 3 stops a leap after a stall.
    const double step = drawn != 0.0 ? std::min(3.0, (in.now - drawn) / (1.0 / 60.0)) : 1.0;
    drawn = in.now;
    now = in.now;

    const double a = 1.0 - std::pow(0.965, step);
    double* kp[3] = {&k.x, &k.y, &k.size};
    const double kt[3] = {k_tgt.x, k_tgt.y, k_tgt.size};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) cur[i][j] += (tgt[i][j] - cur[i][j]) * a;
        *kp[i] += (kt[i] - *kp[i]) * a;
    }
    const double target = art ? 0.0 : 1.0;
    crown_n += (target - crown_n) * std::min(1.0, a * 2.2);

    const double w = in.size.width(), h = in.size.height();
    if (w != 0 && h != 0) mouse_t = {in.cursor.x() / w, 1.0 - in.cursor.y() / h};
    const double g = 1.0 - std::pow(0.96, step);
    for (int i = 0; i < 2; ++i) mouse[i] += (mouse_t[i] - mouse[i]) * g;

    if (art_geo) {
        const QRectF& r = art_geo->first;
        const double mx = mouse_t[0] * w;
        const double my = (1.0 - mouse_t[1]) * h;
        const double tx = clamp((mx - r.center().x()) / std::max(1.0, w * 0.4), -1.0, 1.0);
        const double ty = clamp((my - r.center().y()) / std::max(1.0, h * 0.3), -1.0, 1.0);
        const double pa = 1.0 - std::pow(0.94, step);
        par[0] += (tx - par[0]) * pa;
        par[1] += (ty - par[1]) * pa;
    }

    if (intro_t) {
        auto [start, duration] = *intro_t;
        // Black holds for 0.2 s, then the level rises fast and settles: with a duration of 2, 1.2
        // s after the start kk is 0.5 and intro 0.875.
        const double kk = std::min(1.0, std::max(0.0, (in.now - start - 0.2) / duration));
        intro = 1.0 - std::pow(1.0 - kk, 3);
        if (kk >= 1.0) intro_t.reset();
    }
    if (soft) {
        // The easing above runs on at its own pace; the screen follows only when it would show.
        const std::array<double, 18> pic = picture();
        double moved = shown_t == 0.0 ? 1.0 : 0.0;
        // Compared with the last frame shown, not the last tick, so small steps add up until they
        // count.
        for (std::size_t i = 0; i < pic.size(); ++i) moved = std::max(moved, std::abs(pic[i] - shown[i]));
        if (moved < backdrop::VISIBLE_STEP && in.now - shown_t < backdrop::SOFT_DRIFT_S) return false;
        shown = pic;
        shown_t = in.now;
    }
    return true;
}

// The scroll values are left out because set_scroll itself asks for a repaint when they change.
std::array<double, 18> AuraState::picture() const {
    return {cur[0][0], cur[0][1], cur[0][2], cur[1][0], cur[1][1], cur[1][2], cur[2][0], cur[2][1], cur[2][2],
            k.x,       k.y,       k.size,    crown_n,   mouse[0],  mouse[1],  par[0],    par[1],    intro};
}

}  // namespace ostrel::qtui
