#include "ostrel/dropper/flight.hpp"

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_bin_float.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

namespace ostrel::dropper {
namespace {

auto pos(const State& s) { return std::make_tuple(s.x, s.y, s.z); }
auto vel(const State& s) { return std::make_tuple(s.vx, s.vy, s.vz); }

TEST(DropperFlight, TicksStepAndControl) {
    struct Case {
        double y, target;
        int want;
    };
    for (const auto& c : {Case{10, 0, 18}, Case{1000, 0, 305}, Case{5, 5, 0}, Case{1000, -5000, 400}})
        EXPECT_EQ(ticks_to(c.y, 0.0, c.target), c.want) << c.y << " -> " << c.target;
    EXPECT_EQ(ticks_to(1000, 0.0, -5000, 1000), 1000);

    const State moved = step(State{0, 100, 0}, 0.02, 0);
    EXPECT_EQ(pos(moved), std::make_tuple(0.02, 100.0, 0.0));
    EXPECT_EQ(vel(moved), std::make_tuple(0.0182, -0.0784, 0.0));

    EXPECT_EQ(control(State{0, 100, 0}, 3, 0, 90, 0.5), std::make_pair(0.01, 0.0));
    EXPECT_EQ(control(State{0, 100, 0}, 0, 0, 90, 0.5), std::make_pair(0.0, 0.0));
}

TEST(DropperFlight, FlyAndCrossingFollowTheReferenceRoute) {
    // The end heights: 2 blocks below the floor's underside, or just inside the portal floor.
    const auto to_ten = fly(State{0.5, 20, 0.5}, 0.5, 0.5, 10, 0.8, false);
    EXPECT_TRUE(to_ten.reached);
    EXPECT_LE(to_ten.path.back().y, 7.999999999999999);
    EXPECT_GT(to_ten.path[to_ten.path.size() - 2].y, 7.999999999999999);
    const auto to_900 = fly(State{0.5, 950, 0.5}, 0.5, 0.5, 900, 0.8, false);
    EXPECT_LE(to_900.path.back().y, 898.0);
    EXPECT_GT(to_900.path[to_900.path.size() - 2].y, 898.0);
    const auto below = fly(State{0.5, 898.0, 0.5}, 3, 3, 900, 0.8, false);
    EXPECT_EQ(below.path.size(), 1u);
    EXPECT_TRUE(below.reached);

    // The first floor of an R 7 level, then on to a portal floor.
    const State start{0.5, 1000, -3.6900000000000004, 0.0, 0.0, 0.16};
    const auto first = fly(start, 3.0, 2.0, 970, 0.812, false);
    ASSERT_EQ(first.path.size(), 33u);
    EXPECT_TRUE(first.reached);
    const State& end = first.path.back();
    EXPECT_EQ(std::make_tuple(end.x, end.y, end.z, end.vx, end.vz),
              std::make_tuple(2.6697558589753325, 967.8789044943608, 1.33788410984255, 0.07223077931418476,
                              0.14580282807967657));
    EXPECT_EQ(crossing(first.path, 971.5), std::make_pair(2.510453166238812, 1.0161828974511278));

    const auto portal = fly(end, -2.5, 4.0, 930, 0.812, true);
    ASSERT_EQ(portal.path.size(), 19u);
    EXPECT_EQ(pos(portal.path.back()),
              std::make_tuple(1.600108095135888, 928.622742702925, 2.9800668999864235));

    // A height equal to the feet at the start of a falling tick gives that state; heights the
    // route never passes give the last state.
    const State& at = first.path[10];
    EXPECT_EQ(crossing(first.path, at.y), std::make_pair(at.x, at.z));
    EXPECT_EQ(crossing(first.path, 1000.5), std::make_pair(end.x, end.z));
    EXPECT_EQ(crossing(first.path, 900.0), std::make_pair(end.x, end.z));
    EXPECT_EQ(crossing(std::vector<State>{start}, 999.0), std::make_pair(start.x, start.z));
}

TEST(DropperFlight, FlyStopsAtTheCap) {
    // A floor farther down than 600 ticks of fall: "not reached".
    const auto up = fly(State{0, 1000, 0}, 0, 0, -100000, 0.8, false);
    EXPECT_EQ(up.path.size(), 601u);
    EXPECT_FALSE(up.reached);
}

// 200 bits: far more than the last bit of a double's square root needs.
using Exact = boost::multiprecision::number<
    boost::multiprecision::cpp_bin_float<200, boost::multiprecision::digit_base_2>>;

double exact_hypot(double a, double b) {
    const Exact x(a), y(b);
    return static_cast<double>(sqrt(x * x + y * y));
}

TEST(DropperFlight, HypotIsCorrectlyRounded) {
    EXPECT_EQ(hypot_cr(-0.01995960266344107, -0.012283965867108317), 0.023436756514217706);
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double big = std::numeric_limits<double>::max();
    struct Case {
        double a, b, want;
    };
    const Case fixed[] = {
        {3, 4, 5},
        {0, 0, 0},
        {-0.0, 0, 0},
        {0, -2.5, 2.5},
        {inf, std::nan(""), inf},
        {tiny, tiny, tiny},
        {big, big, inf},
        {big, 1, big},
        {1e300, 1e300, exact_hypot(1e300, 1e300)},
        {3 * tiny, 4 * tiny, 5 * tiny},
        // Within 2^-107 of the midpoint between 1 and the next double, below it and above it:
        // the doubles cannot decide these, the exact step must.
        {1, 0x1p-26, 1.0},
        {1, 0x1.0000000000001p-26, 0x1.0000000000001p+0},
    };
    for (const auto& c : fixed) EXPECT_EQ(hypot_cr(c.a, c.b), c.want) << c.a << ", " << c.b;
    EXPECT_TRUE(std::isnan(hypot_cr(std::nan(""), 1)));

    // A million pairs of mixed sizes against the exact value.
    std::mt19937_64 gen(20261217);
    std::uniform_real_distribution<double> mant(1.0, 2.0);
    std::uniform_int_distribution<int> expo(-1000, 1000), kind(0, 9), near(-60, 5), small(-17, -1);
    auto number = [&](int e) { return std::ldexp(mant(gen), e) * ((gen() & 1) ? -1.0 : 1.0); };
    int wrong = 0;
    for (int i = 0; i < 1'000'000; ++i) {
        double a = 0, b = 0;
        switch (kind(gen)) {
            case 0:
                a = number(expo(gen));
                b = number(expo(gen));
                break;  // any sizes
            case 1:
                a = number(expo(gen));
                b = 0.0;
                break;  // a zero
            case 2:
                a = number(expo(gen));
                b = a;
                break;  // equal values
            case 3: {
                const int e = expo(gen);
                a = number(e);
                b = number(e + near(gen));
                break;
            }
            case 4:
                a = number(-1074 + kind(gen) * 10);
                b = number(-1074 + kind(gen) * 10);
                break;  // subnormal
            default:
                a = number(small(gen));
                b = number(small(gen));
                break;  // what control meets
        }
        if (hypot_cr(a, b) != exact_hypot(a, b) && ++wrong <= 5)
            ADD_FAILURE() << std::hexfloat << a << ", " << b << ": " << hypot_cr(a, b)
                          << " != " << exact_hypot(a, b);
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace ostrel::dropper
