#include "ostrel/util/pyrandom.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace ostrel::py {
namespace {

// Reference values from Python's own random module.
TEST(PyRandom, MatchesPythonsGenerator) {
    struct Case {
        std::int64_t seed;
        double first;
    };
    const Case cases[] = {{42, 0.6394267984578837},
                          {0, 0.8444218515250481},
                          {7, 0.32383276483316237},
                          {1123, 0.28015217410863535}};
    for (const auto& c : cases) {
        Random r(c.seed);
        EXPECT_EQ(r.random(), c.first) << c.seed;
    }
    Random seven(7);
    EXPECT_EQ(seven.getrandbits(32), 1390851128u);
    Random sky(1123);
    sky.random();
    const int columns[] = {4, 5, 6, 7, 9};
    EXPECT_EQ(columns[sky.choice(5)], 9);
}

// Ranges wider than 2^63 (the widest holds every 64-bit number): Python's values, no overflow.
TEST(PyRandom, RandintOverTheWidestRanges) {
    constexpr std::int64_t LO = INT64_MIN;
    struct Case {
        std::int64_t seed, a, b;
        std::int64_t expected[3];
    };
    const Case cases[] = {
        {42, LO, INT64_MAX, {-7169676182496904803, -4149976519821344517, 836864915349561680}},
        {7, LO, INT64_MAX, {8261657684473197624, 2784249659845191438, -8531699129511414324}},
        {42, LO, std::int64_t{1} << 62, {-7169676182496904803, 4455820328218073809, -4705914644782886313}},
    };
    for (const auto& c : cases) {
        Random r(c.seed);
        for (std::int64_t want : c.expected) EXPECT_EQ(r.randint(c.a, c.b), want) << c.seed << " " << c.b;
    }
}

TEST(PyRandom, DrawRules) {
    // A negative seed seeds as its absolute value, as Python's does.
    Random a(-42), b(42);
    EXPECT_EQ(a.random(), b.random());
    // Same seed, same sequence; randint stays inside its closed range, and a one-entry choice
    // still consumes a draw (bit length 1).
    Random x(5), y(5);
    for (int i = 0; i < 200; ++i) {
        auto v = x.randint(-3, 3);
        EXPECT_GE(v, -3);
        EXPECT_LE(v, 3);
        EXPECT_EQ(v, y.randint(-3, 3));
    }
    Random one(9), raw(9);
    EXPECT_EQ(one.choice(1), 0u);
    one.random();
    raw.next_u32();
    raw.random();
    EXPECT_EQ(one.random(), raw.random());
    double u = Random(3).uniform(2.0, 4.0);
    EXPECT_EQ(u, 2.0 + 2.0 * Random(3).random());
    // 64 bits: the first word is the low half.
    Random w(11), w2(11);
    std::uint64_t lo = w2.next_u32(), hi = w2.next_u32();
    EXPECT_EQ(w.getrandbits(64), lo | (hi << 32));
}

}  // namespace
}  // namespace ostrel::py
