#include "ostrel/dropper/flight.hpp"

#include <algorithm>
#include <bit>
#include <boost/multiprecision/cpp_int.hpp>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ostrel::dropper {

int ticks_to(double y, double vy, double target_y, int cap) {
    int n = 0;
    while (y > target_y && n < cap) {
        y = y + vy;
        vy = (vy - GRAVITY) * VDRAG;
        n = n + 1;
    }
    return n;
}

State step(const State& s, double ax, double az) {
    const double vx = s.vx + ax;
    const double vz = s.vz + az;
    return State{s.x + vx, s.y + s.vy, s.z + vz, vx * HDRAG, (s.vy - GRAVITY) * VDRAG, vz * HDRAG};
}

std::pair<double, double> control(const State& s, double cx, double cz, double ty, double effort) {
    const int t = std::max(2, ticks_to(s.y, s.vy, ty));
    const double want_x = (cx - s.x) / t;
    const double want_z = (cz - s.z) / t;
    double ax = want_x / HDRAG - s.vx;
    double az = want_z / HDRAG - s.vz;
    const double m = hypot_cr(ax, az);
    const double lim = effort * AIR_ACCEL;
    if (m > lim) {
        ax = (ax * lim) / m;
        az = (az * lim) / m;
    }
    return {ax, az};
}

Flight fly(const State& s, double cx, double cz, int fy, double effort, bool last) {
    Flight f{{s}, true};
    const double end = last ? fy + 0.9 : (fy - HEIGHT) - 0.2;
    int n = 0;
    while (f.path.back().y > end && n < 600) {
        const State at = f.path.back();
        const auto [ax, az] = control(at, cx, cz, fy + 2, effort);
        f.path.push_back(step(at, ax, az));
        n = n + 1;
    }
    f.reached = n < 600;
    return f;
}

std::pair<double, double> crossing(std::span<const State> path, double y) {
    for (std::size_t i = 1; i < path.size(); ++i) {
        const State& a = path[i - 1];
        const State& b = path[i];
        if (a.y >= y && y > b.y) {
            const double t = (a.y - y) / (a.y - b.y);
            return {a.x + (b.x - a.x) * t, a.z + (b.z - a.z) * t};
        }
    }
    return {path.back().x, path.back().z};
}

namespace {

using BigInt = boost::multiprecision::cpp_int;

// v * 2^shift as an integer; the callers choose the shift so that it is exact.
BigInt scaled_int(double v, int shift) {
    int exp = 0;
    const double frac = std::frexp(v, &exp);  // v = frac * 2^exp, frac in [0.5, 1)
    BigInt m = static_cast<std::int64_t>(std::ldexp(frac, 53));
    const int total = exp - 53 + shift;
    return total >= 0 ? BigInt(m << total) : BigInt(m >> -total);
}

// a, b scaled so that a is in [1, 2) and b >= 2^-61; y within an ulp or two of sqrt(a^2 + b^2).
// Settles the last bit with exact integer arithmetic: every input is a multiple of 2^-113 and
// every candidate midpoint one of 2^-54, so a^2 + b^2 and the midpoints' squares compare exactly
// at the scale 2^226.
double settle_exactly(double a, double b, double y) {
    const int shift = 113;
    const BigInt A = scaled_int(a, shift), B = scaled_int(b, shift);
    const BigInt sum = A * A + B * B;
    auto square_of_mid = [&](double lo, double hi) {
        // (lo + hi) / 2 * 2^113, exact: both are multiples of 2^-52 below 4.
        const BigInt m = (scaled_int(lo, shift) + scaled_int(hi, shift)) / 2;
        return BigInt(m * m);
    };
    auto even = [](double v) {
        int exp = 0;
        const auto mant = static_cast<std::int64_t>(std::ldexp(std::frexp(v, &exp), 53));
        return (mant & 1) == 0;
    };
    for (;;) {
        const double up = std::nextafter(y, std::numeric_limits<double>::infinity());
        const BigInt above = square_of_mid(y, up);
        if (sum > above || (sum == above && !even(y))) {
            y = up;
            continue;
        }
        const double down = std::nextafter(y, 0.0);
        const BigInt below = square_of_mid(down, y);
        if (sum < below || (sum == below && !even(y))) {
            y = down;
            continue;
        }
        return y;
    }
}

}  // namespace

namespace {

// Exact products without fused multiply-add (the target may lack it, and std::fma in software is
// slow): Dekker's split into halves of 26 bits.
struct Split {
    double hi, lo;
};
Split split(double a) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}
// a * b = p + e exactly.
double product_error(double a, double b, double p) {
    const Split x = split(a), y = split(b);
    return ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
}

// The unbiased exponent of a normal double; subnormals go through ilogb.
int exponent_of(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const int field = static_cast<int>((bits >> 52) & 0x7ff);
    return field == 0 ? std::ilogb(v) : field - 1023;
}

// 2^e for -1022 <= e <= 1023.
double power_of_two(int e) { return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52); }

// v * 2^e, exact whenever the result is a normal double (e from -2045 to 2046 in two steps).
double scale_by_power(double v, int e) {
    if (e > 1023) return v * power_of_two(1023) * power_of_two(e - 1023);
    if (e < -1022) return v * power_of_two(-1022) * power_of_two(e + 1022);
    return v * power_of_two(e);
}

}  // namespace

double hypot_cr(double x, double y) {
    if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<double>::infinity();
    if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
    double a = std::fabs(x), b = std::fabs(y);
    if (a < b) std::swap(a, b);
    if (b == 0.0) return a;
    if (a < 0x1p-1022) {
        // Both subnormal: on the finest grid (multiples of 2^-1074), and so is the result, which
        // stays below 2^-1021: round the integer square root of A^2 + B^2 to the nearest integer
        // (no ties: 4n is never an odd square).
        const auto A = static_cast<unsigned __int128>(a * 0x1p1022 * 0x1p52);
        const auto B = static_cast<unsigned __int128>(b * 0x1p1022 * 0x1p52);
        const unsigned __int128 n = A * A + B * B;
        auto q = static_cast<unsigned __int128>(std::sqrt(static_cast<double>(n)));
        while (q * q > n) --q;
        while ((q + 1) * (q + 1) <= n) ++q;
        if (4 * n > (2 * q + 1) * (2 * q + 1)) ++q;
        return static_cast<double>(q) * 0x1p-52 * 0x1p-1022;
    }
    const int e = exponent_of(a);
    // b below a * 2^-60 adds less than 2^-120 of a: the length rounds to a.
    if (e - exponent_of(b) > 60) return a;
    const double as = scale_by_power(a, -e), bs = scale_by_power(b, -e);  // as in [1, 2), bs >= 2^-60
    // as^2 + bs^2 as an unevaluated sum sh + sl, exact to about 2^-105 relative.
    const double ph = as * as, pl = product_error(as, as, ph);
    const double qh = bs * bs, ql = product_error(bs, bs, qh);
    const double sh = ph + qh;
    const double bv = sh - ph;
    const double err = (ph - (sh - bv)) + (qh - bv);
    const double sl = err + pl + ql;
    // One Newton correction from the rounded square root.
    const double r = std::sqrt(sh);
    const double rr = r * r;
    const double residual = ((sh - rr) - product_error(r, r, rr)) + sl;
    const double corr = residual / (2.0 * r);
    double res = r + corr;  // in [1, 4)
    // How far the more precise value lies from the rounded one, against half the gap to the
    // neighbour on that side: too close to a midpoint to decide in doubles goes exact.
    const double off = (r - res) + corr;
    const double gap = off >= 0 ? (res >= 2.0 ? 0x1p-51 : 0x1p-52)
                                : (res > 2.0   ? 0x1p-51
                                   : res > 1.0 ? 0x1p-52
                                               : 0x1p-53);
    if (std::fabs(off) >= gap / 2 - 0x1p-96) res = settle_exactly(as, bs, res);
    return scale_by_power(res, e);
}

}  // namespace ostrel::dropper
